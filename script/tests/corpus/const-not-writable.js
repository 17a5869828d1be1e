// expect: number: 1
const c = 1; c = 2; c
