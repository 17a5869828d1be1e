// expect: string: 120,done,55
function fact(n) { return n <= 1 ? 1 : n * fact(n - 1) }
var down = function named(n) { return n ? named(n - 1) : "done" }
function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2) }
fact(5) + "," + down(10) + "," + fib(10)
