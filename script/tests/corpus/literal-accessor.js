// expect: string: functionfunction
o = {get v() { return 1 }, set v(x) {}}; d = Object.getOwnPropertyDescriptor(o, "v"); typeof d.get + typeof d.set
