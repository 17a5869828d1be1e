#!/usr/bin/env python3
"""Writes a minimal, valid TrueType font that carries a family name and nothing else.

The page and the shell name two typefaces ("Titillium Web" for text, "Jura" for headings) that
cannot be fetched here. This font stands in under their file names: it has the names, the metrics
and a space, so browsers and Qt accept it and fall back to a system face for every other
character. Replace the files with the real typefaces when they are licensed for the product.

    scripts/placeholder_font.py OUT.ttf "Family" "Subfamily" WEIGHT
"""
import struct
import sys

UNITS_PER_EM = 1000
ASCENT, DESCENT = 800, -200
# 2000-01-01 in seconds since 1904-01-01, so that the file is the same on every run.
TIMESTAMP = 3029529600


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def notdef_glyph():
    # A box: the outer contour clockwise, the inner one counter-clockwise.
    contours = [[(50, 0), (50, 700), (450, 700), (450, 0)], [(100, 50), (400, 50), (400, 650), (100, 650)]]
    points = [p for contour in contours for p in contour]
    ends, count = [], 0
    for contour in contours:
        count += len(contour)
        ends.append(count - 1)
    data = struct.pack(">hhhhh", len(contours), 50, 0, 450, 700)
    data += struct.pack(">%dH" % len(ends), *ends) + struct.pack(">H", 0)
    data += bytes([0x01] * len(points))  # on-curve, coordinates as 16-bit deltas
    x = y = 0
    xs, ys = b"", b""
    for px, py in points:
        xs += struct.pack(">h", px - x)
        ys += struct.pack(">h", py - y)
        x, y = px, py
    data += xs + ys
    return data + b"\0" * (len(data) % 2)


def name_table(family, subfamily):
    postscript = (family + "-" + subfamily).replace(" ", "")
    names = {1: family, 2: subfamily, 3: postscript + "-placeholder", 4: family + " " + subfamily,
             5: "Version 1.000", 6: postscript}
    records, strings = b"", b""
    for name_id in sorted(names):
        encoded = names[name_id].encode("utf-16-be")
        records += struct.pack(">HHHHHH", 3, 1, 0x409, name_id, len(encoded), len(strings))
        strings += encoded
    return struct.pack(">HHH", 0, len(names), 6 + len(records)) + records + strings


def cmap_table():
    # Format 4 on (3, 1): the space as glyph 1, then the closing segment.
    seg_count = 2
    ends, starts = [0x20, 0xFFFF], [0x20, 0xFFFF]
    deltas = [(1 - 0x20) & 0xFFFF, 1]
    body = struct.pack(">%dH" % seg_count, *ends) + struct.pack(">H", 0)
    body += struct.pack(">%dH" % seg_count, *starts) + struct.pack(">%dH" % seg_count, *deltas)
    body += struct.pack(">%dH" % seg_count, 0, 0)
    subtable = struct.pack(">HHHHHHH", 4, 14 + len(body), 0, seg_count * 2, 4, 1, 0) + body
    return struct.pack(">HHHHI", 0, 1, 3, 1, 12) + subtable


def build(family, subfamily, weight):
    glyph = notdef_glyph()
    tables = {
        b"OS/2": struct.pack(">HhHHH", 4, 500, weight, 5, 0)
        + struct.pack(">10h", 650, 600, 0, 75, 650, 600, 0, 350, 50, 250)
        + struct.pack(">h", 0) + bytes(10) + struct.pack(">IIII", 1, 0, 0, 0) + b"NONE"
        + struct.pack(">HHH", 0x40, 0x20, 0x20)
        + struct.pack(">hhhHH", ASCENT, DESCENT, 0, ASCENT, -DESCENT)
        + struct.pack(">II", 1, 0) + struct.pack(">hhHHH", 500, 700, 0, 0x20, 0),
        b"cmap": cmap_table(),
        b"glyf": glyph,
        b"head": struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B, UNITS_PER_EM,
                             TIMESTAMP, TIMESTAMP, 0, 0, 450, 700, 0, 8, 2, 0, 0),
        b"hhea": struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, ASCENT, DESCENT, 0, 500, 0, 0, 450, 1, 0, 0,
                             0, 0, 0, 0, 0, 2),
        b"hmtx": struct.pack(">HhHh", 500, 50, 250, 0),
        b"loca": struct.pack(">HHH", 0, len(glyph) // 2, len(glyph) // 2),
        b"maxp": struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, 2, 8, 2, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0),
        b"name": name_table(family, subfamily),
        b"post": struct.pack(">IIhhIIIII", 0x00030000, 0, -100, 50, 0, 0, 0, 0, 0),
    }
    tags = sorted(tables)
    count = len(tags)
    power = 1 << (count.bit_length() - 1)
    header = struct.pack(">IHHHH", 0x00010000, count, power * 16, power.bit_length() - 1, count * 16 - power * 16)
    offset = len(header) + 16 * count
    directory, body = b"", b""
    for tag in tags:
        data = tables[tag]
        directory += struct.pack(">4sIII", tag, checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    font = bytearray(header + directory + body)
    head_offset = offset + sum(len(tables[t]) + (-len(tables[t]) % 4) for t in tags[: tags.index(b"head")])
    struct.pack_into(">I", font, head_offset + 8, (0xB1B0AFBA - checksum(bytes(font))) & 0xFFFFFFFF)
    return bytes(font)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as out:
        out.write(build(sys.argv[2], sys.argv[3], int(sys.argv[4])))
