// expect: TypeError: cyclic object value in native function 'stringify'
var device = { name: "left" };
var peer = { name: "right" };
device.links = [peer];
peer.links = [device];
JSON.stringify(device)
