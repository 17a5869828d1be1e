// expect: ReferenceError: nope is not defined at Line:2 Column:16
var k = 1, j = nope
