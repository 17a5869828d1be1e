// expect: string: truefalsefalsetruefalsefalsetrue
o = {p: 1}; P = {i: 2}; c = {}; c.__proto__ = P; g = 3; "" + (delete o.p) + ("p" in o) + (delete c.i) + ("i" in c) + (delete nowhere) + (delete this) + (delete g)
