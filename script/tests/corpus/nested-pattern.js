// expect: string: 126
[a, {b: [c, d]}] = [1, {b: [2, 6]}]; "" + a + c + d
