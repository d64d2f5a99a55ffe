#!/usr/bin/env python3
"""End-to-end tests of the scene-frame tool.

Usage: test_scene_frame.py -- [emulator...] path/to/scene-frame

SCENE_PB2_DIR, when set, is a directory holding scene_pb2 (generated from
the schema); the demo stream is then also read with Google's protobuf
runtime. SCENE_FRAME_TEST_TMP names a scratch directory.
"""
import json
import os
import pty
import re
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

from tool_run import (TOOL, AddressSpaceSweep, ok, run, runs_natively,
                      split_frames, take_tool, tmpdir)

scene_pb2 = None


def dump_json(stream, frac_bits=8):
    lines = ok(["dump", "--json", "--frac-bits", str(frac_bits)], stream).decode().splitlines()
    return [json.loads(line) for line in lines]


class DemoStream(unittest.TestCase):
    def test_demo_piped_into_dump(self):
        demo = run(["demo", "--frames", "5"])
        self.assertEqual(demo.returncode, 0, demo.stderr)
        dump = run(["dump"], demo.stdout)
        self.assertEqual(dump.returncode, 0, dump.stderr)
        # Standard error is not a terminal here: no progress report.
        self.assertEqual(demo.stderr + dump.stderr, b"")
        headers = [l for l in dump.stdout.decode().splitlines() if l.startswith("frame ")]
        offsets = [int(h.split()[5].rstrip(":")) for h in headers]
        frames = split_frames(demo.stdout)
        self.assertEqual(len(headers), 5)
        self.assertEqual(offsets, [sum(len(f) for f in frames[:i]) for i in range(5)])
        self.assertIn("object ", dump.stdout.decode())

    def test_same_seed_same_stream(self):
        a = ok(["demo", "--frames", "20", "--seed", "7"])
        self.assertEqual(a, ok(["demo", "--frames", "20", "--seed", "7"]))
        self.assertNotEqual(a, ok(["demo", "--frames", "20", "--seed", "8"]))
        self.assertEqual(len(split_frames(a)), 20)

    def test_zero_frames_and_zero_objects(self):
        self.assertEqual(ok(["demo", "--frames", "0"]), b"")
        scenes = dump_json(ok(["demo", "--frames", "3", "--objects", "0"]))
        self.assertEqual([s["objects"] for s in scenes], [[], [], []])
        self.assertEqual([s["events"] for s in scenes], [[], [], []])
        self.assertEqual(ok(["dump"], b""), b"")

    def test_scene_content_over_a_run(self):
        scenes = dump_json(ok(["demo", "--frames", "80", "--objects", "10"]))
        self.assertEqual([s["time"] for s in scenes], [40000 * i for i in range(80)])
        objects = [o for s in scenes for o in s["objects"]]
        for part in ("box", "polygon", "velocity", "velocity3d", "position", "label_id",
                     "area", "covariance"):
            self.assertTrue(any(part in o for o in objects), part)
        # 2-D only, 3-D only (sent in `velocity`), and both.
        kinds = {("velocity" in o, "velocity3d" in o) for o in objects}
        self.assertTrue({(True, False), (True, True)} <= kinds, kinds)
        self.assertTrue(all(len(o["polygon"]) >= 3 for o in objects))
        actions = {e["action_name"] for s in scenes for e in s["events"]}
        self.assertEqual(actions, {"delete", "split", "merge"})
        # Objects appear and leave.
        first = {o["id"] for o in scenes[0]["objects"]}
        last = {o["id"] for o in scenes[-1]["objects"]}
        self.assertTrue(last - first and first - last)
        # Every delete names an object of the previous frame that is now gone.
        for before, after in zip(scenes, scenes[1:]):
            ids_before = {o["id"] for o in before["objects"]}
            ids_after = {o["id"] for o in after["objects"]}
            for e in after["events"]:
                if e["action_name"] == "delete":
                    self.assertIn(e["object_id"], ids_before - ids_after)

    def test_switches_and_options_reach_the_frames(self):
        cases = [
            (["--no-boxes"], lambda o: "box" not in o),
            (["--no-polygons"], lambda o: "polygon" not in o),
            (["--no-velocity"], lambda o: "velocity" not in o and "velocity3d" not in o),
            (["--confirmed-only"], lambda o: o["confidence"] in (0, 256)),
        ]
        base = ["demo", "--frames", "30", "--objects", "12"]
        everything = [o for s in dump_json(ok(base)) for o in s["objects"]]
        for extra, holds in cases:
            with self.subTest(extra=extra):
                objects = [o for s in dump_json(ok(base + extra)) for o in s["objects"]]
                self.assertTrue(objects)
                self.assertTrue(all(holds(o) for o in objects))
                self.assertFalse(all(holds(o) for o in everything))
        confirmed = [o for s in dump_json(ok(base + ["--confirmed-only"])) for o in s["objects"]]
        self.assertLess(len(confirmed), len(everything))

    def test_frac_bits_set_the_host_scale(self):
        for bits in (0, 4, 12):
            with self.subTest(frac_bits=bits):
                stream = ok(["demo", "--frames", "3", "--frac-bits", str(bits)])
                scenes = [json.loads(l) for l in
                          ok(["dump", "--json", "--frac-bits", str(bits)], stream).splitlines()]
                objects = [o for s in scenes for o in s["objects"]]
                self.assertTrue(objects)
                # Confirmed objects hold 1.0, which is 2^frac_bits on the host.
                self.assertEqual(max(o["confidence"] for o in objects), 2 ** bits)
                self.assertEqual(max(o["confidence_real"] for o in objects), 1.0)
        # At 20 fractional bits an s16 confidence cannot reach 1.0: the
        # confidence filter lets nothing through.
        stream = ok(["demo", "--frames", "3", "--frac-bits", "20", "--confirmed-only"])
        self.assertEqual([s["objects"] for s in dump_json(stream)], [[], [], []])

    def test_frames_read_by_an_independent_runtime(self):
        if scene_pb2 is None:
            self.skipTest("scene_pb2 or Google's protobuf runtime for Python not available")
        stream = ok(["demo", "--frames", "40", "--options", "real_time=1700000000"])
        frames = split_frames(stream)
        mine = dump_json(stream)
        for frame, scene in zip(frames, mine):
            msg = scene_pb2.Scene()
            msg.ParseFromString(frame[4:])
            self.assertEqual(msg.real_time, 1700000000)
            self.assertEqual(msg.time, scene["time"])
            self.assertEqual([o.id for o in msg.objects], [o["id"] for o in scene["objects"]])
            self.assertEqual([e.action for e in msg.events],
                             [e["action"] for e in scene["events"]])
            for o, h in zip(msg.objects, scene["objects"]):
                self.assertAlmostEqual(o.bounding_box.left, h["box_real"]["x"], places=5)
                self.assertEqual(len(o.polygon.points), len(h["polygon"]))


