// expect: string: 1 3 4 5 undefined 7 h
var [p, , q] = [1, 2, 3], {r, s: t, u} = {r: 4, s: 5}
let {n: [m]} = {n: [7]}; const [h] = "hi";
p + " " + q + " " + r + " " + t + " " + u + " " + m + " " + h
