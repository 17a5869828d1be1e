// expect: string: 33444
a = b = 3; "" + a + b + (c = d = 4) + c + d
