// expect: string: 134undefinedundefined
[a, , b] = [1, 2, 3]; ({p: q, m: n} = {p: 4}); [x, y] = [5]; "" + a + b + q + n + y
