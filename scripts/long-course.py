#!/usr/bin/env python3
"""Writes a longer course from a course file: its road laid LAPS times end to end, for benchmarks.

The laying is make-course.py's (--laps, --coin-spawners there, which see); this takes any course
file rather than the generator's own:

  scripts/long-course.py --laps 10 assets/courses/lakeside.json /tmp/long.json
"""
import argparse
import importlib.util
import json
import os
import sys

spec = importlib.util.spec_from_file_location(
    "make_course", os.path.join(os.path.dirname(os.path.abspath(__file__)), "make-course.py"))
make_course = importlib.util.module_from_spec(spec)
spec.loader.exec_module(make_course)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    make_course.lap_arguments(parser)
    parser.set_defaults(laps=10)
    parser.add_argument("course")
    parser.add_argument("out")
    args = parser.parse_args()
    make_course.check_lap_arguments(parser, args)
    with open(args.course) as f:
        course = json.load(f)
    course = make_course.laid(course, args.laps, args.coin_spawners)
    make_course.write(course, args.out)
    length = sum(p["size"][2] for p in course["road"])
    make_course.report(args.out, course, length)


if __name__ == "__main__":
    sys.exit(main())
