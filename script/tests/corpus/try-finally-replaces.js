// expect: string: from finally|kept 1|3|rethrown 7
function f() { try { throw "lost" } finally { return "from finally" } }
function g() { var r = "kept "; try { r += 1 } finally { r += "" } return r }
function h() { for (var i = 0; ; i++) { try { if (i == 3) throw 0; continue; } catch (e) { return i } finally { if (i > 5) return -1 } } }
var out = ""; try { try { throw 7 } catch (e) { throw "rethrown " + e } finally { out = "x" } } catch (e2) { out = e2 }
f() + "|" + g() + "|" + h() + "|" + out
