// expect: string: 1 2
out: if (true) { r = 1; break out; r = 9 } else { r = 8 }
first: second: { s = 2; break first; s = 9 }
r + " " + s
