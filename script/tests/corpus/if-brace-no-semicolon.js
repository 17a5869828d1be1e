// expect: string: 1 2
x = true; if (x) { y = 1 } z = 2; y + " " + z
