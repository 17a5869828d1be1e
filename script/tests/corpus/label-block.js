// expect: string: ab|3
var r = ""; blk: { r += "a"; if (r) { r += "b"; break blk } r += "never" }
var n = 0; for (;;) { n++; if (n < 3) continue; break; }
r + "|" + n
