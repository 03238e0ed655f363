#!/usr/bin/env python3
"""Writes game/data/art/stone_tiles.svg, the stone tile sheet of the autotiled rock.

A 7 x 7 grid on a 64-px pitch; each tile is the 48 x 48 square at its cell's
corner. Each tile's role (which of its sides face open soil) decides its
outline: an open side is a broken, uneven rock face set 4 to 10 px into the
tile, an outer corner is rounded off, an inner corner is a rounded notch, and
a side that faces more rock runs solid to the tile's border, so neighbouring
tiles join without a seam. Every open face meets the tile border 6 px in, so
any two tiles that can stand side by side line up. Bands 0 and 1 are two
looks of the edge pieces (another seed for the same rules). Pale grey rock:
the game tints it in deep soil.

Run it after changing the rules: python3 tools/art/stone_tiles.py > game/data/art/stone_tiles.svg
"""
import math
import random

T = 48       # tile size
D = 6        # depth of an open face where it meets the tile border
R = 17       # radius of an outer corner

# Roles of the sheet, row by row: the open sides (u, d, l, r), an inner
# corner ('ul', 'ur', 'dl', 'dr') or the fill ('').
ROLES = [
    ['ul', 'ul', 'u', 'u', 'u', 'ur', 'ur'],
    ['ul', 'ul', 'u', 'u', 'u', 'ur', 'ur'],
    ['', 'l', 'iul', '', 'iur', 'r', ''],
    ['', 'l', '', '', '', 'r', ''],
    ['', 'l', 'idl', '', 'idr', 'r', ''],
    ['dl', 'dl', 'd', 'd', 'd', 'dr', 'dr'],
    ['dl', 'dl', 'd', 'd', 'd', 'dr', 'dr'],
]
BAND = [0, 1, None, None, None, 1, 0]


def profile(rng, n=7):
    """Depths along one open face, from one tile border to the other: D at both ends."""
    pts = [D]
    for i in range(1, n):
        pts.append(D + rng.choice([-2, -1, 1, 2, 3, 4]))
    pts.append(D)
    return pts


def face_points(rng, a0, a1):
    """Points of an open face between positions a0 and a1 (along the side)."""
    depths = profile(rng)
    n = len(depths) - 1
    out = []
    for i, d in enumerate(depths):
        a = a0 + (a1 - a0) * i / n
        if 0 < i < n:
            a += rng.uniform(-1.5, 1.5)
        out.append((a, d))
    return out


def tile_polygon(role, rng):
    """The rock outline of a tile, clockwise from the top-left, and its open runs."""
    if role.startswith('i'):
        return inner_corner(role, rng)
    u, d, l, r = 'u' in role, 'd' in role, 'l' in role, 'r' in role
    poly, runs = [], []

    def arc(cx, cy, start, end):
        # A rounded outer corner: an uneven arc around (cx, cy).
        pts = []
        for i in range(7):
            t = start + (end - start) * i / 6
            rad = R + (rng.uniform(-1.6, 1.6) if 0 < i < 6 else 0)
            pts.append((cx + rad * math.cos(t), cy + rad * math.sin(t)))
        return pts

    def add(pts, is_open):
        poly.extend(pts)
        if is_open:
            runs.append(pts)

    lo, hi = R + D, T - R - D
    # Top-left corner, top side, top-right corner, right side, and so on round.
    if u and l:
        add(arc(lo, lo, math.pi, 1.5 * math.pi), True)
    else:
        add([(0, D) if u else (D, 0) if l else (0, 0)], False)
    if u:
        add([(a, dd) for a, dd in face_points(rng, lo if l else 0, hi if r else T)], True)
    if u and r:
        add(arc(hi, lo, 1.5 * math.pi, 2 * math.pi), True)
    else:
        add([(T, D) if u else (T - D, 0) if r else (T, 0)], False)
    if r:
        add([(T - dd, a) for a, dd in face_points(rng, lo if u else 0, hi if d else T)], True)
    if d and r:
        add(arc(hi, hi, 0, 0.5 * math.pi), True)
    else:
        add([(T, T - D) if d else (T - D, T) if r else (T, T)], False)
    if d:
        add([(a, T - dd) for a, dd in face_points(rng, hi if r else T, lo if l else 0)], True)
    if d and l:
        add(arc(lo, hi, 0.5 * math.pi, math.pi), True)
    else:
        add([(0, T - D) if d else (D, T) if l else (0, T)], False)
    if l:
        add([(dd, a) for a, dd in face_points(rng, hi if d else T, lo if u else 0)], True)
    return poly, runs


