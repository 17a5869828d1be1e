#!/usr/bin/env python3
"""A control API client without Qt: checks the greeting and one request's reply byte for byte.

The access secret comes from the environment (MALVENT_CONTROL_API_SECRET), never the command line,
which other users can read."""
import asyncio
import json
import os
import sys
import urllib.parse

import websockets


def check(what, got, expected):
    if got != expected:
        print(f"{what} differs.\n--- expected ---\n{expected!r}\n--- got ---\n{got!r}")
        sys.exit(1)


async def main(port):
    secret = urllib.parse.quote(os.environ.get("MALVENT_CONTROL_API_SECRET", ""), safe="")
    async with websockets.connect(f"ws://127.0.0.1:{port}/?secret={secret}", open_timeout=10) as ws:
        greeting = await asyncio.wait_for(ws.recv(), 10)
        cid = json.loads(greeting)["connectionId"]
        check("greeting", greeting, '{"connectionId":"' + cid + '"}')

        await ws.send('{"connectionId": "' + cid + '", "topic": "test", "commandId": "c-1", "data": {"value": 3}}')
        reply = await asyncio.wait_for(ws.recv(), 10)
        expected = (
            f'{{"connId":"{cid}","messages":[{{"commandId":"c-1","connectionId":"{cid}",'
            '"data":{"command":"AT_ECHO","echo":{"value":3}},"status":200,"topic":"test"}],'
            '"type":"batched"}'
        )
        check("reply", reply, expected)
    print("wire format ok")


if __name__ == "__main__":
    asyncio.run(main(int(sys.argv[1])))
