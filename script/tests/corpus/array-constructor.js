// expect: string: 3,1,2,RangeError
var holes = new Array(3)
var one = Array(3)
var pair = new Array(3, 4)
holes.length + ',' + one.length + ',' + pair.length + ',' + new RangeError('x').name
