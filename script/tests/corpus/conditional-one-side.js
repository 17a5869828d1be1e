// expect: string: 12
t = 0; true ? (t = 1) : (t = 2); f = 0; false ? (f = 1) : (f = 2); "" + t + f
