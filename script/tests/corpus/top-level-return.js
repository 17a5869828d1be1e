// expect: SyntaxError: 'return' statement, but not in a function. at Line:2 Column:1
return 5; x = 1
