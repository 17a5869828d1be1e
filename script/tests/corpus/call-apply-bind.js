// expect: string: 3,3,6,7,object,true,2
function f(a) { return this.k + a }
function sum(a, b) { return a + b }
function three(a, b) { return this.k + a + b }
function Pair(a, b) { this.s = a + b }
function self() { return this }
function count() { return arguments.length + (arguments[1] === undefined) }
var bound = three.bind({ k: 1 }, 2)
var BoundPair = Pair.bind({ k: 1 }, 2)
f.call({ k: 1 }, 2) + "," + sum.apply(null, [1, 2]) + "," + bound(3) + "," + new BoundPair(5).s + "," + typeof self.apply(7) + "," + (self.call(undefined) === undefined) + "," + count.apply(null, { length: 1 })
