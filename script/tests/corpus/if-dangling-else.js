// expect: number: 2
a = 0; if (true) if (false) a = 1; else a = 2; a
