// expect: string: -6true-5boolean
"" + ~5 + !0 + -"5" + typeof !1
