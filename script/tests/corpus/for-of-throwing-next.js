// expect: string: caught bad after 2|0
var it = { __iterator__: function () { var n = 0; return { next: function () { if (++n > 2) throw "bad"; return n } } } }
var seen = 0, r = ""
try { for (var v in it) seen = v } catch (e) { r = "caught " + e + " after " + seen }
var ran = 0
try { for (var w of [1]) { throw "inner" } } catch (e2) { ran = 0 }
r + "|" + ran