class JsonRoundTrip(unittest.TestCase):
    CASES = [
        [],
        ["--objects", "20", "--seed", "3"],
        ["--frac-bits", "4", "--options", "real_time=99"],
        ["--frac-bits", "14", "--no-polygons", "--no-velocity"],
        ["--no-boxes", "--confirmed-only", "--seed", "11"],
    ]

    def test_dump_json_then_encode_gives_identical_frames(self):
        for args in self.CASES:
            with self.subTest(args=args):
                bits = args[args.index("--frac-bits") + 1] if "--frac-bits" in args else "8"
                stream = ok(["demo", "--frames", "25"] + args)
                lines = ok(["dump", "--json", "--frac-bits", bits], stream)
                # The host scene knows nothing of real_time or the filter: pass
                # the same option string and switches, and send every object.
                switches = [a for a in args if a.startswith("--no-")]
                if "--options" in args:
                    switches += ["--options", args[args.index("--options") + 1]]
                self.assertEqual(ok(["encode"] + switches, lines), stream)
                bounds = [int(b) for b in ok(["bound"], lines).split()]
                lengths = [len(f) for f in split_frames(stream)]
                self.assertEqual(len(bounds), len(lengths))
                self.assertTrue(all(b >= n for b, n in zip(bounds, lengths)))
                # The exact sizes, for the same switches and option string.
                exact = [int(b) for b in ok(["bound", "--exact"] + switches, lines).split()]
                self.assertEqual(exact, lengths)

    def test_hand_written_scene_with_real_values(self):
        scene = {
            "frac_bits": 4, "time": 7,
            "objects": [{"id": 9, "confidence_real": 1.0, "label_id": 2,
                         "box_real": {"x": 1.5, "y": -2, "width": 3.25, "height": 0.5},
                         "polygon_real": [[0, 0], [1, 0], [0.5, 1]],
                         "covariance": [16, -8]}],
            "events": [{"action": "merge", "object_id": 9, "object_ids": [9, 4]}],
        }
        text = json.dumps(scene).encode()
        back = dump_json(ok(["encode", "--no-velocity"], text), frac_bits=4)
        self.assertEqual(len(back), 1)
        o = back[0]["objects"][0]
        self.assertEqual((o["id"], o["confidence"], o["label_id"]), (9, 16, 2))
        self.assertEqual(o["box"], {"x": 24, "y": -32, "width": 52, "height": 8})
        self.assertEqual(o["polygon"], [[0, 0], [16, 0], [8, 16]])
        self.assertEqual(o["covariance"], [16, -8])
        self.assertEqual(back[0]["events"][0]["object_ids"], [9, 4])
        self.assertEqual(back[0]["events"][0]["action"], 2)
        # 92 + object 240 + box 40 + label 152 + 3 vertices * 48 + 2 elements * 12
        # + event 48 + 2 ids * 4
        self.assertEqual(ok(["bound"], text), b"%d\n" % (92 + 240 + 40 + 152 + 144 + 24 + 56))

    def test_several_scenes_in_one_input(self):
        two = b'{"time": 1}\n{\n  "time": 2\n}\n'
        self.assertEqual([s["time"] for s in dump_json(ok(["encode"], two))], [1, 2])
        self.assertEqual(ok(["bound"], two), b"92\n92\n")

    def test_bad_scenes_are_data_errors(self):
        # (input, message fragment, the valid scenes before the bad one)
        cases = [
            (b"", "no scene"),
            (b"{", "invalid JSON"),
            (b'{"time": 1} [', "scene 1: invalid JSON", b'{"time": 1}'),
            (b"[]", "expected a JSON object"),
            (b'{"objects": [{"idd": 1}]}', "objects[0].idd: unknown field"),
            (b'{"objects": [{"confidence": 40000}]}', "objects[0].confidence: 40000 is outside"),
            (b'{"objects": [{"box": {"x": 1, "y": 2, "width": 3}}]}', "box.height: missing"),
            (b'{"frac_bits": 8, "objects": [{"area_real": 1e7}]}', "area_real: real value"),
            (b'{"frac_bits": 32}', "frac_bits: 32 is outside"),
            (b'{"time": -1}', "time: expected an unsigned integer"),
            (b'{"events": [{"action": "jump"}]}', "unknown action"),
            (b'{"events": [{"num_object_ids": 2, "object_ids": [1]}]}', "does not match"),
            (b'{"objects": [{"id": 3}]}', "object 0 (id 3) has no box"),
            (b'{"objects": [{"id": 3, "box": {"x": 0, "y": 0, "width": 1, "height": 1}}]}',
             "object 0 (id 3) has no polygon"),
        ]
        for text, message, *before in cases:
            # bound --exact refuses what encode refuses, in the same words.
            for args in (["encode"], ["bound", "--exact"]):
                with self.subTest(text=text, args=args):
                    r = run(args, text)
                    self.assertEqual(r.returncode, 1)
                    # Standard output gets the frames of the scenes before the bad one.
                    self.assertEqual(r.stdout, ok(args, before[0]) if before else b"")
                    self.assertIn(message, r.stderr.decode())


