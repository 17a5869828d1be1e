// expect: SyntaxError: Got 'ID' expected ';' at Line:2 Column:7
a = 1 b = 2
