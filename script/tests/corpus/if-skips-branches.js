// expect: string: 1 b
calls = 0; function count() { calls++; return "c" }
if (false) count(); else if (calls) count(); else b = "b"
if (true) calls++; else count()
calls + " " + b
