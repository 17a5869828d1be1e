// expect: string: 1,undefined,3,3,2,3,0
function f(a, b) { a = 5; return arguments[0] + "," + b + "," + arguments.length }
function g() { return arguments.length + "," + arguments[1] + "," + arguments[2] }
function none() { return arguments.length }
f(1, undefined, 3) + "," + g(1, 2, 3) + "," + none()
