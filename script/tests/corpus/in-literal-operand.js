// expect: TypeError: invalid 'in' operand  at Line:2 Column:8
'a' in 5
