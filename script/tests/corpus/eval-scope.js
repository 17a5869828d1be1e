// expect: string: 5,42,3
function f() { eval('var x = 5'); return x }
function twice(a) { return eval('a * 2') }
var total = eval('1; 2; 1 + 2')
f() + ',' + twice(21) + ',' + total
