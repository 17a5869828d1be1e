// expect: string: bc|x|d|yz|
function pick(v) { var r = ""; switch (v) { case "a": r += "a"; break; case "b": r += "b"; case "c": r += "c"; break; case "d": r += "d" } return r }
function late(v) { var r = ""; switch (v) { case 1: r += "1"; default: r += "x"; break; case 2: r += "2" } return r }
var evaluated = ""
function tag(v) { evaluated += v; return v }
function skipped(v) { var r = ""; switch (v) { case tag("y"): r += "y"; case tag("z"): r += "z"; case tag("w"): r += "w"; break; } return r }
pick("b") + "|" + late(7) + "|" + pick("d") + "|" + (skipped("z"), evaluated) + "|" + pick("q")
