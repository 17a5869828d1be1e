#!/usr/bin/env python3
# Lists malvent's loudspeakers and sets the first one's gain: list-and-set-gain.py [dB] (see docs/control-api.md).
import asyncio, json, os, sys, websockets
async def main(gain):
    access = json.load(open(os.path.join(os.environ["XDG_RUNTIME_DIR"], "malvent-control-api.json")))
    async with websockets.connect(f"ws://127.0.0.1:{access['port']}/?secret={access['secret']}", max_size=16 << 20) as ws:
        connection = json.loads(await ws.recv())["connectionId"]
        async def ask(topic, data, command_id):
            await ws.send(json.dumps({"connectionId": connection, "topic": topic, "commandId": command_id, "data": data}))
            while True:
                for message in json.loads(await ws.recv()).get("messages", []):
                    if message.get("commandId") == command_id:
                        return message
        devices = (await ask("DEVICE_DISCOVERY", {"command": "GET_DISCOVERED"}, "list"))["data"]["deviceList"]
        for device in devices:
            print(device["name"], device["guid"], device["ip"], "connected" if device["connected"] else "not connected")
        if devices:
            idInfo = {"deviceGuid": devices[0]["guid"], "path": "/Audio/User/Gain/Actual Total Level"}
            reply = await ask("PARAMETER", {"command": "SET_PARAMETER", "idInfo": idInfo, "format": "number", "value": gain}, "gain")
            print(devices[0]["name"], "gain", gain, "dB:", reply["status"], reply["data"].get("message", ""))
asyncio.run(main(float(sys.argv[1]) if len(sys.argv) > 1 else -6.0))
