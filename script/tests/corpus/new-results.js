// expect: string: 1,3,2,object,true,object,9
function Plain() { this.a = 1 }
function Keeper(x) { this.a = x }
Keeper.prototype.get = function () { return this.a };
function GivesObject() { this.a = 1; return { z: 2 } }
function GivesNumber() { return 5 }
function Unlinked() {}
Unlinked.prototype = undefined
var u = new Unlinked()
var a = { b: { K: function () { this.v = 9 } } }
new Plain().a + "," + new Keeper(3).get() + "," + new GivesObject().z + "," + typeof new GivesNumber + "," + (u.__proto__ === Unlinked.prototype) + "," + typeof Unlinked.prototype + "," + new a.b.K().v
