// expect: string: 21false
o = {p: 2}; Object.freeze(o); r = (o.p = 1); o.q = 1; "" + o.p + r + ("q" in o)
