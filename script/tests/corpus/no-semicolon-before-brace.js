// expect: number: 2
{ a = 1 } b = a + 1; b
