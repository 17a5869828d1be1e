// expect: string: true,true,true,true,true
var top = this
function plain() { return this }
var o = { k: 4, m: function () { return this.k === 4 && plain() === o }, inner: { f: function () { return this } } }
var detached = o.m;
(plain() === top) + "," + o.m() + "," + (o.inner.f() === o.inner) + "," + (o["m"]() === true) + "," + (detached() === false)
