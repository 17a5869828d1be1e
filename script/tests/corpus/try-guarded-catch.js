// expect: string: big 5|small 1|finally then outer 0|{a}2
function guard(e) { try { throw e } catch (x if x > 3) { return "big " + x } catch (y) { return "small " + y } }
var log = ""
function passes() { try { try { throw 0 } catch (x if x > 1) { log += "never" } finally { log += "finally" } } catch (z) { log += " then outer " + z } return log }
var pat = ""; try { throw { a: "{a}", b: 2 } } catch ({ a, b }) { pat = a + b }
guard(5) + "|" + guard(1) + "|" + passes() + "|" + pat
