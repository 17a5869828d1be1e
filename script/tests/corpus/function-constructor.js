// expect: number: 10
var add = new Function('a', 'b', 'return a + b')
var seven = Function('return 7')
add(1, 2) + seven()
