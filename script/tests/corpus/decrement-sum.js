// expect: SyntaxError: invalid decrement operand at Line:2 Column:15
a = 1; b = 2; --(a + b)
