// expect: string: 1,2 then ReferenceError|done
var it = { __iterator__: function () { var n = 0; return { next: function () { if (++n > 2) null.x; return n } } } }
var r = ""
try { for each (var v in it) r += (r ? "," : "") + v } catch (e) { r += " then " + (e instanceof ReferenceError ? "ReferenceError" : "other") }
r + "|done"
