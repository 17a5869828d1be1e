// expect: TypeError: Function.prototype.call called on incompatible Object in native function 'call'
Function.prototype.call.call(5)