def varint(data, pos):
    value, shift = 0, 0
    while True:
        b = data[pos]
        value |= (b & 0x7F) << shift
        pos, shift = pos + 1, shift + 7
        if b < 0x80:
            return value, pos


class WhatTheFormatFixes(unittest.TestCase):
    """What the format fixes but surprises users, as the manual and docs/format.md state it."""

    def real_time(self, options):
        """real_time in the frame of an empty scene, None when absent; False when refused."""
        r = run(["demo", "--frames", "1", "--objects", "0", "--options", options])
        if r.returncode != 0:
            self.assertEqual(r.returncode, 2)
            self.assertIn("invalid option string", r.stderr.decode())
            return False
        body = split_frames(r.stdout)[0][4:]
        self.assertEqual(body[:2], b"\x08\x00")  # time 0, always written
        if len(body) == 2:
            return None
        self.assertEqual(body[2], 0x10)
        value, end = varint(body, 3)
        self.assertEqual(end, len(body))
        return value

    def test_option_string_syntax(self):
        top = 2**64 - 1
        cases = [
            ("real_time=5", 5),
            ("xreal_time=5", 5),                 # the key is found within the token
            ("the_real_time=5", 5),
            ("real_time:5", 5),                  # any one character after the key
            ("real_time=", 0),                   # an empty number is 0
            ("real_time= +7", 7),                # strtoull's space and sign
            ("real_time=-1", top),               # a sign as a full-width conversion gives it
            ("real_time=-18446744073709551615", 1),
            ("real_time=99999999999999999999999", top),  # overflow
            ("real_time;", 0),                   # the bare key only as the last token, with ';'
            (";;real_time=4;;", 4),              # empty tokens are skipped
            ("real_time=1;real_time=2", 2),      # the last token wins
            ("", None),
            ("real_time", False),
            ("real_time;real_time=3", False),
            ("real_time=5 ", False),             # the number must end the token
            ("real_time=0x10", False),
            ("REAL_TIME=5", False),
            ("real_timereal_time=5", False),     # the first occurrence of the key counts
            ("speed=3", False),
        ]
        for options, expected in cases:
            with self.subTest(options=options):
                self.assertEqual(self.real_time(options), expected)

    def test_decoded_scene(self):
        # (what, scene, encode switches, check on the decoded scene)
        box = {"x": 1, "y": 2, "width": 3, "height": 4}
        cases = [
            ("an empty polygon is not sent, even under --polygons",
             {"objects": [{"id": 1, "box": box, "polygon": []}]}, [],
             lambda s: "polygon" not in s["objects"][0]
             and s["objects"][0]["flags"] & 0x40 == 0),
            ("an empty covariance is not sent",
             {"objects": [{"id": 1, "box": box, "polygon": [[0, 0]], "covariance": []}]}, [],
             lambda s: "covariance" not in s["objects"][0]
             and s["objects"][0]["flags"] & 0x100000 == 0),
            ("a decoded event always has the object-id flag",
             {"events": [{"action": "split", "flags": 0}]}, [],
             lambda s: s["events"][0]["flags"] & 0x200 and s["events"][0]["object_id"] == 0),
            ("HAS_TIME is always set",
             {"flags": 0, "time": 0}, [], lambda s: s["flags"] == 1 and s["time"] == 0),
            ("a negative num_object_ids comes back as 0",
             {"events": [{"action": 0, "num_object_ids": -3}]}, [],
             lambda s: s["events"][0]["num_object_ids"] == 0 and "object_ids" not in s["events"][0]),
        ]
        for what, scene, switches, holds in cases:
            with self.subTest(what=what):
                back = dump_json(ok(["encode"] + switches, json.dumps(scene).encode()))
                self.assertTrue(holds(back[0]), back[0])


