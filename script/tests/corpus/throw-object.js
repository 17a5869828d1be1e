// expect: Error: uncaught exception: '[object Object]' at Line:3 Column:1
if (false) throw "skipped"
throw {}
