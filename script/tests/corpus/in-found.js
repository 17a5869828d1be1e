// expect: string: truefalse
"" + (1 in [1, 2]) + (2 in [1, 2])
