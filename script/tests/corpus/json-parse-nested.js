// expect: string: 3,-2,true,s
var v = JSON.parse('{"a": [1, -2, {"b": null}], "c": "s"}')
v.a.length + ',' + v.a[1] + ',' + (v.a[2].b === null) + ',' + v.c
