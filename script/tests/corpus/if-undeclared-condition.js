// expect: ReferenceError: x is not defined at Line:2 Column:5
if (x) { y = 1 } z = 2
