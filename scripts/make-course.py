#!/usr/bin/env python3
"""Writes assets/courses/lakeside.json, the game's course, from a list of road segments.

The road is a chain of box pieces that follows a path given as segments (length, turn, slope); the
items (diamonds, checkpoints, zones, the finish) are placed by distance along the path. Angles
follow the game's conventions: Euler degrees applied z, then x, then y; a positive y turns right;
a negative x pitches the front up. Run it again after changing a segment; the output is the same
for the same input.
"""
import json
import math
import os

WIDTH, THICKNESS, PIECE = 8.0, 1.0, 8.0

# (length in m, total turn in degrees (+ right), slope in degrees (+ up))
SEGMENTS = [
    (90, 0, 0),      # the start straight: zones and diamonds an unsteered rider still meets
    (80, 60, 0),     # right bend
    (100, 0, 4),     # climb
    (60, 0, 0),      # crest
    (100, -90, -3),  # long left bend, descending
    (100, 0, 0),
    (60, 45, 0),     # S-curve
    (60, -45, 0),
    (80, 0, -4),     # descent
    (80, 0, 0),
    (60, 30, 0),
    (130, 0, 0),     # the finish straight
]


def direction(heading, slope):
    h, s = math.radians(heading), math.radians(slope)
    return (math.cos(s) * math.sin(h), math.sin(s), math.cos(s) * math.cos(h))


def up_of(heading, slope):
    h, s = math.radians(heading), math.radians(slope)
    return (-math.sin(s) * math.sin(h), math.cos(s), -math.sin(s) * math.cos(h))


def add(a, b, k=1.0):
    return tuple(a[i] + b[i] * k for i in range(3))


def r(v):
    return [round(x, 3) for x in v]


def build():
    pieces, samples = [], []  # samples: (distance, position on the surface, heading)
    pos, heading, dist = (0.0, 0.0, 0.0), 0.0, 0.0
    for length, turn, slope in SEGMENTS:
        n = max(1, round(length / PIECE))
        step, dturn = length / n, turn / n
        for _ in range(n):
            mid = heading + dturn / 2
            d = direction(mid, slope)
            u = up_of(mid, slope)
            centre = add(add(pos, d, step / 2), u, -THICKNESS / 2)
            pieces.append((centre, (-slope, mid, 0.0), (WIDTH, THICKNESS, step + 0.4), dist))
            for k in range(int(step)):
                samples.append((dist + k, add(pos, d, k), mid))
            pos = add(pos, d, step)
            heading += dturn
            dist += step
    samples.append((dist, pos, heading))
    return pieces, samples, dist


def at(samples, d):
    best = min(samples, key=lambda s: abs(s[0] - d))
    return best[1], best[2]


