#!/usr/bin/env python3
"""Builds the example projects with the running program and saves them into a folder.

    make-examples.py FOLDER [NAME...]

Drives malvent over its control API (the access file in $XDG_RUNTIME_DIR, see docs/control-api.md)
as the page would: a new venue, its system groups with their positions and speakers, user groups,
a few values on the speakers' models, then SAVE_CONFIG into FOLDER. Run it against a program
started by ./run (beside simulated loudspeakers), then copy the files into resources/ExampleFiles.
Ids are derived from the names, so every run builds the same venues."""
import asyncio
import json
import os
import sys
import uuid

import websockets

GAIN = "/Audio/User/Gain/Actual Total Level"
# The system group's share of a speaker's user delay: its time, and whether it counts.
DELAY = "/Audio/User/Delay/Group 2/Actual ms"
DELAY_ON = "/Audio/User/Delay/Group 2/Enable"
VENUE_MODEL = "0278f74f-da4c-4cbc-b99f-ec12a6d0cc28"
ARRAY, SUB_ARRAY, POINT_SOURCE = 0, 1, 3
SUBS, MAINS = 0, 1


def ident(*names):
    return str(uuid.uuid5(uuid.NAMESPACE_URL, "malvent-example:" + "/".join(names)))


def group(venue, name, group_type, speaker_type, section, count, places, symmetry=0, values=None):
    """A system group: its positions at the places (name, x, y), `count` speakers in each."""
    return {"venue": venue, "name": name, "groupType": group_type, "speakerType": speaker_type,
            "section": section, "count": count, "places": places, "symmetry": symmetry,
            "values": values or {}}


# The venues, as a designer would lay them out; values are set on every speaker of the group.
EXAMPLES = {
    "Club": [
        group("Club", "Mains", POINT_SOURCE, "POINT-MODEL-A", MAINS, 1, [("Left", -4, 0), ("Right", 4, 0)]),
        group("Club", "Subwoofers", SUB_ARRAY, "SUB-MODEL-A", SUBS, 1, [("Sub left", -2, 0), ("Sub right", 2, 0)],
              values={GAIN: -3}),
    ],
    "Theatre": [
        group("Theatre", "Mains", ARRAY, "ARRAY-MODEL-A", MAINS, 6, [("Left", -7, 0), ("Right", 7, 0)], symmetry=2),
        group("Theatre", "Centre fills", POINT_SOURCE, "POINT-MODEL-B", MAINS, 1,
              [("Fill left", -2, 1), ("Fill centre", 0, 1), ("Fill right", 2, 1)], values={GAIN: -6}),
    ],
    "Ballroom": [
        group("Ballroom", "Points", POINT_SOURCE, "POINT-MODEL-C", MAINS, 1,
              [("Point %d" % (i + 1), -10 + 4 * i, 6 * (i % 2)) for i in range(6)]),
        group("Ballroom", "Subwoofers", SUB_ARRAY, "SUB-MODEL-B", SUBS, 1,
              [("Sub %d" % (i + 1), -6 + 4 * i, 0) for i in range(4)], values={GAIN: -2}),
    ],
    "Church": [
        group("Church", "Mains", POINT_SOURCE, "POINT-MODEL-A", MAINS, 1, [("Left", -3, 0), ("Right", 3, 0)]),
        group("Church", "Delay 1", POINT_SOURCE, "POINT-MODEL-B", MAINS, 1, [("Column 1 left", -3, 12),
                                                                             ("Column 1 right", 3, 12)],
              values={GAIN: -4, DELAY: 35, DELAY_ON: "Enabled"}),
        group("Church", "Delay 2", POINT_SOURCE, "POINT-MODEL-B", MAINS, 1, [("Column 2 left", -3, 24),
                                                                             ("Column 2 right", 3, 24)],
              values={GAIN: -6, DELAY: 70, DELAY_ON: "Enabled"}),
    ],
    "Arena": [
        group("Arena", "Mains", ARRAY, "ARRAY-MODEL-B", MAINS, 12, [("Main left", -10, 0), ("Main right", 10, 0)],
              symmetry=2),
        group("Arena", "Sides", ARRAY, "ARRAY-MODEL-A", MAINS, 8, [("Side left", -18, 4), ("Side right", 18, 4)],
              symmetry=2, values={GAIN: -2}),
        group("Arena", "Flown subs", ARRAY, "FLYSUB-MODEL-A", SUBS, 6, [("Flown sub left", -6, 0),
                                                                         ("Flown sub right", 6, 0)], symmetry=2),
        group("Arena", "Ground subs", SUB_ARRAY, "SUB-MODEL-B", SUBS, 2,
              [("Ground sub %d" % (i + 1), -7 + 2 * i, -1) for i in range(8)]),
    ],
    "Festival": [
        group("Festival", "Mains", ARRAY, "ARRAY-MODEL-B", MAINS, 14, [("Main left", -12, 0), ("Main right", 12, 0)],
              symmetry=2),
        group("Festival", "Out-fills", ARRAY, "ARRAY-MODEL-A", MAINS, 8, [("Out-fill left", -20, 2),
                                                                           ("Out-fill right", 20, 2)],
              symmetry=2, values={GAIN: -3}),
        group("Festival", "Subwoofers", SUB_ARRAY, "SUB-MODEL-B", SUBS, 2,
              [("Sub %d" % (i + 1), -11 + 2 * i, -1) for i in range(12)]),
        group("Festival", "Delay towers", ARRAY, "ARRAY-MODEL-A", MAINS, 8, [("Tower left", -15, 60),
                                                                              ("Tower right", 15, 60)],
              symmetry=2, values={GAIN: -4, DELAY: 175, DELAY_ON: "Enabled"}),
    ],
}
USER_GROUPS = {"Theatre": [("Front fills", "Centre fills")], "Arena": [("All subwoofers", "Flown subs", "Ground subs")]}


