// expect: string: 2 1|11 10|3 true|4
var x = 1, r1, r2
let (x = x + 1) { r1 = x }
r1 = r1 + " " + x
var y = 10
r2 = let (y = y + 1) y
r2 = r2 + " " + y
var inner = ""; { let z = 3; inner = z } try { z } catch (e) { inner += " " + (e instanceof ReferenceError) }
const k = 4; k = 5
r1 + "|" + r2 + "|" + inner + "|" + k
