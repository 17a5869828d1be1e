// expect: number: 3
a = 1; ;; b = 2; a + b
