// expect: Error: uncaught exception: '5' at Line:2 Column:7
try { throw 5 } catch (e if e > 9) { }
