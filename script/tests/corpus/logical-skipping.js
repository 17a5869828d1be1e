// expect: string: falsea0true
o = {}; false && Object.freeze(o); true || Object.freeze(o); true || nowhere; "" + Object.isFrozen(o) + (0 || "a") + (0 || "") + (1 && 0) + (1 && true)
