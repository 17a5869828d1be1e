// expect: string: 0,1,1,0,2,3
var o = {a: 1, b: []}
var p = {a: [], b: 1}
var q = {a: 1, b: {}}
var r = {a: [{}], b: [[], {}], c: 2}
var x, y
[x, y] = [{c: []}, 3]
o.b.length + "," + p.b + "," + q.a + "," + Object.keys(r.a[0]).length + "," + r.c + "," + y
