// expect: string: 1 iz iy
a = 0; out: { a = 1; break out; a = 2 }
b = ""; outer: { inner: { b += "i"; break outer; b += "x" } b += "y" } b += "z"
c = ""; outer: { inner: { c += "i"; break inner; c += "x" } c += "y" }
a + " " + b + " " + c
