// expect: string: dAB|B|AB|none
function walk(v) { var r = ""; switch (v) { case "x": r += "x"; default: r += "d"; case "a": r += "A"; case "b": r += "B" } return r }
function first(v) { var r = "none"; switch (v) { case 1: r = "one"; } return r }
walk("q") + "|" + walk("b") + "|" + walk("a") + "|" + first(2)