def inner_corner(role, rng):
    """Whole rock but for a rounded notch at one corner, D deep along both
    borders, where the two neighbouring tiles' open faces end."""
    cx, cy = {'iul': (0, 0), 'iur': (T, 0), 'idl': (0, T), 'idr': (T, T)}[role]
    sx, sy = (1 if cx == 0 else -1), (1 if cy == 0 else -1)
    notch = []
    for i in range(7):
        t = 0.5 * math.pi * i / 6
        rad = D + (rng.uniform(0.5, 2.5) if 0 < i < 6 else 0)
        notch.append((cx + sx * rad * math.cos(t), cy + sy * rad * math.sin(t)))
    if role == 'iul':
        poly = notch[::-1] + [(T, 0), (T, T), (0, T)]
    elif role == 'iur':
        poly = [(0, 0)] + notch + [(T, T), (0, T)]
    elif role == 'idr':
        poly = [(0, 0), (T, 0)] + notch[::-1] + [(0, T)]
    else:
        poly = [(0, 0), (T, 0), (T, T)] + notch
    return poly, [notch]


def fmt(pts):
    return ' '.join('%.1f,%.1f' % p for p in pts)


def rock_texture(rng):
    """Facets, cracks and grains inside a tile, kept off its borders so the fill repeats quietly."""
    out = []
    for _ in range(3):
        x, y = rng.uniform(10, 38), rng.uniform(10, 38)
        pts = [(x, y)]
        for _ in range(rng.randint(2, 3)):
            x = min(40, max(8, x + rng.uniform(-8, 8)))
            y = min(40, max(8, y + rng.uniform(-6, 6)))
            pts.append((x, y))
        out.append('<polyline points="%s" fill="none" stroke="#6e6a64" stroke-width="1.1" stroke-linejoin="bevel"/>' % fmt(pts))
    for _ in range(2):
        x, y = rng.uniform(10, 34), rng.uniform(10, 34)
        w, h = rng.uniform(6, 12), rng.uniform(5, 10)
        facet = [(x, y), (x + w, y + rng.uniform(-2, 2)), (x + w * 0.8, y + h), (x + rng.uniform(-2, 1), y + h * 0.8)]
        shade = rng.choice(['#a09c94', '#8c8882', '#aaa69e'])
        out.append('<polygon points="%s" fill="%s" fill-opacity="0.7"/>' % (fmt(facet), shade))
    for _ in range(4):
        out.append('<circle cx="%.1f" cy="%.1f" r="%.1f" fill="%s"/>' % (
            rng.uniform(8, 40), rng.uniform(8, 40), rng.uniform(0.8, 1.6), rng.choice(['#b8b4ac', '#7c7872'])))
    return out


def main():
    print('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 448 448">')
    print('  <!-- Stone tiles for the autotiled rock, written by tools/art/stone_tiles.py: a 7 x 7 grid on a 64-px')
    print('       pitch, each tile the 48 x 48 square at its cell\'s corner. Open sides are broken, uneven rock faces,')
    print('       outer corners rounded, inner corners rounded notches; sides facing more rock run solid to the border.')
    print('       Rows 0-1 top edges and corners, rows 5-6 bottom ones, columns 1 and 5 of rows 2-4 the left and right')
    print('       edges, (2,2) (4,2) (2,4) (4,4) the inner corners, (3,3) the fill; the unused cells hold fill. -->')
    for tr, row in enumerate(ROLES):
        for tc, role in enumerate(row):
            band = BAND[tr] if BAND[tr] is not None else 0
            rng = random.Random(1000 + tr * 7 + tc + 97 * band)
            poly, runs = tile_polygon(role, rng)
            ox, oy = tc * 64, tr * 64
            cid = 'c%d_%d' % (tc, tr)
            print('  <g transform="translate(%d %d)">' % (ox, oy))
            print('    <clipPath id="%s"><polygon points="%s"/></clipPath>' % (cid, fmt(poly)))
            # One flat rock colour, so that neighbouring tiles join without a step.
            print('    <polygon points="%s" fill="#9a968f"/>' % fmt(poly))
            print('    <g clip-path="url(#%s)">' % cid)
            for el in rock_texture(random.Random(5000 + (tr * 7 + tc) * 13 + band)):
                print('      ' + el)
            # Light on the faces that look up and left, shade on those that look down and right.
            for run in runs:
                cx = sum(p[0] for p in run) / len(run)
                cy = sum(p[1] for p in run) / len(run)
                lit = (cy < T / 2 and abs(cy - T / 2) >= abs(cx - T / 2)) or (cx < T / 2 and abs(cx - T / 2) > abs(cy - T / 2))
                colour = '#cdc9bf' if lit else '#66625c'
                print('      <polyline points="%s" fill="none" stroke="%s" stroke-width="5" stroke-linejoin="round"/>' % (fmt(run), colour))
            print('    </g>')
            # The broken outline: only the open faces are outlined, never the borders shared with other rock.
            for run in runs:
                print('    <polyline points="%s" fill="none" stroke="#4e4a45" stroke-width="1.6" stroke-linejoin="bevel" stroke-linecap="round"/>' % fmt(run))
            print('  </g>')
    print('</svg>')


if __name__ == '__main__':
    main()
