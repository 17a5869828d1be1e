// expect: ReferenceError: nope is not defined at Line:2 Column:7
throw nope