class Program:
    """One connection to the control API; every request waits for its own reply."""

    def __init__(self, socket, connection):
        self.socket, self.connection, self.counter = socket, connection, 0

    async def ask(self, topic, data):
        self.counter += 1
        command_id = "example-%d" % self.counter
        await self.socket.send(json.dumps({"connectionId": self.connection, "topic": topic,
                                           "commandId": command_id, "data": data}))
        while True:
            for message in json.loads(await self.socket.recv()).get("messages", []):
                if message.get("commandId") == command_id:
                    return message

    async def must(self, topic, data):
        reply = await self.ask(topic, data)
        if reply.get("status") != 200:
            raise SystemExit("%s %s answered %s: %s" % (topic, data.get("command"), reply.get("status"),
                                                        json.dumps(reply.get("data"))))
        return reply["data"]


async def build(program, name, folder):
    await program.must("FILE_MANAGEMENT", {"command": "NEW_CONFIG", "deleteRecoveryInfoFile": True})
    speakers_of = {}
    for spec in EXAMPLES[name]:
        group_id = ident(name, spec["name"])
        positions = [{"positionId": ident(name, spec["name"], place), "systemGroupGuid": group_id, "name": place,
                      "x": x, "y": y, "orientation": 0} for place, x, y in spec["places"]]
        await program.must("VENUE_STRUCTURE", {"command": "CREATE_SYS_GROUPS", "groupData": {
            "systemGroupGuid": group_id, "name": spec["name"], "groupType": spec["groupType"],
            "symmetry": spec["symmetry"], "hwLinked": False, "color": len(speakers_of) + 1, "positions": positions,
            "speakerCount": spec["count"], "section": spec["section"], "speakerType": spec["speakerType"]}})
        speakers_of[spec["name"]] = []
        for key in ("deviceids", "subdeviceids"):  # the mains and the subwoofers of the group
            ids = await program.must("PARAMETER", {"command": "GET_PARAMETER", "format": "string", "idInfo": {
                "deviceGuid": VENUE_MODEL, "path": "venue/systemgroups/%s/%s" % (group_id, key)}})
            # Each entry is "<position id>_<speaker's device GUID>".
            speakers_of[spec["name"]] += [entry.rsplit("_", 1)[-1] for entry in ids["value"].split(",") if entry]
        expected = spec["count"] * len(spec["places"])
        if len(speakers_of[spec["name"]]) != expected:
            raise SystemExit("%s: %s has %d speakers, not %d" % (name, spec["name"], len(speakers_of[spec["name"]]),
                                                                expected))
        for path, value in spec["values"].items():
            await program.must("PARAMETER", {"command": "SET_PARAMETERS_BY_PATH", "value": value,
                                             "format": "string" if isinstance(value, str) else "number",
                                             "idInfo": {"deviceGuids": speakers_of[spec["name"]], "path": path}})
    for user_group, *members in USER_GROUPS.get(name, []):
        speakers = [guid for member in members for guid in speakers_of[member]]
        await program.must("VENUE_STRUCTURE", {"command": "CREATE_USER_GROUP", "groupData": {
            "userGroupGuid": ident(name, "user", user_group), "name": user_group, "speakerList": speakers}})
    await program.must("FILE_MANAGEMENT", {"command": "SAVE_CONFIG", "configPath": folder, "configName": name})
    print("%s: %d speakers" % (name, sum(len(guids) for guids in speakers_of.values())))


async def main(folder, names):
    access_file = os.path.join(os.environ["XDG_RUNTIME_DIR"], "malvent-control-api.json")
    with open(access_file) as file:
        access = json.load(file)
    address = "ws://127.0.0.1:%d/?secret=%s" % (access["port"], access["secret"])
    async with websockets.connect(address, max_size=16 << 20) as socket:
        program = Program(socket, json.loads(await socket.recv())["connectionId"])
        for name in names or EXAMPLES:
            await build(program, name, folder)


if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1].startswith("-"):
        raise SystemExit(__doc__)
    unknown = [name for name in sys.argv[2:] if name not in EXAMPLES]
    if unknown:
        raise SystemExit("no example named " + ", ".join(unknown))
    os.makedirs(sys.argv[1], exist_ok=True)
    asyncio.run(main(os.path.abspath(sys.argv[1]), sys.argv[2:]))
