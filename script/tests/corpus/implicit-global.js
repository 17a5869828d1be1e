// expect: string: 5true
x = 5; "" + this.x + (delete x)
