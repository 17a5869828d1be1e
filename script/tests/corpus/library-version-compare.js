// expect: string: 2.10.0>2.9.7,v1.02 -> 1.2.0,unsigned,fw-0x1F
function parts(version) {
  var numbers = version.replace(/^v/, "").split(".");
  for (var i = 0; i < 3; i++) numbers[i] = Math.floor(numbers[i] || 0);
  return numbers;
}
function newer(a, b) {
  var x = parts(a), y = parts(b);
  for (var i = 0; i < 3; i++) if (x[i] != y[i]) return x[i] > y[i];
  return false;
}
var name = "fw-" + "0x1f".replace(/x([0-9a-f]+)/, function (m) { return m.toUpperCase(); }).replace("X", "x");
(newer("2.10.0", "2.9.7") ? "2.10.0>2.9.7" : "no") + "," + "v1.02 -> " + parts("v1.02").join(".") + ","
  + (Math.range(-3, 0, 255) === 0 ? "unsigned" : "signed") + "," + name
