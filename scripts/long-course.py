#!/usr/bin/env python3
"""Writes a longer course from a course file: its road laid LAPS times end to end, for benchmarks.

Each lap is the course moved on by the way its road goes from its first piece's start to its last
piece's end (the shipped course ends heading the way it starts, so the laps join), with its
sections named after the lap ("Hills 3") and every item of the lap but the finish ones
(finish_approach, finish, end), which stand only at the far end. --coin-spawners N adds that many
coin spawners spread evenly along the whole road, on its surface. The output stays within the
course format's limits (docs/course-format.md) or nothing is written.

  scripts/long-course.py --laps 10 assets/courses/lakeside.json /tmp/long.json
"""
import argparse
import copy
import json
import math
import sys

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
    for key in ("position",):
        if key in e:
            e[key] = [round(e[key][i] + offset[i], 3) for i in range(3)]
    for key in ("start", "end", "entry"):
        if key in e:
            e[key] = moved(e[key], offset)
    return e


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--laps", type=int, default=10)
    parser.add_argument("--coin-spawners", type=int, default=0)
    parser.add_argument("course")
    parser.add_argument("out")
    args = parser.parse_args()
    if args.laps < 1 or args.coin_spawners < 0:
        parser.error("--laps must be at least 1 and --coin-spawners at least 0")
    with open(args.course) as f:
        course = json.load(f)
    road, items, sections = course["road"], course["items"], course["sections"]
    start, end = piece_end(road[0], -1), piece_end(road[-1], 1)
    step = [end[i] - start[i] for i in range(3)]

    def name(section, lap):
        return section if args.laps == 1 else f"{section} {lap + 1}"

    out_sections, out_road, out_items = [], [], []
    for lap in range(args.laps):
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
            if item["kind"] in FINISH_KINDS and lap + 1 < args.laps:
                continue
            item = moved(item, offset)
            if "section" in item:
                item["section"] = name(item["section"], lap)
            out_items.append(item)
    for k in range(args.coin_spawners):
        piece = out_road[(len(out_road) * k) // args.coin_spawners]
        x, y, z = piece["position"]
        out_items.append({"kind": "coin_spawner", "position": [x, round(y + piece["size"][1] / 2 + 1.2, 3), z],
                          "period": 300})

    reach = max(abs(v) for e in out_road + out_items for v in e["position"])
    if (len(out_sections) > MAX_SECTIONS or len(out_road) > MAX_PIECES or len(out_items) > MAX_ITEMS
            or reach > MAX_REACH):
        sys.exit(f"long-course.py: {args.laps} laps do not fit the course format's limits "
                 f"({len(out_sections)} sections, {len(out_road)} road pieces, {len(out_items)} items, "
                 f"{reach:.0f} m from the origin)")
    course = dict(course, name=f"{course['name']} x{args.laps}", sections=out_sections, road=out_road,
                  items=out_items)
    with open(args.out, "w") as f:
        json.dump(course, f)
    length = sum(p["size"][2] for p in out_road)
    print(f"{args.out}: {length:.0f} m of road in {len(out_road)} pieces, {len(out_items)} items")


if __name__ == "__main__":
    main()
