// expect: TypeError: second argument to Function.prototype.apply must be an array or an array like object in native function 'apply'
function f() {}
f.apply(null, 5)
