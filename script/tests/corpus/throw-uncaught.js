// expect: Error: uncaught exception: 'boom 3' at Line:2 Column:8
x = 1; throw "boom " + (x + 2); x = 5
