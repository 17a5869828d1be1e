// expect: ReferenceError: x is not defined at Line:2 Column:1
x + 1
