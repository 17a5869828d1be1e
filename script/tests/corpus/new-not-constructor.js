// expect: TypeError:  is not a constructor at Line:3 Column:7
var called = 0; function mark() { called = 1 }
new 5 (mark())