def main():
    pieces, samples, total = build()
    bounds = [(lambda i: min(p[0][i] for p in pieces)), (lambda i: max(p[0][i] for p in pieces))]
    lo = [bounds[0](i) for i in range(3)]
    hi = [bounds[1](i) for i in range(3)]
    cuts = [0, 340, 680]
    names = ["Lakeside", "Hills", "Home"]

    def section_of(d):
        return names[max(i for i, c in enumerate(cuts) if d >= c)]

    sections = []
    for i, name in enumerate(names):
        p0, h0 = at(samples, cuts[i] + (4 if i == 0 else 0))
        end_d = cuts[i + 1] if i + 1 < len(cuts) else total
        p1, h1 = at(samples, end_d)
        s = {"name": name, "start": {"position": r(add(p0, (0, 1.0, 0))), "rotation": [0, round(h0, 2), 0]},
             "end": {"position": r(add(p1, (0, 1.0, 0))), "rotation": [0, round(h1, 2), 0]}}
        if i > 0:
            s["entry"] = {"position": r(add(p0, (0, 1.5, 0))), "rotation": [0, round(h0, 2), 0],
                          "size": [WIDTH, 4, 2]}
        sections.append(s)

    road = [{"position": r(c), "rotation": r(rot), "size": r(size), "section": section_of(d)}
            for c, rot, size, d in pieces]

    items = []

    def zone(kind, d, size=(WIDTH, 4, 2), lift=1.5, **extra):
        p, h = at(samples, d)
        items.append(dict({"kind": kind, "position": r(add(p, (0, lift, 0))), "rotation": [0, round(h, 2), 0],
                           "size": list(size), "section": section_of(d)}, **extra))

    # Diamonds every 18 m, on the centre line on straights and a little to the side elsewhere.
    d = 24.0
    while d < total - 30:
        p, h = at(samples, d)
        side = 1.5 * math.sin(d / 37.0) if d > 90 else 0.0
        right = (math.cos(math.radians(h)), 0, -math.sin(math.radians(h)))
        items.append({"kind": "diamond", "position": r(add(add(p, (0, 1.2, 0)), right, side)),
                      "section": section_of(d)})
        d += 18.0

    zone("vibration_on", 50)
    zone("vibration_off", 76)
    zone("checkpoint", 60, lift=0.0)
    zone("replay_reveal", 66)
    zone("friction_zone", 200, level=4)
    zone("checkpoint", 400, lift=0.0)
    zone("vibration_on", 500)
    zone("vibration_off", 560)
    zone("checkpoint", 720, lift=0.0)
    zone("finish_approach", total - 40)
    zone("finish", total - 12)
    zone("end", total + 1, size=(WIDTH + 4, 6, 2), lift=2.0)

    # Falling off the road: onto the lake far below, or onto the rocks outside the sharp bends.
    margin = 60
    items.append({"kind": "fall_zone", "position": r(((lo[0] + hi[0]) / 2, lo[1] - 14, (lo[2] + hi[2]) / 2)),
                  "size": r((hi[0] - lo[0] + 2 * margin, 2, hi[2] - lo[2] + 2 * margin))})
    for bend in (130, 400):
        p, h = at(samples, bend)
        for side in (-1, 1):
            right = (math.cos(math.radians(h)), 0, -math.sin(math.radians(h)))
            items.append({"kind": "fall_zone", "position": r(add(add(p, (0, -4, 0)), right, side * (WIDTH / 2 + 6))),
                          "rotation": [0, round(h, 2), 0], "size": [8, 1, 70]})

    # A coin spawner near the finish, and the scenery.
    p, h = at(samples, total - 60)
    items.append({"kind": "coin_spawner", "position": r(add(p, (0, 1.2, 0))), "period": 300})
    items.append({"kind": "particles", "position": r(add(at(samples, 2)[0], (0, 2, 0))),
                  "color": [1.0, 0.85, 0.2]})
    for d in range(20, int(total), 45):
        p, h = at(samples, d)
        right = (math.cos(math.radians(h)), 0, -math.sin(math.radians(h)))
        for side in (-1, 1):
            base = add(p, right, side * (WIDTH / 2 + 5 + (d % 7)))
            items.append({"kind": "decoration", "shape": "cylinder", "position": r(add(base, (0, 1.5, 0))),
                          "size": [0.6, 3, 0.6], "color": [0.45, 0.3, 0.15]})
            items.append({"kind": "decoration", "shape": "sphere", "position": r(add(base, (0, 4, 0))),
                          "size": [3, 3, 3], "color": [0.15, 0.55, 0.2]})
    p, h = at(samples, 150)
    right = (math.cos(math.radians(h)), 0, -math.sin(math.radians(h)))
    items.append({"kind": "decoration", "shape": "box", "position": r(add(add(p, right, -16), (0, 6, 0))),
                  "size": [1, 10, 1], "color": [0.9, 0.9, 0.92], "spin": [0, 0, 2]})
    p, h = at(samples, total - 12)
    items.append({"kind": "decoration", "shape": "box", "position": r(add(p, (0, 5.5, 0))),
                  "rotation": [0, round(h, 2), 0], "size": [WIDTH + 2, 1, 1], "color": [0.9, 0.1, 0.1],
                  "name": "finishObject"})

    course = {"name": "Lakeside Loop", "speedfilter": 10.0, "road_color": [0.36, 0.36, 0.4],
              "sections": sections, "road": road, "items": items}
    out = os.path.join(os.path.dirname(__file__), "..", "assets", "courses", "lakeside.json")
    with open(out, "w") as f:
        # One entry a line: readable, and a changed segment shows as a small diff.
        f.write("{\n")
        keys = list(course)
        for k, key in enumerate(keys):
            value = course[key]
            f.write(f" {json.dumps(key)}: ")
            if key in ("sections", "road", "items"):
                f.write("[\n" + ",\n".join("  " + json.dumps(e) for e in value) + "\n ]")
            else:
                f.write(json.dumps(value))
            f.write(",\n" if k + 1 < len(keys) else "\n")
        f.write("}\n")
    print(f"assets/courses/lakeside.json: {total:.0f} m of road in {len(road)} pieces, {len(items)} items, "
          f"{sum(1 for i in items if i['kind'] == 'diamond')} diamonds")


if __name__ == "__main__":
    main()
