// expect: string: truefalsetrue3
a = [1, , 3]; "" + (0 in a) + (1 in a) + (2 in a) + a.length
