#!/usr/bin/env python3
"""The course generator (scripts/make-course.py) against the shipped course, and its laps.

  python3 tests/make-course/MakeCourseTest.py
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
MAKE = os.path.join(ROOT, "scripts", "make-course.py")
LONG = os.path.join(ROOT, "scripts", "long-course.py")
SHIPPED = os.path.join(ROOT, "assets", "courses", "lakeside.json")
FINISH_KINDS = {"finish_approach", "finish", "end"}


def run(*args):
    return subprocess.run([sys.executable, *args], capture_output=True, text=True, timeout=120)


class MakeCourse(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def out(self, name):
        return os.path.join(self.dir.name, name)

    def test_writes_the_shipped_course_byte_for_byte(self):
        made = run(MAKE, "--out", self.out("lakeside.json"))
        self.assertEqual(made.returncode, 0, made.stderr)
        with open(SHIPPED, "rb") as f:
            shipped = f.read()
        with open(self.out("lakeside.json"), "rb") as f:
            written = f.read()
        self.assertTrue(written == shipped,
                        "scripts/make-course.py no longer writes assets/courses/lakeside.json: "
                        "change the generator, run it, and commit both")

    def test_laps_lay_the_course_end_to_end_with_one_finish(self):
        with open(SHIPPED) as f:
            one = json.load(f)
        made = run(MAKE, "--laps", "3", "--coin-spawners", "7", "--out", self.out("long.json"))
        self.assertEqual(made.returncode, 0, made.stderr)
        with open(self.out("long.json")) as f:
            long = json.load(f)
        self.assertEqual(len(long["road"]), 3 * len(one["road"]))
        self.assertEqual(len(long["sections"]), 3 * len(one["sections"]))
        self.assertEqual([s["name"] for s in long["sections"][:len(one["sections"]) + 1]],
                         [s["name"] + " 1" for s in one["sections"]] + [one["sections"][0]["name"] + " 2"])
        for kind in FINISH_KINDS:
            self.assertEqual(sum(1 for i in long["items"] if i["kind"] == kind),
                             sum(1 for i in one["items"] if i["kind"] == kind), kind)
        spawners = sum(1 for i in long["items"] if i["kind"] == "coin_spawner")
        self.assertEqual(spawners, 3 * sum(1 for i in one["items"] if i["kind"] == "coin_spawner") + 7)
        # Every section a piece or an item names is one of the course's.
        names = {s["name"] for s in long["sections"]}
        self.assertTrue(all(e["section"] in names for e in long["road"] + long["items"] if "section" in e))
        # The laps join: each lap's first piece stands where the lap before ends.
        n = len(one["road"])
        last, first = long["road"][n - 1], long["road"][n]
        self.assertLess(abs(first["position"][2] - last["position"][2]), 2 * last["size"][2])

    def test_long_course_script_lays_a_course_file_the_same_way(self):
        a = run(MAKE, "--laps", "4", "--out", self.out("a.json"))
        b = run(LONG, "--laps", "4", SHIPPED, self.out("b.json"))
        self.assertEqual((a.returncode, b.returncode), (0, 0), a.stderr + b.stderr)
        with open(self.out("a.json")) as fa, open(self.out("b.json")) as fb:
            self.assertEqual(json.load(fa), json.load(fb))

    def test_refuses_bad_arguments_and_writes_nothing(self):
        cases = [
            (["--laps", "0"], "--laps must be at least 1"),
            (["--coin-spawners", "-1"], "--coin-spawners at least 0"),
            (["--laps", "200"], "do not fit the course format's limits"),
        ]
        for args, says in cases:
            with self.subTest(args=args):
                made = run(MAKE, *args, "--out", self.out("bad.json"))
                self.assertNotEqual(made.returncode, 0)
                self.assertIn(says, made.stderr)
                self.assertFalse(os.path.exists(self.out("bad.json")))
        # A long course never lands on the shipped one's file.
        with open(SHIPPED, "rb") as f:
            before = f.read()
        made = run(MAKE, "--laps", "2")
        self.assertNotEqual(made.returncode, 0)
        self.assertIn("give --out", made.stderr)
        with open(SHIPPED, "rb") as f:
            self.assertEqual(f.read(), before)


if __name__ == "__main__":
    unittest.main()
