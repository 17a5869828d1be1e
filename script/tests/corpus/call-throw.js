// expect: Error: uncaught exception: '5' at Line:3 Column:22
var after = 0
function thrower() { throw 5; after = 1 }
function caller() { thrower(); after = 2 }
caller()
after = 3
