#!/usr/bin/env python3
"""A device that speaks raw protocol lines, written without the library: it checks the exact
lines a controller sends and answers with the lines a device sends. Plain TCP first, then TLS
after "starttls", then "authenticate" with a token it verifies itself.

Usage: device_peer.py PORT_FILE CERT KEY CODE MAKER
Writes its listening port to PORT_FILE; exits 0 when the whole road went as expected."""

import base64
import hashlib
import json
import socket
import ssl
import sys

DISCO_PARAMS = ["classname", "container", "descriptorversion", "devicelisttime", "devicestate", "dhcp",
                "exclusions", "family", "fingerprint", "gateway", "guid", "inclusions", "ip", "label",
                "locating", "location", "mac", "manufacturer", "mode", "model", "name", "port",
                "protocolversion", "serialnumber", "subnetmask", "version"]
GAIN = "/configuration/audio/gain"
MAX_LINE = 1 << 16


def fail(text):
    sys.stderr.write("device_peer: " + text + "\n")
    sys.exit(1)


class Link:
    def __init__(self, conn):
        self.conn = conn
        self.buffer = b""

    def line(self):
        while b"\n" not in self.buffer:
            if len(self.buffer) > MAX_LINE:
                fail("line too long")
            chunk = self.conn.recv(4096)
            if not chunk:
                return None
            self.buffer += chunk
        raw, self.buffer = self.buffer.split(b"\n", 1)
        return raw.decode("utf-8")

    def send(self, text):
        self.conn.sendall((text + "\n").encode("utf-8"))


def compact(value):
    return json.dumps(value, separators=(",", ":"), sort_keys=True)


def main():
    port_file, cert, key, code, maker = sys.argv[1:6]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(20)
    port = listener.getsockname()[1]
    with open(port_file + ".tmp", "w") as out:
        out.write(str(port))
    import os
    os.replace(port_file + ".tmp", port_file)

    conn, _ = listener.accept()
    conn.settimeout(20)
    link = Link(conn)
    disco_reply = "@disco " + compact({"classname": "loudspeaker", "guid": "5e0c2d3e-4a5b-4c6d-8e7f-0123456789ab",
                                        "ip": "127.0.0.1", "mac": "00:00:00:00:00:01", "mode": "device",
                                        "model": "RAW-1", "name": "peer-1", "port": port,
                                        "protocolversion": "1.16.1.26"})
    expected_disco = "disco " + compact({"params": DISCO_PARAMS})

    def expect(wanted, got):
        if got != wanted:
            fail("expected %r, got %r" % (wanted, got))

    # 1. The plain disco exchange.
    expect(expected_disco, link.line())
    link.send(disco_reply)

    # 2. starttls, answered in the clear, then TLS as the server.
    expect("starttls {}", link.line())
    link.send("@starttls {}")
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    context.verify_mode = ssl.CERT_NONE
    tls = context.wrap_socket(conn, server_side=True)
    link = Link(tls)

    # 3. authenticate: the token is Base64 of SHA-256(code + first + random), first =
    #    SHA-256(maker + random), random (32 bytes).
    got = link.line()
    if not got or not got.startswith("authenticate "):
        fail("expected authenticate, got %r" % got)
    body = json.loads(got[len("authenticate "):])
    token = body.get("code", "")
    if len(token) != 128:
        fail("token length %d" % len(token))
    raw = base64.b64decode(token)
    second, first, random = raw[:32], raw[32:64], raw[64:96]
    if hashlib.sha256(maker.encode() + random).digest() != first:
        fail("first digest does not match the maker word")
    if hashlib.sha256(code.encode() + first + random).digest() != second:
        fail("second digest does not match the code")
    link.send("@authenticate {}")

    # 4. The requests of the main road, each answered as a device answers it.
    script = [
        ("get " + compact({"path": GAIN}), ["@get " + compact({"path": GAIN, "value": -6.5})]),
        ("subscribe " + compact({"path": GAIN}), ["@subscribe " + compact({"path": GAIN, "value": -6.5})]),
        ("set " + compact({"path": GAIN, "value": "-3.25"}),
         ["@set " + compact({"path": GAIN, "value": -3.25}),
          "publish " + compact({"format": "variant", "path": GAIN, "value": -3.25})]),
    ]
    step = 0
    while True:
        got = link.line()
        if got is None:
            fail("connection closed before goodbye")
        if got.startswith("disco "):
            expect(expected_disco, got)
            link.send(disco_reply)
            continue
        if got.startswith("@"):
            continue  # the controller's answer to the publication
        if step < len(script):
            expect(script[step][0], got)
            for answer in script[step][1]:
                link.send(answer)
            step += 1
            continue
        if got.startswith("goodbye"):
            return 0
        fail("unexpected line %r" % got)


if __name__ == "__main__":
    sys.exit(main())
