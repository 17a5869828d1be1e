// expect: string: 3,true,7,false,5,9
var proto = { inherited: 5 }
var o = { v: 3, __proto__: proto }
var v = 100, seen, self, after
with (o) { seen = v; self = this === o; v = 7; inherited = 9; after = inherited }
seen + "," + self + "," + o.v + "," + (proto.inherited === 9) + "," + proto.inherited + "," + o.inherited
