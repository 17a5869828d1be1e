// expect: string: 0,1,3,4 9 0:0 1:0 2:0
a = ""; for (i = 0; i < 10; i++) { if (i == 2) continue; if (i == 5) break; a += (a ? "," : "") + i; }
n = 0; for (;;) { n++; if (n == 9) break; }
p = ""; outer: for (x = 0; x < 3; x++) { for (y = 0; y < 3; y++) { if (y == 1) continue outer; p += (p ? " " : "") + x + ":" + y } }
a + " " + n + " " + p
