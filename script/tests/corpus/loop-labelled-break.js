// expect: string: 1:1 done
r = ""; outer: while (true) { inner: for (j = 0; ; j++) { if (j == 1) { r = "1:" + j; break outer; } } r = "never" }
r + " done"
