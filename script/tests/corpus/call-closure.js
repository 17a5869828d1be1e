// expect: string: 3,1,truetrue,7
function counter() { var n = 0; function inc() { n++; return n } inc(); inc(); return inc }
function blockVar() { { var x = 1 } return x }
function local(a) { var l = 1 }
local(2)
var base = 5
function addBase(v) { return v + base }
counter()() + "," + blockVar() + "," + (this.a === undefined) + "" + (this.l === undefined) + "," + addBase(2)
