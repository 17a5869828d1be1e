// expect: string: 5number6number7
o = {p: "5"}; r = o.p++; s = typeof o.p; "" + r + typeof r + o.p + s + (++o.p)
