// expect: string: 1 2 3
let v = 1; { let v = 2; w = v; var y = 3 } v + " " + w + " " + y
