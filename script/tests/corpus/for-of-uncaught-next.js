// expect: Error: uncaught exception: 'stop here' at Line:3 Column:1
var it = { __iterator__: function () { return { next: function () { throw "stop here" } } } }
for (var v of it) v = 1
