// expect: string: ab\/c truetrue
r = /ab\/c/gi; r.regexp + " " + r.global + r.ignoreCase
