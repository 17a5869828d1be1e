// expect: TypeError: n is not a function at Line:3 Column:2
var n = 1
n()
