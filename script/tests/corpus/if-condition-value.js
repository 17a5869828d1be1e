// expect: string: 1 2 3
o = { zero: 0, one: 1 }; r = 1; s = 1; t = 1
if (o.zero) r = 9; if (o.one) { s = 2 }
if (t = 0, "x") t = 3
r + " " + s + " " + t
