// expect: string: 0 x
c = 0; while (c) c = 5; for (q = 0; false; q++) q = "x"; e = "x"; while (false) e = "y"
c + " " + e