class BrokenStreams(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.stream = ok(["demo", "--frames", "4"])
        cls.frames = split_frames(cls.stream)
        cls.starts = [sum(len(f) for f in cls.frames[:i]) for i in range(4)]

    def check(self, data, index, message, use_file=False):
        if use_file:
            with tempfile.NamedTemporaryFile(dir=tmpdir()) as f:
                f.write(data)
                f.flush()
                r = run(["dump", "--json", f.name])
        else:
            r = run(["dump", "--json"], data)
        self.assertEqual(r.returncode, 1)
        err = r.stderr.decode()
        self.assertIn("frame %d at byte offset %d: " % (index, self.starts[index]), err)
        self.assertIn(message, err)
        # The frames before the broken one are printed, complete.
        printed = [json.loads(l)["frame"] for l in r.stdout.decode().splitlines()]
        self.assertEqual(printed, list(range(index)))

    def test_truncated(self):
        s, at = self.stream, self.starts
        cases = [
            (s[:at[2] + 2], 2, "truncated length prefix: 2 of 4 bytes present"),
            (s[:at[3] + 4], 3, "only 4 present"),
            (s[:-1], 3, "truncated frame: length prefix announces %d bytes, only %d present"
             % (len(self.frames[3]), len(self.frames[3]) - 1)),
        ]
        for data, index, message in cases:
            for use_file in (False, True):
                with self.subTest(index=index, message=message, file=use_file):
                    self.check(data, index, message, use_file)

    def patched(self, index, prefix=None, body=None):
        frames = list(self.frames)
        f = frames[index]
        frames[index] = (prefix if prefix is not None else f[:4]) + (body if body is not None
                                                                     else f[4:])
        return b"".join(frames)

    def test_corrupted(self):
        n = len(self.frames[1])
        cases = [
            (self.patched(1, prefix=struct.pack(">I", 3)), 1, "below 4"),
            (self.patched(1, prefix=struct.pack(">I", 0)), 1, "below 4"),
            (self.patched(1, prefix=struct.pack(">I", 0x80000004)), 1, "oversized frame"),
            (self.patched(2, prefix=b"\xff\xff\xff\xff"), 2, "oversized frame"),
            # Announces far more than the stream holds: reported, never read past.
            (self.patched(1, prefix=struct.pack(">I", 0x01000000)), 1, "truncated frame"),
            # Above the default cap of 64 MiB: refused from the prefix alone.
            (self.patched(1, prefix=struct.pack(">I", 0x7fffffff)), 1,
             "frame of 2147483647 bytes exceeds --max-frame 67108864"),
            (self.patched(1, prefix=struct.pack(">I", 64 * 2**20 + 1)), 1,
             "exceeds --max-frame 67108864"),
            (self.patched(1, body=b"\xff" * (n - 4)), 1, "does not decode"),
            # A length-delimited field that runs past the end of the message.
            (self.patched(0, body=b"\x1a\x7f" + self.frames[0][6:]), 0, "does not decode"),
        ]
        for data, index, message in cases:
            with self.subTest(index=index, message=message):
                self.check(data, index, message)


class FrameCap(unittest.TestCase):
    """dump --max-frame: the cap, checked on the prefix before the body is read."""

    def test_cap_against_each_frame(self):
        stream = ok(["demo", "--frames", "3", "--seed", "2"])
        frames = split_frames(stream)
        largest = max(len(f) for f in frames)
        big = frames.index(next(f for f in frames if len(f) == largest))
        # (cap, exit status, frames printed, message)
        cases = [
            (largest, 0, 3, ""),
            (largest - 1, 1, big, "frame %d at byte offset %d: frame of %d bytes exceeds "
             "--max-frame %d" % (big, sum(len(f) for f in frames[:big]), largest, largest - 1)),
            (4, 1, 0, "exceeds --max-frame 4"),
        ]
        for cap, status, printed, message in cases:
            for mode in ([], ["--json"]):
                with self.subTest(cap=cap, mode=mode):
                    r = run(["dump", "--max-frame", str(cap)] + mode, stream)
                    self.assertEqual(r.returncode, status, r.stderr)
                    self.assertIn(message, r.stderr.decode())
                    whole = ok(["dump"] + mode, b"".join(frames[:printed]))
                    self.assertEqual(r.stdout, whole)

    def test_refused_before_the_rest_arrives(self):
        # The writer keeps the pipe open after a prefix above the cap: the
        # tool must not wait for the body it announces.
        for cap, announced in ((None, 64 * 2**20 + 1), ("1000", 1001)):
            with self.subTest(cap=cap):
                args = ["dump"] + (["--max-frame", cap] if cap else [])
                p = subprocess.Popen(TOOL + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
                try:
                    p.stdin.write(struct.pack(">I", announced) + b"\x08")
                    p.stdin.flush()
                    status = p.wait(timeout=60)
                finally:
                    p.kill()
                    p.stdin.close()
                    err = p.stderr.read().decode()
                    p.stdout.close()
                    p.stderr.close()
                self.assertEqual(status, 1, err)
                self.assertIn("frame 0 at byte offset 0: frame of %d bytes exceeds" % announced,
                              err)

    def test_cap_values(self):
        self.assertRegex(run(["dump", "--help"]).stdout.decode(), r"--max-frame UINT.*=67108864\n")
        for value in ("3", "2147483652", "-1", "lots"):
            with self.subTest(value=value):
                r = run(["dump", "--max-frame", value], b"")
                self.assertEqual(r.returncode, 2)
                self.assertIn("--max-frame", r.stderr.decode())
        self.assertEqual(ok(["dump", "--max-frame", "2147483651"], b""), b"")


class SpecialOutputs(unittest.TestCase):
    """-o onto what is not a regular file, through symbolic links, over a file's mode."""

    ARGS = ["demo", "--frames", "3", "--seed", "4"]

    @classmethod
    def setUpClass(cls):
        cls.frames = ok(cls.ARGS)

    def scratch(self):
        d = tempfile.TemporaryDirectory(dir=tmpdir())
        self.addCleanup(d.cleanup)
        return d.name

    def reader(self, target, connect):
        """Collects what a thread reads from `target`, a FIFO path or a listening socket."""
        got = {}

        def read():
            if connect:
                conn, _ = target.accept()
                f = conn.makefile("rb")
            else:
                f = open(target, "rb")
            with f:
                got["data"] = f.read()
            if connect:
                conn.close()
        t = threading.Thread(target=read, daemon=True)
        t.start()
        return t, got

    def test_in_place(self):
        """A FIFO, a socket and device nodes are written where they are and stay what they are."""
        rows = [
            # (kind, exit status, message)
            ("fifo", 0, ""),
            ("socket", 0, ""),
            ("null device", 0, ""),
            ("full device", 1, "cannot write"),
        ]
        for kind, status, message in rows:
            with self.subTest(kind=kind):
                d = self.scratch()
                path = os.path.join(d, "out")
                reader = sock = None
                if kind == "fifo":
                    os.mkfifo(path)
                    reader = self.reader(path, False)
                    is_kind = stat.S_ISFIFO
                elif kind == "socket":
                    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                    self.addCleanup(sock.close)
                    sock.bind(path)
                    sock.listen(1)
                    reader = self.reader(sock, True)
                    is_kind = stat.S_ISSOCK
                else:
                    if os.geteuid() != 0:
                        self.skipTest("device nodes need root")
                    minor = 3 if kind == "null device" else 7
                    try:
                        os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, minor))
                    except PermissionError:
                        self.skipTest("no device nodes in this container")
                    is_kind = stat.S_ISCHR
                r = run(self.ARGS + ["-o", path])
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn(message, r.stderr.decode())
                if reader is not None:
                    reader[0].join(60)
                    self.assertEqual(reader[1].get("data"), self.frames)
                self.assertTrue(is_kind(os.lstat(path).st_mode), kind)
                self.assertEqual(sorted(os.listdir(d)), ["out"])

    def test_links_and_modes(self):
        """The frames reach a link's target through a temporary file beside it; links stay."""
        bad = b'{"time": 1}\n{"objects": [{"confidence": 40000}]}\n'
        good = b'{"time": 1}\n{"time": 2}\n'
        # (links from out -> ..., target exists with this mode, input, status)
        rows = [
            (["sub/target"], 0o640, good, 0),
            (["sub/target"], None, good, 0),          # a dangling link: the target is made
            (["link2", "sub/target"], 0o600, good, 0),  # a chain, relative to each link
            (["sub/target"], 0o640, bad, 1),
            ([], 0o751, good, 0),                     # no link: the mode is kept
            ([], 0o604, bad, 1),
        ]
        old = b"old contents"
        for links, mode, scenes, status in rows:
            with self.subTest(links=links, mode=mode, status=status):
                d = self.scratch()
                os.mkdir(os.path.join(d, "sub"))
                out = os.path.join(d, "out")
                target = os.path.join(d, links[-1]) if links else out
                here = out
                for hop in links:
                    # Each link names the next hop relative to its own directory.
                    os.symlink(os.path.relpath(os.path.join(d, hop), os.path.dirname(here)), here)
                    here = os.path.join(d, hop)
                if mode is not None:
                    with open(target, "wb") as f:
                        f.write(old)
                    os.chmod(target, mode)
                r = run(["encode", "-o", out], scenes)
                self.assertEqual(r.returncode, status, r.stderr)
                for hop in ([out] if links else []) + [os.path.join(d, h) for h in links[:-1]]:
                    self.assertTrue(os.path.islink(hop), hop)
                if status == 0:
                    with open(target, "rb") as f:
                        self.assertEqual(f.read(), ok(["encode"], scenes))
                    want = mode if mode is not None else 0o666 & ~current_umask()
                    self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), want)
                elif mode is not None:
                    with open(target, "rb") as f:
                        self.assertEqual(f.read(), old)
                else:
                    self.assertFalse(os.path.exists(target))
                for sub in (d, os.path.join(d, "sub")):
                    self.assertEqual([n for n in os.listdir(sub) if n.startswith(".")], [])

    def test_link_loop(self):
        d = self.scratch()
        a, b = os.path.join(d, "a"), os.path.join(d, "b")
        os.symlink("b", a)
        os.symlink("a", b)
        r = run(["encode", "-o", a], b'{"time": 1}')
        self.assertEqual(r.returncode, 2)
        self.assertIn("cannot open '%s'" % a, r.stderr.decode())
        self.assertTrue(os.path.islink(a) and os.path.islink(b))


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


