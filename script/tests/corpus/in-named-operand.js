// expect: TypeError: invalid 'in' operand o at Line:2 Column:15
o = 5; 'a' in o
