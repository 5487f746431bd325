#!/usr/bin/env python3
"""Writes assets/courses/lakeside.json, the game's course, from a list of road segments.

  scripts/make-course.py                        the shipped course, assets/courses/lakeside.json
  scripts/make-course.py --laps 10 --out F      the course laid 10 times end to end, into F
  scripts/make-course.py --laps 10 --coin-spawners 400 --out F

The road is a chain of box pieces that follows a path given as segments (length, turn, slope); the
items (diamonds, checkpoints, zones, the finish) are placed by distance along the path. Angles
follow the game's conventions: Euler degrees applied z, then x, then y; a positive y turns right;
a negative x pitches the front up. Run it again after changing a segment; the output is the same
for the same input.

--laps N lays the course N times end to end (the benchmarks' long courses): each lap is the course
moved on by the way its road goes from its first piece's start to its last piece's end (the course
ends heading the way it starts, so the laps join), with its sections named after the lap ("Hills 3")
and every item of the lap but the finish ones (finish_approach, finish, end), which stand only at
the far end. --coin-spawners N adds that many coin spawners spread evenly along the whole road, on
its surface. The output stays within the course format's limits (docs/course-format.md) or nothing
is written.
"""
import argparse
import copy
import json
import math
import os
import sys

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


def lakeside():
    """The shipped course as the game reads it."""
    pieces, samples, total = build()
    bounds = [(lambda i: min(p[0][i] for p in pieces)), (lambda i: max(p[0][i] for p in pieces))]
    lo = [bounds[0](i) for i in range(3)]
    hi = [bounds[1](i) for i in range(3)]
    # Where each section starts along the road, its name and the trainer's friction level in it.
    cuts = [0, 170, 340, 680]
    names = ["Lakeside", "Lake climb", "Hills", "Home"]
    frictions = [2, 6, 3, 2]
    # The climb's gate stands where it was placed by hand, at the end of the right bend, rather
    # than on the nearest sample: (position on the surface, heading).
    placed = {170: ((38.063, 0.0, 156.102), 58.5)}

    def section_of(d):
        return names[max(i for i, c in enumerate(cuts) if d >= c)]

    def item_section_of(d):
        # The items on the climb stay under Lakeside: they were placed before the climb had a
        # section of its own.
        name = section_of(d)
        return "Lakeside" if name == "Lake climb" else name

    def cut_at(d):
        return placed[d] if d in placed else at(samples, d)

    sections = []
    for i, name in enumerate(names):
        p0, h0 = cut_at(cuts[i] + (4 if i == 0 else 0))
        end_d = cuts[i + 1] if i + 1 < len(cuts) else total
        p1, h1 = cut_at(end_d)
        s = {"name": name, "start": {"position": r(add(p0, (0, 1.0, 0))), "rotation": [0, round(h0, 2), 0]},
             "end": {"position": r(add(p1, (0, 1.0, 0))), "rotation": [0, round(h1, 2), 0]}}
        if i > 0:
            s["entry"] = {"position": r(add(p0, (0, 1.5, 0))), "rotation": [0, round(h0, 2), 0],
                          "size": [WIDTH, 4, 2]}
        s["friction"] = frictions[i]
        sections.append(s)

    road = [{"position": r(c), "rotation": r(rot), "size": r(size), "section": section_of(d)}
            for c, rot, size, d in pieces]

    items = []

    def zone(kind, d, size=(WIDTH, 4, 2), lift=1.5, **extra):
        p, h = at(samples, d)
        items.append(dict({"kind": kind, "position": r(add(p, (0, lift, 0))), "rotation": [0, round(h, 2), 0],
                           "size": list(size), "section": item_section_of(d)}, **extra))

    # Diamonds every 18 m, on the centre line on straights and a little to the side elsewhere.
    d = 24.0
    while d < total - 30:
        p, h = at(samples, d)
        side = 1.5 * math.sin(d / 37.0) if d > 90 else 0.0
        right = (math.cos(math.radians(h)), 0, -math.sin(math.radians(h)))
        items.append({"kind": "diamond", "position": r(add(add(p, (0, 1.2, 0)), right, side)),
                      "section": item_section_of(d)})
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

    return {"name": "Lakeside Loop", "speedfilter": 10.0, "road_color": [0.36, 0.36, 0.4],
            "sections": sections, "road": road, "items": items}


FINISH_KINDS = {"finish_approach", "finish", "end"}
MAX_SECTIONS, MAX_PIECES, MAX_ITEMS, MAX_REACH = 1000, 50000, 50000, 100000.0


