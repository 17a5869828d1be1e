// expect: number: 5
var x = 5; var x; x
