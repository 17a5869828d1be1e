#!/usr/bin/env python3
"""A loudspeaker that misbehaves on purpose, written without the library. It answers a disco
request by UDP and listens for TCP on the same port, then behaves as MODE says:

  silent-connect  accepts the connection and never answers anything on it
  silent-disco    answers the disco request on the connection, then nothing
  drop-one        answers disco and every get except the first
  refuse-auth     answers disco, switches to TLS on "starttls", refuses "authenticate"

Usage: hostile_peer.py MODE PORT_FILE CERT KEY
Writes its port to PORT_FILE and runs until killed."""

import json
import os
import socket
import ssl
import sys
import threading

GUID = "7d1e5a90-3b2c-4f6d-8e9a-0b1c2d3e4f50"
MAX_LINE = 1 << 16


def compact(value):
    return json.dumps(value, separators=(",", ":"), sort_keys=True)


def disco_reply(port):
    return "@disco " + compact({"classname": "loudspeaker", "guid": GUID, "ip": "127.0.0.1",
                                "mac": "00:00:00:00:00:07", "mode": "device", "model": "BAD-1",
                                "name": "hostile-1", "port": port, "protocolversion": "1.16.1.26"})


def lines(conn):
    buffer = b""
    while True:
        while b"\n" not in buffer:
            if len(buffer) > MAX_LINE:
                return
            chunk = conn.recv(4096)
            if not chunk:
                return
            buffer += chunk
        raw, buffer = buffer.split(b"\n", 1)
        yield raw.decode("utf-8", "replace")


def serve(conn, mode, port, cert, key):
    try:
        behave(conn, mode, port, cert, key)
    except (OSError, ssl.SSLError, ValueError):
        pass


def behave(conn, mode, port, cert, key):
    if mode == "silent-connect":
        while conn.recv(4096):
            pass
        return
    gets = 0
    link = conn
    reader = lines(link)
    for line in reader:
        word = line.split(" ", 1)[0]
        body = line[len(word) + 1:] if " " in line else ""
        if word == "disco":
            link.sendall((disco_reply(port) + "\n").encode())
        elif mode == "silent-disco":
            continue
        elif word == "get" and mode == "drop-one":
            gets += 1
            if gets == 1:
                continue
            request = json.loads(body) if body else {}
            path = request.get("path", "/") if isinstance(request, dict) else "/"
            link.sendall(("@get " + compact({"path": path, "value": 1}) + "\n").encode())
        elif word == "starttls" and mode == "refuse-auth":
            link.sendall(b"@starttls {}\n")
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(cert, key)
            context.verify_mode = ssl.CERT_NONE
            link = context.wrap_socket(conn, server_side=True)
            reader = lines(link)
            for inner in reader:
                if inner.startswith("authenticate"):
                    link.sendall(b"@authenticate {\"error\":\"Invalid code\\nQN0000I forged\"}\n")
                elif inner.startswith("disco"):
                    link.sendall((disco_reply(port) + "\n").encode())
            return


def bind_pair():
    """A TCP listener and a UDP socket on one port. The kernel picks a free TCP port, but the same
    UDP port can belong to another process on a busy machine: then try another."""
    for _ in range(100):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        port = listener.getsockname()[1]
        datagrams = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            datagrams.bind(("127.0.0.1", port))
        except OSError:
            listener.close()
            datagrams.close()
            continue
        listener.listen(4)
        return listener, datagrams, port
    raise OSError("no port free for both TCP and UDP")


def main():
    mode, port_file, cert, key = sys.argv[1:5]
    listener, datagrams, port = bind_pair()

    def answer_disco():
        while True:
            data, sender = datagrams.recvfrom(65536)
            if data.startswith(b"disco"):
                datagrams.sendto((disco_reply(port) + "\n").encode(), sender)

    threading.Thread(target=answer_disco, daemon=True).start()
    with open(port_file + ".tmp", "w") as out:
        out.write(str(port))
    os.replace(port_file + ".tmp", port_file)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, mode, port, cert, key), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except (OSError, ssl.SSLError) as error:
        print("hostile_peer:", error, file=sys.stderr)
        sys.exit(1)
