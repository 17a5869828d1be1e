// expect: string: Ada=36;Bob=41;Cy=?|2|ADA
function parseRows(text) {
  var lines = text.trim().split(/\r?\n/);
  var out = [];
  for (var i = 0; i < lines.length; i++) {
    var cells = lines[i].split(",", 2);
    out[out.length] = cells[0].trim() + "=" + (cells[1] ? cells[1].trim() : "?");
  }
  return out;
}
var rows = parseRows("  Ada, 36\nBob,41\r\nCy\n\t");
var picked = rows.clone();
picked.remove("Cy=?");
rows.join(";") + "|" + picked.length + "|" + rows[0].substring(0, rows[0].indexOf("=")).toUpperCase()
