// expect: TypeError: n is not a constructor at Line:3 Column:1
var n = {}
new n
