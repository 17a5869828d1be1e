// expect: ReferenceError: u is undefined at Line:2 Column:14
u = void 0; u.x
