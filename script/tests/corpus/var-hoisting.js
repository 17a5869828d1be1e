// expect: string: undefined,1,1,function,0
function f() { var before = typeof v; { { var v = 1 } } return before + "," + v }
var a = 1; var a
function g() { return typeof later } function later() {}
var c = 0; function h() { c = 2; return; var c } h()
f() + "," + a + "," + g() + "," + c
