#!/usr/bin/env python3
"""Writes the font-file fuzz seeds: a minimal TrueType face (glyphs for 'A'
and 'V', a format 4 charmap, a kern table with one pair), the same face
whose kern subtable claims 0xFFFF pairs and more bytes than the table holds,
and a face without a kern table. Usage: make_font_seeds.py <output folder>"""
import struct
import sys


def glyph(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    out = struct.pack(">hhhhh", 1, min(xs), min(ys), max(xs), max(ys))
    out += struct.pack(">H", len(points) - 1) + struct.pack(">H", 0)
    out += bytes([0x01] * len(points))
    px = py = 0
    dx = b""
    dy = b""
    for x, y in points:
        dx += struct.pack(">h", x - px)
        dy += struct.pack(">h", y - py)
        px, py = x, y
    out += dx + dy
    if len(out) % 2:
        out += b"\0"
    return out


def kern(pairs, claimed=None, length=None):
    n = len(pairs)
    body = struct.pack(">HHHH", claimed if claimed is not None else n, 6, 0, 0)
    for l, r, v in pairs:
        body += struct.pack(">HHh", l, r, v)
    sub = struct.pack(">HHH", 0, length if length is not None else 6 + len(body), 0x0001) + body
    return struct.pack(">HH", 0, 1) + sub


def face(kern_table):
    glyphs = [b"", glyph([(50, 0), (300, 700), (550, 0)]), glyph([(50, 700), (300, 0), (550, 700)])]
    loca = [0]
    glyf = b""
    for g in glyphs:
        glyf += g
        loca.append(len(glyf))
    tables = {}
    tables[b"head"] = struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B, 1000,
                                  0, 0, 0, 0, 600, 700, 0, 8, 2, 0, 0)
    tables[b"hhea"] = struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, 800, -200, 0, 600, 0, 0, 550, 1, 0, 0,
                                  0, 0, 0, 0, 0, 3)
    tables[b"maxp"] = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, 3, 3, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0)
    tables[b"hmtx"] = struct.pack(">HhHhHh", 600, 0, 600, 50, 600, 50)
    segs = [(0x41, 0x41, 1 - 0x41), (0x56, 0x56, 2 - 0x56), (0xFFFF, 0xFFFF, 1)]
    n = len(segs)
    sub = struct.pack(">HHHHHHH", 4, 0, 0, 2 * n, 4, 1, 2 * n - 4)
    sub += b"".join(struct.pack(">H", e) for _, e, _ in segs) + struct.pack(">H", 0)
    sub += b"".join(struct.pack(">H", s) for s, _, _ in segs)
    sub += b"".join(struct.pack(">h", d) for _, _, d in segs)
    sub += b"".join(struct.pack(">H", 0) for _ in segs)
    sub = sub[:2] + struct.pack(">H", len(sub)) + sub[4:]
    tables[b"cmap"] = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub
    tables[b"loca"] = b"".join(struct.pack(">H", o // 2) for o in loca)
    tables[b"glyf"] = glyf
    tables[b"name"] = struct.pack(">HHH", 0, 0, 6)
    tables[b"post"] = struct.pack(">IIhhIIIII", 0x00030000, 0, -100, 50, 0, 0, 0, 0, 0)
    if kern_table is not None:
        tables[b"kern"] = kern_table
    tags = sorted(tables)
    header = struct.pack(">IHHHH", 0x00010000, len(tags), 16 * 4, 2, len(tags) * 16 - 64)
    offset = 12 + 16 * len(tags)
    directory = b""
    data = b""
    for t in tags:
        body = tables[t]
        padded = body + b"\0" * (-len(body) % 4)
        checksum = sum(struct.unpack(">%dI" % (len(padded) // 4), padded)) & 0xFFFFFFFF
        directory += struct.pack(">4sIII", t, checksum, offset + len(data), len(body))
        data += padded
    return header + directory + data


def main():
    out = sys.argv[1]
    with open(out + "/tiny.ttf", "wb") as f:
        f.write(face(kern([(1, 2, -80)])))
    with open(out + "/tiny_kern_clamped.ttf", "wb") as f:
        f.write(face(kern([(1, 2, -80)], claimed=0xFFFF, length=0xFFFF)))
    with open(out + "/tiny_no_kern.ttf", "wb") as f:
        f.write(face(None))


if __name__ == "__main__":
    main()
