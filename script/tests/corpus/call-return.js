// expect: string: 2|undefined|undefined|8|10|02
var ran = 0
function two() { return 2; ran = 1 }
function bare() { return }
function nothing() { var x = 1 }
function twice(x) x * 2;
function early(n) { if (n) { return 1 } ran = 2; return 0 }
two() + "|" + bare() + "|" + nothing() + "|" + twice(4) + "|" + early(1) + ran + "|" + early(0) + ran
