// expect: number: 10
function sum({ p, q }, [r, s]) { return p + q + r + s }
sum({ p: 1, q: 2 }, [3, 4])
