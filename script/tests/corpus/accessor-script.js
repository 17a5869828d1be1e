// expect: string: 31,9,1,2
var o = { v: 1, get w() { return this.v + 1 }, set w(x) { this.v = x * 10 } }
o.w = 3
var proto = { get z() { return this.q } }
var child = { q: 9, __proto__: proto }
var reads = 0
var chain = { get a() { reads++; return { f: function () { return reads } } } }
o.w + "," + child.z + "," + chain.a.f() + "," + (chain.a, reads)
