// expect: string: 0a1a2a|6
var r = ""; for (var i = 0; i < 3; i++) { switch (i) { case 0: case 1: case 2: r += i; break; r += "never" } r += "a" }
var n = 0; outer: for (;;) { switch (n) { case 6: break outer; default: n++; continue outer } n = 100 }
r + "|" + n
