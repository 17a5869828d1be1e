// expect: ReferenceError: x is not defined at Line:2 Column:8
typeof x
