// expect: ReferenceError: invalid assignment left-hand side at Line:2 Column:3
1 = 2
