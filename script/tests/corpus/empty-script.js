// expect: undefined: undefined

