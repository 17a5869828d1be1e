// expect: SyntaxError: Got 'EOF' expected '}' at Line:3 Column:1
{ a = 1
