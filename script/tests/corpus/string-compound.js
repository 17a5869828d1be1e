// expect: string: string11
x = "1"; x += 1; typeof x + x