def piece_end(piece, sign):
    """The middle of a road piece's front (sign 1) or back (sign -1) edge on its centre line."""
    x, y, z = piece["position"]
    pitch, heading = math.radians(piece["rotation"][0]), math.radians(piece["rotation"][1])
    half = piece["size"][2] / 2 * sign
    return (x + half * math.cos(pitch) * math.sin(heading), y - half * math.sin(pitch),
            z + half * math.cos(pitch) * math.cos(heading))


def moved(entry, offset):
    e = copy.deepcopy(entry)
    if "position" in e:
        e["position"] = [round(e["position"][i] + offset[i], 3) for i in range(3)]
    for key in ("start", "end", "entry"):
        if key in e:
            e[key] = moved(e[key], offset)
    return e


def laid(course, laps, coin_spawners):
    """The course laid `laps` times end to end with `coin_spawners` more coin spawners along its
    road; exits with the reason when that does not fit the course format's limits."""
    road, items, sections = course["road"], course["items"], course["sections"]
    start, end = piece_end(road[0], -1), piece_end(road[-1], 1)
    step = [end[i] - start[i] for i in range(3)]

    def name(section, lap):
        return section if laps == 1 else f"{section} {lap + 1}"

    out_sections, out_road, out_items = [], [], []
    for lap in range(laps):
        offset = [step[i] * lap for i in range(3)]
        for s in sections:
            s = moved(s, offset)
            if lap > 0 and "entry" not in s:
                # The lap's first section is entered from the one before it.
                p = s["start"]["position"]
                s["entry"] = {"position": [p[0], round(p[1] + 0.5, 3), p[2]],
                              "rotation": s["start"].get("rotation", [0, 0, 0]),
                              "size": [road[0]["size"][0], 4, 2]}
            s["name"] = name(s["name"], lap)
            out_sections.append(s)
        for piece in road:
            piece = moved(piece, offset)
            piece["section"] = name(piece["section"], lap)
            out_road.append(piece)
        for item in items:
            if item["kind"] in FINISH_KINDS and lap + 1 < laps:
                continue
            item = moved(item, offset)
            if "section" in item:
                item["section"] = name(item["section"], lap)
            out_items.append(item)
    for k in range(coin_spawners):
        piece = out_road[(len(out_road) * k) // coin_spawners]
        x, y, z = piece["position"]
        out_items.append({"kind": "coin_spawner", "position": [x, round(y + piece["size"][1] / 2 + 1.2, 3), z],
                          "period": 300})

    reach = max(abs(v) for e in out_road + out_items for v in e["position"])
    if (len(out_sections) > MAX_SECTIONS or len(out_road) > MAX_PIECES or len(out_items) > MAX_ITEMS
            or reach > MAX_REACH):
        sys.exit(f"{os.path.basename(sys.argv[0])}: {laps} laps do not fit the course format's limits "
                 f"({len(out_sections)} sections, {len(out_road)} road pieces, {len(out_items)} items, "
                 f"{reach:.0f} m from the origin)")
    return dict(course, name=f"{course['name']} x{laps}", sections=out_sections, road=out_road,
                items=out_items)


def write(course, out):
    """One entry a line: readable, and a changed segment shows as a small diff."""
    with open(out, "w") as f:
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


def lap_arguments(parser):
    parser.add_argument("--laps", type=int, default=1, help="lay the course N times end to end")
    parser.add_argument("--coin-spawners", type=int, default=0,
                        help="add N coin spawners spread evenly along the road")


def check_lap_arguments(parser, args):
    if args.laps < 1 or args.coin_spawners < 0:
        parser.error("--laps must be at least 1 and --coin-spawners at least 0")


def report(out, course, length):
    print(f"{out}: {length:.0f} m of road in {len(course['road'])} pieces, {len(course['items'])} items, "
          f"{sum(1 for i in course['items'] if i['kind'] == 'diamond')} diamonds")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="\n".join(__doc__.splitlines()[2:]))
    lap_arguments(parser)
    default = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "courses",
                           "lakeside.json")
    parser.add_argument("--out", default=default,
                        help="the file to write (default: assets/courses/lakeside.json)")
    args = parser.parse_args()
    check_lap_arguments(parser, args)
    if (args.laps > 1 or args.coin_spawners > 0) and args.out == default:
        parser.error("a course with --laps or --coin-spawners is not the shipped course: give --out")
    course = lakeside()
    if args.laps > 1 or args.coin_spawners > 0:
        course = laid(course, args.laps, args.coin_spawners)
    write(course, args.out)
    length = build()[2] * args.laps
    report(os.path.relpath(args.out) if args.out == default else args.out, course, length)


if __name__ == "__main__":
    main()