class MemoryPressure(AddressSpaceSweep, unittest.TestCase):
    """dump under an address-space limit: a scene is printed whole or not at all.

    The limit at which the dump just succeeds is searched for, and the runs
    below it fail at every stage of reading, decoding and printing: each one
    must end with status 1 and "out of memory", never with a signal, never
    with a frame reported as malformed, and with only whole frames printed.
    """

    STEP = 64 * 1024

    def setUp(self):
        if not runs_natively():
            self.skipTest("an address-space limit needs the tool run natively, uninstrumented")
        d = tempfile.TemporaryDirectory(dir=tmpdir())
        self.addCleanup(d.cleanup)
        self.path = os.path.join(d.name, "stream.bin")
        # A small frame, then one of 20000 objects (about 3 MB).
        small = ok(["demo", "--frames", "1", "--objects", "3"])
        large = ok(["demo", "--frames", "1", "--objects", "20000"])
        with open(self.path, "wb") as f:
            f.write(small + large)

    def test_out_of_memory_is_reported_as_such(self):
        # Below what the tool needs to start at all, the loader or the C++
        # runtime fail before it runs: the sweep stays above that.
        floor = self.lowest(["dump", "--max-frame", "4096"], hi=1 << 31) + 8 * self.STEP
        for mode in ([], ["--json"]):
            args = ["dump"] + mode + [self.path]
            whole = ok(args)
            first = whole[:whole.index(b"\n" if mode else b"\nframe 1 ") + 1]
            top = self.lowest(args)
            self.assertGreater(top, floor)
            partial = 0
            # Every step near the top, where the scene's records run out;
            # coarser below, where reading the frame already fails.
            limit = top - self.STEP
            while limit > floor:
                with self.subTest(mode=mode, limit=limit):
                    status, out, err = self.limited(limit, args)
                    self.assertEqual(status, 1, err)
                    self.assertIn("out of memory", err)
                    self.assertNotIn("does not decode", err)
                    self.assertIn(out, (b"", first))
                    if re.search(r"frame 1 at byte offset \d+: out of memory: .*\d+ of 20000 "
                                 r"objects", err):
                        partial += 1
                limit -= self.STEP if limit > top - 32 * self.STEP else 8 * self.STEP
            # Some of the runs got a scene with objects left out.
            self.assertGreater(partial, 0, mode)


