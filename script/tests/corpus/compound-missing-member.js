// expect: string: trueNaN
o = {}; o.q += 1; "" + ("q" in o) + o.q
