// expect: string: 1 undefined 2 k
var a = 1, b; let c = a + 1; const d = "k"
a + " " + b + " " + c + " " + d
