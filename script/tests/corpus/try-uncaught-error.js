// expect: TypeError: q is not a function at Line:2 Column:26
var q = 2; try { var a; q() } finally { a = 1 }
