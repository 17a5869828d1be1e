// expect: TypeError: '[object Object]' is not iterable at Line:3 Column:15
var broken = { __iterator__: function () { return { next: 5 } } }
for (var v of broken) v