class CommandLine(unittest.TestCase):
    def test_help_for_every_subcommand(self):
        for sub in ([], ["demo"], ["dump"], ["encode"], ["bound"], ["view"]):
            with self.subTest(sub=sub):
                r = run(sub + ["--help"])
                self.assertEqual(r.returncode, 0)
                self.assertIn(b"Usage", r.stdout)
        self.assertIn(b"--frac-bits", run(["demo", "--help"]).stdout)
        self.assertIn(b"--json", run(["dump", "--help"]).stdout)

    def test_help_shows_the_real_defaults_and_matches_the_manual(self):
        demo = run(["demo", "--help"]).stdout.decode()
        self.assertNotIn("{false}", demo)
        self.assertRegex(demo, r"--boxes,--no-boxes +Send every object's bounding box.*default: on")
        self.assertRegex(demo, r"--frames UINT=10 ")
        manual = os.environ.get("SCENE_FRAME_MAN")
        if not manual:
            self.skipTest("SCENE_FRAME_MAN not set")
        with open(manual) as f:
            text = f.read().replace("\\", "")
        for sub in ([], ["demo"], ["dump"], ["encode"], ["bound"], ["view"]):
            for option in re.findall(r"--[a-z][a-z-]+", run(sub + ["--help"]).stdout.decode()):
                with self.subTest(sub=sub, option=option):
                    self.assertIn(option, text)

    def test_usage_errors(self):
        cases = [
            ([], "subcommand"),
            (["frobnicate"], ""),
            (["demo", "--frames", "many"], "--frames"),
            (["demo", "--frac-bits", "32"], "--frac-bits"),
            (["dump", "--frac-bits", "-1"], "--frac-bits"),
            (["dump", "--bogus"], "--bogus"),
            (["demo", "--options", "real_time=5x"], "invalid option string"),
            (["encode", "--options", "speed=3"], "invalid option string"),
            (["dump", "/nonexistent/stream"], "cannot open"),
            (["bound", "/nonexistent/scene.json"], "cannot open"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = run(args)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                self.assertIn(message, r.stderr.decode())

    def test_output_file_and_valid_options(self):
        with tempfile.TemporaryDirectory(dir=tmpdir()) as d:
            path = os.path.join(d, "frames.bin")
            args = ["demo", "--frames", "3", "--options", ";real_time=5;"]
            self.assertEqual(ok(args + ["-o", path]), b"")
            with open(path, "rb") as f:
                self.assertEqual(f.read(), ok(args))

    def test_progress_only_on_a_terminal(self):
        master, slave = pty.openpty()
        try:
            r = subprocess.run(TOOL + ["demo", "--frames", "50"], stdout=subprocess.PIPE,
                               stderr=slave, timeout=120)
            os.close(slave)
            slave = None
            seen = b""
            try:
                while True:
                    chunk = os.read(master, 4096)
                    if not chunk:
                        break
                    seen += chunk
            except OSError:
                pass
        finally:
            os.close(master)
            if slave is not None:
                os.close(slave)
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"scene-frame demo:", seen)
        self.assertIn(b"of 50 frames", seen)
        # Progress never reaches the data.
        self.assertEqual(r.stdout, ok(["demo", "--frames", "50"]))

    def test_frames_never_go_to_a_terminal(self):
        master, slave = pty.openpty()
        try:
            r = subprocess.run(TOOL + ["demo", "--frames", "1"], stdout=slave,
                               stderr=subprocess.PIPE, timeout=120)
        finally:
            os.close(slave)
            os.close(master)
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"terminal", r.stderr)


