// expect: string: 1,2,3|a b|7,8|s3
var v = ""; for (var x of [1, 2, 3]) v += (v ? "," : "") + x
var e = ""; for each (var w in { p: "a", q: "b" }) e += (e ? " " : "") + w
var own = { __iterator__: function () { var n = 6; return { next: function () { if (n == 8) throw StopIteration; return ++n } } } }
var got = ""; for (var y of own) got += (got ? "," : "") + y
var t = 0; for (let z of [1, 2]) { if (z == 2) break; t += 3 } 
v + "|" + e + "|" + got + "|s" + t
