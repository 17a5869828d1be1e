// expect: string: string|number|none|obj
function kind(v) { switch (v) { case 1: return "number"; case "1": return "string"; default: return "none" } }
var o = {}
function same(v) { switch (v) { case {}: return "copy"; case o: return "obj" } }
kind("1") + "|" + kind(1) + "|" + kind(true) + "|" + same(o)
