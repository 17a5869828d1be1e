// expect: TypeError: invalid 'instanceof' operand  at Line:2 Column:22
x = {}; x instanceof 5
