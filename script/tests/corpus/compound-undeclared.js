// expect: ReferenceError: x is not defined at Line:2 Column:3
x += 1
