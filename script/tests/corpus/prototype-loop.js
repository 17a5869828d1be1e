// expect: string: truefalse
F = function () {}; o = {}; o.__proto__ = F.prototype; a = {}; b = {}; a.__proto__ = b; b.__proto__ = a; "" + (o instanceof F) + (a instanceof F)
