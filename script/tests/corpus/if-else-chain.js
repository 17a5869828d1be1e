// expect: string: neg zero pos
n = -3; if (n < 0) a = "neg"; else if (n == 0) a = "zero"; else a = "pos"
n = 0; if (n < 0) b = "neg"; else if (n == 0) b = "zero"; else b = "pos"
n = 7; if (n < 0) c = "neg"; else if (n == 0) c = "zero"; else c = "pos"
a + " " + b + " " + c
