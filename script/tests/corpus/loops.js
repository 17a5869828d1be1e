// expect: string: 10 3 4 01234
s = 0; for (var i = 1; i <= 4; i++) s += i
w = 0; while (w < 3) w++
d = 0; do d++; while (d > 100);
d = d + 3
t = ""; for (let k = 0; k < 5; k++) { t += k }
s + " " + w + " " + d + " " + t
