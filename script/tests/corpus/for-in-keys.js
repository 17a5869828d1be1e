// expect: string: a=1,b=2,0=x,|a,b|count 3outer
var o = { a: 1, b: 2 }; var s = ""
for (var k in o) s += k + "=" + o[k] + ","
for (var i in ["x"]) s += i + "=" + ["x"][i] + ","
var keys = ""; for (k in o) keys += (keys ? "," : "") + k
var q = "outer", c = 0; for (let q in { x: 1, y: 2, z: 3 }) c++
s + "|" + keys + "|count " + c + q