class Edges(unittest.TestCase):
    """What a careful user expects at the edges, one row per case.

    Row: (arguments, standard input, standard output, exit status, message
    fragment, the file checked afterwards, what it must then be). {d} is a
    scratch directory holding in.jsonl (two scenes), bad.jsonl (scene 1 has
    a field out of range), syntax.jsonl (scene 1 is broken on line 3),
    frames.bin, a directory sub/ and, where the row asks for it, an old
    out.bin. Standard input is bytes, "tty" or a file name in {d}; standard
    output "pipe", "full" (/dev/full) or "tty". Afterwards: None (absent),
    "old" (unchanged), "in" (in.jsonl unchanged), or the expected bytes.
    """

    SCENES = b'{"time": 1}\n{"time": 2, "objects": []}\n'
    BAD = b'{"time": 1}\n  {"objects": [{"confidence": 40000}]}\n{"time": 3}\n'
    SYNTAX = b'{"time": 1}\n{\n  "time": 2,,\n}\n'
    OLD = b"old contents"

    def rows(self):
        frames = ok(["encode"], self.SCENES)
        first = ok(["encode"], b'{"time": 1}')
        (first_length,) = struct.unpack(">I", self.frames[:4])
        broken = (self.frames[:first_length] + b"\x00\x00\x00\x06\xff\xff" +
                  self.frames[first_length:])
        usage, data = 2, 1
        return [
            # unknown names, usage errors
            (["frobnicate"], b"", "pipe", usage, "unknown subcommand 'frobnicate'", None, None),
            (["--bogus"], b"", "pipe", usage, "unknown option '--bogus'", None, None),
            (["dump", "--bogus"], b"", "pipe", usage, "unknown option '--bogus'", None, None),
            (["dump", "a", "b"], b"", "pipe", usage, "unexpected argument 'b'", None, None),
            (["--version"], b"", "pipe", 0, "libscene_proto 1.2.0 (linked)", None, None),
            (["demo", "--help"], b"", "pipe", 0, "(default: on)", None, None),
            # every output failure, help and version included
            (["--help"], b"", "full", data, "cannot write standard output", None, None),
            (["--version"], b"", "full", data, "cannot write standard output", None, None),
            (["encode", "--help"], b"", "full", data, "cannot write standard output", None, None),
            (["demo"], b"", "full", data, "cannot write standard output", None, None),
            (["dump", "{d}/frames.bin"], b"", "full", data, "cannot write standard output",
             None, None),
            (["bound", "{d}/in.jsonl"], b"", "full", data, "cannot write standard output",
             None, None),
            # the output is the input
            (["encode", "-o", "{d}/in.jsonl", "{d}/in.jsonl"], b"", "pipe", usage,
             "is the input", "in.jsonl", "in"),
            (["encode", "-o", "{d}/in.jsonl"], "in.jsonl", "pipe", usage, "is the input",
             "in.jsonl", "in"),
            # -o: written whole or not at all
            (["encode", "-o", "{d}/out.bin", "{d}/in.jsonl"], b"", "pipe", 0, "", "out.bin",
             frames),
            (["encode", "-o", "{d}/out.bin", "{d}/bad.jsonl"], b"", "pipe", data,
             "scene 1 (line 2, column 3): objects[0].confidence: 40000 is outside",
             "out.bin", None),
            (["encode", "-o", "{d}/out.bin", "{d}/bad.jsonl"], b"", "pipe", data,
             "objects[0].confidence", "out.bin", "old"),
            (["encode", "-o", "{d}/out.bin", "{d}/syntax.jsonl"], b"", "pipe", data,
             "scene 1: invalid JSON at line 3, column 13", "out.bin", "old"),
            (["demo", "-o", "{d}/out.bin", "--options", "x=1"], b"", "pipe", usage,
             "invalid option string", "out.bin", "old"),
            (["encode", "-o", "{d}/sub", "{d}/in.jsonl"], b"", "pipe", usage, "Is a directory",
             None, None),
            (["encode", "-o", "{d}/missing/out.bin", "{d}/in.jsonl"], b"", "pipe", usage,
             "cannot open '{d}/missing/out.bin'", None, None),
            # standard output: every frame before the first bad scene, then the error
            (["encode", "{d}/bad.jsonl"], b"", "pipe", data, "scene 1 (line 2, column 3)",
             "-", first),
            (["encode", "{d}/syntax.jsonl"], b"", "pipe", data, "scene 1: invalid JSON", "-",
             first),
            # inputs that are not files, terminals
            (["dump", "{d}/sub"], b"", "pipe", usage, "cannot read '{d}/sub': Is a directory",
             None, None),
            (["encode", "{d}/sub"], b"", "pipe", usage, "Is a directory", None, None),
            (["bound", "{d}/sub"], b"", "pipe", usage, "Is a directory", None, None),
            (["dump"], "tty", "pipe", usage, "refusing to read from a terminal", None, None),
            (["encode"], "tty", "pipe", usage, "refusing to read from a terminal", None, None),
            (["encode", "{d}/in.jsonl"], b"", "tty", usage, "terminal", None, None),
            # view: a page or nothing; frame 1 of `broken` does not decode
            (["view"], b"", "pipe", 0, '"frames":[]}', None, None),
            (["view", "-o", "{d}/out.bin"], broken, "pipe", data,
             "frame 1 at byte offset %d: does not decode" % first_length, "out.bin", None),
            (["view", "-o", "{d}/out.bin"], broken, "pipe", data, "does not decode", "out.bin",
             "old"),
            (["view"], broken, "pipe", data, "frame 1 at byte offset", "-", b""),
            (["view", "-o", "{d}/frames.bin", "{d}/frames.bin"], b"", "pipe", usage,
             "is the input", "frames.bin", self.frames),
            (["view", "-o", "{d}/frames.bin"], "frames.bin", "pipe", usage, "is the input",
             "frames.bin", self.frames),
            (["view", "{d}/frames.bin"], b"", "full", data, "cannot write standard output",
             None, None),
            (["view", "{d}/sub"], b"", "pipe", usage, "Is a directory", None, None),
            (["view"], "tty", "pipe", usage, "refusing to read from a terminal", None, None),
            (["view", "{d}/frames.bin"], b"", "tty", usage, "terminal", None, None),
        ]

    def test_edges(self):
        self.frames = ok(["demo", "--frames", "2"])
        for args, stdin, stdout, status, fragment, checked, after in self.rows():
            with self.subTest(args=args, stdin=stdin if isinstance(stdin, str) else None,
                              stdout=stdout, old=after == "old"):
                with tempfile.TemporaryDirectory(
                        dir=tmpdir()) as d:
                    self.check_row(d, args, stdin, stdout, status, fragment, checked, after)

    def check_row(self, d, args, stdin, stdout, status, fragment, checked, after):
        for name, data in (("in.jsonl", self.SCENES), ("bad.jsonl", self.BAD),
                           ("syntax.jsonl", self.SYNTAX),
                           ("frames.bin", self.frames)):
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)
        os.mkdir(os.path.join(d, "sub"))
        if after == "old":
            with open(os.path.join(d, "out.bin"), "wb") as f:
                f.write(self.OLD)
        argv = [a.replace("{d}", d) for a in args]
        opened = []
        try:
            if stdin == "tty" or stdout == "tty":
                master, slave = pty.openpty()
                opened += [master, slave]
            stdin_file = (slave if stdin == "tty" else
                          open(os.path.join(d, stdin), "rb") if isinstance(stdin, str) else
                          None)
            if hasattr(stdin_file, "close"):
                opened.append(stdin_file)
            stdout_file = (slave if stdout == "tty" else
                           open("/dev/full", "wb") if stdout == "full" else subprocess.PIPE)
            if hasattr(stdout_file, "close"):
                opened.append(stdout_file)
            r = subprocess.run(TOOL + argv, stdin=stdin_file, stdout=stdout_file,
                               stderr=subprocess.PIPE, timeout=120,
                               input=stdin if isinstance(stdin, bytes) else None)
        finally:
            for f in opened:
                f.close() if hasattr(f, "close") else os.close(f)
        err = r.stderr.decode()
        self.assertNotIn("Sanitizer", err)
        self.assertEqual(r.returncode, status, err)
        shown = err + (r.stdout.decode(errors="replace") if r.stdout else "")
        self.assertIn(fragment.replace("{d}", d), shown)
        if checked == "-":
            self.assertEqual(r.stdout, after)
        elif checked is not None:
            path = os.path.join(d, checked)
            if after is None:
                self.assertFalse(os.path.exists(path))
            else:
                expected = {"old": self.OLD, "in": self.SCENES}.get(after, after)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), expected)
        # No temporary file is left behind.
        self.assertEqual([n for n in os.listdir(d) if n.startswith(".")], [])


if __name__ == "__main__":
    take_tool(__doc__)
    if os.environ.get("SCENE_PB2_DIR"):
        sys.path.insert(0, os.environ["SCENE_PB2_DIR"])
        try:
            import scene_pb2
        except ImportError as e:
            print("no protobuf cross-check: %s" % e, file=sys.stderr)
    unittest.main(verbosity=2)
