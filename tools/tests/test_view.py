#!/usr/bin/env python3
"""End-to-end tests of `scene-frame view`: what the tool writes, and the page
it writes working in a real browser (headless Chromium driven over its
DevTools pipe, with nothing but the standard library).

Usage: test_view.py [--browser] -- [emulator...] path/to/scene-frame

Without --browser the tool's side runs; with it, the page in the browser.
CHROMIUM names the browser (default: chromium, else chromium-browser, on
PATH); when there is none the browser tests say so and exit with status 77
(skipped). SCENE_FRAME_TEST_TMP names a scratch directory.

  test_view.py --measure -- path/to/scene-frame
prints the conversion rate, the page's bytes per frame and its load time in
the browser for a 10,000-frame demo stream (no test).
"""
import json
import os
import queue
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import tool_run
from tool_run import (AddressSpaceSweep, ok, run, runs_natively, split_frames, take_tool,
                      tmpdir)

CHROMIUM = None
SKIP = 77


DATA = re.compile(rb'<script type="application/json" id="scene-data">(.*?)</script>', re.S)


def page_data(page):
    """The frames' data the page holds."""
    found = DATA.search(page)
    assert found, "no frame data in the page"
    return json.loads(found.group(1))


def dump_lines(stream, *args):
    return ok(["dump", "--json"] + list(args), stream).decode().splitlines()


# ------------------------------------------------------------------ tool


class Page(unittest.TestCase):
    def test_self_contained(self):
        page = ok(["view"], ok(["demo", "--frames", "3"]))
        self.assertTrue(page.startswith(b"<!DOCTYPE html>"))
        # Nothing that would load a resource: no links, sources, imports or URLs.
        for pattern in (rb"\bsrc\s*=", rb"\bhref\s*=", rb"url\(", rb"@import", rb"https?:",
                        rb"\bfetch\(", rb"XMLHttpRequest", rb"\bimport\("):
            with self.subTest(pattern=pattern):
                self.assertIsNone(re.search(pattern, page))
        self.assertIn(b"default-src 'none'", page)

    def test_frames_are_the_host_values_dump_prints(self):
        stream = ok(["demo", "--frames", "6", "--options", "real_time=1700000000"])
        data = page_data(ok(["view"], stream))
        scenes = [json.loads(l) for l in dump_lines(stream)]
        self.assertEqual(data["frac_bits"], 8)
        self.assertEqual(data["files"], ["standard input"])
        self.assertEqual(len(data["frames"]), 6)
        for record, scene in zip(data["frames"], scenes):
            n, file, index, offset, length, flags, t, real_time, objects = record[:9]
            self.assertEqual((n, file), (scene["frame"], 0))
            self.assertEqual((index, offset, length, flags, t),
                             (scene["frame"], scene["offset"], scene["length"], scene["flags"],
                              scene["time"]))
            self.assertEqual(real_time, 1700000000)
            self.assertEqual(objects, len(scene["objects"]))
            # The first object's id, flags, confidence and box.
            o = scene["objects"][0]
            self.assertEqual(record[9:16], [o["id"], o["flags"], o["confidence"], o["box"]["x"],
                                            o["box"]["y"], o["box"]["width"],
                                            o["box"]["height"]])
        # Without the option the page says so.
        self.assertIsNone(page_data(ok(["view"], ok(["demo", "--frames", "1"])))["frames"][0][7])

    def test_page_is_compact(self):
        stream = ok(["demo", "--frames", "200"])
        page = ok(["view"], stream)
        text = DATA.search(page).group(1)
        frames = text[text.index(b'"frames":'):]
        # One line of integers without spaces, smaller than the frames themselves.
        self.assertIsNone(re.search(rb"[^-0-9,\[\]null{}\"frames:]", frames), frames[:200])
        self.assertLess(len(text), len(stream))

    def test_part_of_the_stream(self):
        stream = ok(["demo", "--frames", "30"])
        frames = split_frames(stream)
        offsets = [sum(len(f) for f in frames[:i]) for i in range(len(frames))]
        cases = [
            ([], list(range(30))),
            (["--every", "4"], list(range(0, 30, 4))),
            (["--frames", "5..20", "--every", "3"], [5, 8, 11, 14, 17, 20]),
            (["--frames", "25.."], [25, 26, 27, 28, 29]),
            (["--frames", "..2"], [0, 1, 2]),
            (["--frames", "7"], [7]),
            (["--frames", "40..50"], []),
        ]
        for args, taken in cases:
            with self.subTest(args=args):
                records = page_data(ok(["view"] + args, stream))["frames"]
                self.assertEqual([r[0] for r in records], taken)
                self.assertEqual([r[3] for r in records], [offsets[i] for i in taken])

    def test_several_inputs_are_one_stream(self):
        with tempfile.TemporaryDirectory(dir=tmpdir()) as d:
            a, b = os.path.join(d, "a.bin"), os.path.join(d, "b.bin")
            with open(a, "wb") as f:
                f.write(ok(["demo", "--frames", "3"]))
            with open(b, "wb") as f:
                f.write(ok(["demo", "--frames", "2", "--seed", "5"]))
            data = page_data(ok(["view", a, b, "--frames", "1..3"]))
            self.assertEqual(data["files"], ["'%s'" % a, "'%s'" % b])
            # (n over both, file, index within the file)
            self.assertEqual([tuple(r[:3]) for r in data["frames"]],
                             [(1, 0, 1), (2, 0, 2), (3, 1, 0)])
            # An error names the input it is in.
            with open(b, "ab") as f:
                f.write(b"\x00\x00\x00")
            r = run(["view", a, b])
            self.assertEqual(r.returncode, 1)
            self.assertIn("'%s': frame 2 at byte offset" % b, r.stderr.decode())
            self.assertEqual(r.stdout, b"")

    def test_broken_streams_give_dump_errors_and_no_page(self):
        stream = ok(["demo", "--frames", "4"])
        frames = split_frames(stream)
        bad_body = frames[0] + b"\x00\x00\x00\x06\xff\xff" + b"".join(frames[1:])
        cases = [
            ([], stream[:-1]),
            ([], stream[:len(frames[0]) + 2]),
            ([], bad_body),
            ([], frames[0] + struct.pack(">I", 3) + b"".join(frames[1:])),
            (["--max-frame", str(len(frames[2]) - 1)], stream),
        ]
        for args, data in cases:
            with self.subTest(args=args, length=len(data)):
                view = run(["view"] + args, data)
                dump = run(["dump", "--json"] + args, data)
                self.assertEqual(view.returncode, 1)
                self.assertEqual(dump.returncode, 1)
                self.assertEqual(view.stderr, dump.stderr)
                self.assertEqual(view.stdout, b"")

    def test_too_many_frames_are_refused_with_a_way_out(self):
        stream = ok(["demo", "--frames", "50001", "--objects", "0"])
        r = run(["view"], stream)
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stdout, b"")
        self.assertIn("more than 50000 frames", r.stderr.decode())
        self.assertIn("--every N or --frames A..B", r.stderr.decode())
        self.assertEqual(len(page_data(ok(["view", "--every", "2"], stream))["frames"]), 25001)
        self.assertEqual(len(page_data(ok(["view", "--frames", "1.."], stream))["frames"]),
                         50000)

    def test_usage_errors(self):
        cases = [
            (["view", "--frames", "9..3"], "--frames 9..3"),
            (["view", "--frames", "a..b"], "expected A..B"),
            (["view", "--frames", ""], "expected A..B"),
            (["view", "--every", "0"], "--every"),
            (["view", "--max-frame", "3"], "--max-frame"),
            (["view", "--frac-bits", "32"], "--frac-bits"),
            (["view", "/nonexistent/stream"], "cannot open"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = run(args)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                self.assertIn(message, r.stderr.decode())

    def test_no_page_over_an_input(self):
        with tempfile.TemporaryDirectory(dir=tmpdir()) as d:
            a, b = os.path.join(d, "a.bin"), os.path.join(d, "b.bin")
            stream = ok(["demo", "--frames", "2"])
            for p in (a, b):
                with open(p, "wb") as f:
                    f.write(stream)
            r = run(["view", a, b, "-o", b])
            self.assertEqual(r.returncode, 2)
            self.assertIn("is the input '%s'" % b, r.stderr.decode())
            with open(b, "rb") as f:
                self.assertEqual(f.read(), stream)


class MemoryPressure(AddressSpaceSweep, unittest.TestCase):
    """view under an address-space limit: the whole page or none of it.

    Below the limit at which a stream with one large frame just converts,
    every run ends with status 1 and "out of memory", never with a signal
    or a frame reported as malformed, and writes nothing.
    """

    STEP = 256 * 1024

    def test_out_of_memory_leaves_no_page(self):
        if not runs_natively():
            self.skipTest("an address-space limit needs the tool run natively, uninstrumented")
        with tempfile.TemporaryDirectory(dir=tmpdir()) as d:
            path = os.path.join(d, "stream.bin")
            with open(path, "wb") as f:
                f.write(ok(["demo", "--frames", "40", "--objects", "20"]) +
                        ok(["demo", "--frames", "1", "--objects", "20000"]))
            empty = os.path.join(d, "empty.bin")
            open(empty, "wb").close()
            # Below what the tool needs to start at all, the loader or the C++
            # runtime fail before it runs: the sweep stays above that.
            floor = self.lowest(["view", empty], hi=1 << 31) + 8 * self.STEP
            top = self.lowest(["view", path])
            self.assertGreater(top, floor)
            limit = top - self.STEP
            runs = 0
            while limit > floor:
                with self.subTest(limit=limit):
                    status, out, err = self.limited(limit, ["view", path])
                    self.assertEqual(status, 1, err)
                    self.assertIn("out of memory", err)
                    self.assertNotIn("does not decode", err)
                    self.assertEqual(out, b"")
                    runs += 1
                limit -= self.STEP if limit > top - 16 * self.STEP else 8 * self.STEP
            self.assertGreater(runs, 8)


# --------------------------------------------------------------- browser


def find_chromium():
    named = os.environ.get("CHROMIUM")
    if named:
        return shutil.which(named) or (named if os.access(named, os.X_OK) else None)
    return shutil.which("chromium") or shutil.which("chromium-browser")


class Chromium:
    """Headless Chromium over --remote-debugging-pipe: commands go in on its
    descriptor 3, replies and events come out of its descriptor 4, each a
    JSON message ended by a NUL byte."""

    def __init__(self, exe):
        self.profile = tempfile.mkdtemp(dir=tmpdir())
        self.log = tempfile.TemporaryFile(dir=tmpdir())
        args = [exe, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--user-data-dir=" + self.profile,
                "--remote-debugging-pipe", "--window-size=1280,800", "about:blank"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium does not start as root without it
        in_read, self.in_write = os.pipe()
        self.out_read, out_write = os.pipe()
        # The shell puts the pipes on descriptors 3 and 4.
        self.proc = subprocess.Popen(
            ["/bin/sh", "-c", 'exec "$0" "$@" 3<&%d 4>&%d' % (in_read, out_write)] + args,
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
            pass_fds=(in_read, out_write))
        os.close(in_read)
        os.close(out_write)
        self.messages = queue.Queue()
        self.events = []
        self.opened = set()  # the pages asked for, without their queries
        self.next_id = 0
        threading.Thread(target=self._read, daemon=True).start()
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget",
                                 {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Log", "Network"):
            self.call(domain + ".enable", session=True)

    def _read(self):
        pending = b""
        while True:
            chunk = os.read(self.out_read, 65536)
            if not chunk:
                self.messages.put(None)
                return
            pending += chunk
            *whole, pending = pending.split(b"\0")
            for m in whole:
                self.messages.put(json.loads(m))

    def _wait(self, done, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no answer from the browser in %ds" % timeout)
            try:
                m = self.messages.get(timeout=left)
            except queue.Empty:
                continue
            if m is None:
                raise AssertionError("the browser went away:\n" + self.stderr())
            if "method" in m:
                self.events.append(m)
            if done(m):
                return m

    def call(self, method, params=None, session=False):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = self.session
        os.write(self.in_write, json.dumps(message).encode() + b"\0")
        reply = self._wait(lambda m: m.get("id") == message["id"])
        if "error" in reply:
            raise AssertionError("%s: %s" % (method, reply["error"]))
        return reply["result"]

    def open(self, url):
        self.opened.add(url.split("?")[0])
        seen = len(self.events)
        self.call("Page.navigate", {"url": url}, session=True)
        if not any(e["method"] == "Page.loadEventFired" for e in self.events[seen:]):
            self._wait(lambda m: m.get("method") == "Page.loadEventFired")
        self.until("document.getElementById('status').dataset.ready === '1'")

    def js(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True}, session=True)
        if "exceptionDetails" in result:
            raise AssertionError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def until(self, expression, timeout=30):
        deadline = time.monotonic() + timeout
        while not self.js(expression):
            if time.monotonic() > deadline:
                raise AssertionError("never true: " + expression)
            time.sleep(0.02)

    def key(self, key, code, keycode):
        for kind in ("keyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent",
                      {"type": kind, "key": key, "code": code, "windowsVirtualKeyCode": keycode,
                       "text": " " if key == " " and kind == "keyDown" else ""}, session=True)

    def mouse(self, kind, x, y, **extra):
        params = {"type": kind, "x": x, "y": y, "button": "left" if kind != "mouseMoved" else
                  "none", "clickCount": 1}
        params.update(extra)
        self.call("Input.dispatchMouseEvent", params, session=True)

    def click(self, x, y):
        self.mouse("mouseMoved", x, y)
        self.mouse("mousePressed", x, y)
        self.mouse("mouseReleased", x, y)

    def centre(self, selector):
        return self.js("(() => { const r = document.querySelector(%s).getBoundingClientRect(); "
                       "return [r.left + r.width / 2, r.top + r.height / 2]; })()"
                       % json.dumps(selector))

    def problems(self):
        """Console errors, uncaught exceptions and error log entries so far."""
        out = []
        for e in self.events:
            p = e.get("params", {})
            if e["method"] == "Runtime.exceptionThrown":
                out.append(p["exceptionDetails"].get("text", "exception"))
            elif e["method"] == "Runtime.consoleAPICalled" and p.get("type") in ("error",
                                                                                 "assert"):
                out.append(" ".join(str(a.get("value", a.get("description")))
                                    for a in p.get("args", [])))
            elif e["method"] == "Log.entryAdded" and p["entry"]["level"] == "error":
                out.append(p["entry"]["text"])
        return out

    def requests(self):
        return [e["params"]["request"]["url"] for e in self.events
                if e["method"] == "Network.requestWillBeSent"]

    def stderr(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")[-4000:]

    def close(self):
        try:
            self.call("Browser.close")
        except AssertionError:
            pass
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self.in_write)
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


def write_page(directory, name, stream, *args):
    path = os.path.join(directory, name)
    ok(["view", "-o", path] + list(args), stream)
    return path


STATUS = "document.getElementById('status')"


class InBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(dir=tmpdir())
        cls.stream = ok(["demo", "--frames", "60", "--objects", "10",
                         "--options", "real_time=1700000000"])
        cls.lines = dump_lines(cls.stream)
        cls.scenes = [json.loads(l) for l in cls.lines]
        cls.page = write_page(cls.dir, "demo.html", cls.stream)
        cls.url = "file://" + cls.page
        cls.browser = Chromium(CHROMIUM)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        self.events_before = len(self.browser.events)

    def tearDown(self):
        # No console error and no request but the page itself, whatever was done.
        new = self.browser.events[self.events_before:]
        saved, self.browser.events = self.browser.events, new
        try:
            self.assertEqual(self.browser.problems(), [])
            self.assertEqual({u.split("?")[0] for u in self.browser.requests()} -
                             self.browser.opened, set())
        finally:
            self.browser.events = saved

    def status(self):
        return self.browser.js("Object.assign({text: %s.textContent}, %s.dataset)"
                               % (STATUS, STATUS))

    def test_drawn_objects_match_dump_at_frames_0_and_n(self):
        last = len(self.scenes) - 1
        for k in (0, 23, last):
            with self.subTest(frame=k):
                self.browser.open(self.url + "?frame=%d" % k)
                s = self.status()
                scene = self.scenes[k]
                self.assertEqual(int(s["frame"]), k)
                self.assertEqual(int(s["index"]), scene["frame"])
                self.assertEqual(int(s["drawn"]), len(scene["objects"]))
                self.assertEqual(int(s["events"]), len(scene["events"]))
                for part in ("frame %d" % k, "time %d" % scene["time"],
                             "real_time 1700000000", "byte offset %d" % scene["offset"],
                             "%d objects" % len(scene["objects"])):
                    self.assertIn(part, s["text"])
                shown = self.browser.js("[...document.querySelectorAll('#events li')]"
                                        ".map(li => li.textContent)")
                self.assertEqual(len(shown), len(scene["events"]))
        self.assertGreater(len(self.scenes[last]["objects"]), 0)

    def test_every_frame_reads_as_dump_prints_it(self):
        self.browser.open(self.url)
        lines = self.browser.js("Array.from({length: sceneView.count}, "
                                "(_, k) => sceneView.frameJson(k))")
        self.assertEqual(lines, self.lines)

    def test_real_values_print_as_dump_prints_them_at_every_scale(self):
        # (the demo's fractional bits, those the stream is read with)
        for made, read in ((0, 0), (5, 5), (13, 13), (8, 20), (20, 31), (31, 31), (12, 2)):
            with self.subTest(made=made, read=read):
                stream = ok(["demo", "--frames", "8", "--frac-bits", str(made),
                             "--seed", str(made + read)])
                page = write_page(self.dir, "bits.html", stream, "--frac-bits", str(read))
                self.browser.open("file://" + page)
                lines = self.browser.js("Array.from({length: sceneView.count}, "
                                        "(_, k) => sceneView.frameJson(k))")
                self.assertEqual(lines, dump_lines(stream, "--frac-bits", str(read)))

    def test_inside_a_box_is_not_background(self):
        self.browser.open(self.url)
        b = self.browser
        checked = 0
        for o in self.scenes[0]["objects"]:
            x = o["box"]["x"] + o["box"]["width"] / 2
            y = o["box"]["y"] + o["box"]["height"] / 2
            pixel = b.js("(() => { const [x, y] = sceneView.toCanvas(%r, %r); "
                         "const c = document.getElementById('canvas'); "
                         "return [...c.getContext('2d').getImageData(Math.round(x), Math.round(y),"
                         " 1, 1).data]; })()" % (x, y))
            self.assertNotIn(pixel, ([255, 255, 255, 255], [0, 0, 0, 0]), o["id"])
            checked += 1
        self.assertGreater(checked, 0)
        # Far outside the stream's extent there is only background.
        corner = b.js("[...document.getElementById('canvas').getContext('2d')"
                      ".getImageData(3, 30, 1, 1).data]")
        self.assertEqual(corner, [255, 255, 255, 255])

    def test_stepping_keys_buttons_and_slider_change_the_frame(self):
        b = self.browser
        b.open(self.url)
        frame = lambda: int(self.status()["frame"])
        b.key("ArrowRight", "ArrowRight", 39)
        b.key("ArrowRight", "ArrowRight", 39)
        self.assertEqual(frame(), 2)
        b.key("ArrowLeft", "ArrowLeft", 37)
        self.assertEqual(frame(), 1)
        b.click(*b.centre("#forward"))
        self.assertEqual(frame(), 2)
        b.click(*b.centre("#back"))
        b.click(*b.centre("#back"))
        self.assertEqual(frame(), 0)
        b.click(*b.centre("#back"))
        self.assertEqual(frame(), 0)
        # A click three quarters along the slider.
        left, top, width, height = b.js("(() => { const r = document.getElementById('slider')"
                                        ".getBoundingClientRect(); "
                                        "return [r.left, r.top, r.width, r.height]; })()")
        b.click(left + 0.75 * width, top + height / 2)
        s = self.status()
        self.assertAlmostEqual(int(s["frame"]), 0.75 * (len(self.scenes) - 1), delta=3)
        self.assertEqual(b.js("document.getElementById('slider').value"), s["frame"])
        self.assertEqual(int(s["index"]), int(s["frame"]))
        self.assertEqual(int(s["drawn"]), len(self.scenes[int(s["frame"])]["objects"]))
        # Space plays (at 5 frames/s, far from the end before the next key)
        # until the next space.
        b.js("(() => { const s = document.getElementById('speed'); s.value = '5'; "
             "s.dispatchEvent(new Event('change')); })()")
        b.key(" ", "Space", 32)
        self.assertEqual(b.js("document.getElementById('play').textContent"), "pause")
        start = int(s["frame"])
        b.until("+%s.dataset.frame > %d" % (STATUS, start))
        b.key(" ", "Space", 32)
        self.assertEqual(b.js("document.getElementById('play').textContent"), "play")
        paused = frame()
        time.sleep(0.5)
        self.assertEqual(frame(), paused)
        self.assertLess(paused, len(self.scenes) - 1)

    def test_hover_shows_the_fields_dump_prints(self):
        b = self.browser
        b.open(self.url + "?frame=10")
        scene = self.scenes[10]
        offset = b.js("(() => { const r = document.getElementById('canvas')"
                      ".getBoundingClientRect(); return [r.left, r.top]; })()")
        # The object drawn last, on top of any other.
        o = scene["objects"][-1]
        x, y = b.js("sceneView.toCanvas(%r, %r)" % (o["box"]["x"] + o["box"]["width"] / 2,
                                                   o["box"]["y"] + o["box"]["height"] / 2))
        b.mouse("mouseMoved", offset[0] + x, offset[1] + y)
        b.until("document.getElementById('fields').textContent !== ''")
        self.assertIn("Object %d" % o["id"], b.js("document.getElementById('inspector-title')"
                                                  ".textContent"))
        text = b.js("document.getElementById('fields').textContent")
        shown = {}
        for line in text.splitlines():
            name, value = line.split(": ", 1)
            shown[name] = json.loads(value)
        self.assertEqual(shown, o)
        self.assertEqual(list(shown), list(o))
        # A click keeps it while stepping; moving away leaves the kept one.
        b.mouse("mousePressed", offset[0] + x, offset[1] + y)
        b.mouse("mouseReleased", offset[0] + x, offset[1] + y)
        b.mouse("mouseMoved", offset[0] + 3, offset[1] + 30)
        b.key("ArrowRight", "ArrowRight", 39)
        title = b.js("document.getElementById('inspector-title').textContent")
        self.assertIn("Object %d (kept" % o["id"], title)

    def test_zoom_pan_and_fit(self):
        b = self.browser
        b.open(self.url)
        point = "sceneView.toCanvas(0, 0)"
        fitted = b.js(point)
        left, top = b.js("(() => { const r = document.getElementById('canvas')"
                         ".getBoundingClientRect(); return [r.left, r.top]; })()")
        cx, cy = left + 300, top + 300
        b.mouse("mouseWheel", cx, cy, deltaX=0, deltaY=-300)
        b.until("sceneView.toCanvas(0, 0)[0] !== %r" % fitted[0])
        zoomed = b.js(point)
        # Zooming in moves the origin away from the cursor.
        self.assertGreater(abs(zoomed[0] - 300), abs(fitted[0] - 300))
        b.mouse("mousePressed", cx, cy)
        b.mouse("mouseMoved", cx + 40, cy + 25, buttons=1)
        b.mouse("mouseReleased", cx + 40, cy + 25)
        panned = b.js(point)
        self.assertAlmostEqual(panned[0] - zoomed[0], 40, delta=1)
        self.assertAlmostEqual(panned[1] - zoomed[1], 25, delta=1)
        b.click(*b.centre("#fit"))
        self.assertEqual(b.js(point), fitted)

    def test_empty_stream_says_no_frames(self):
        page = write_page(self.dir, "empty.html", b"")
        self.browser.open("file://" + page)
        s = self.status()
        self.assertEqual(s["text"], "no frames")
        self.assertEqual(s["count"], "0")
        self.assertTrue(self.browser.js("document.getElementById('play').disabled"))
        self.browser.key("ArrowRight", "ArrowRight", 39)
        self.assertEqual(self.status()["text"], "no frames")


# --------------------------------------------------------------- measure


def measure():
    with tempfile.TemporaryDirectory(dir=tmpdir()) as d:
        stream = ok(["demo", "--frames", "10000"])
        source = os.path.join(d, "stream.bin")
        with open(source, "wb") as f:
            f.write(stream)
        page = os.path.join(d, "page.html")
        best = None
        for _ in range(5):
            start = time.perf_counter()
            ok(["view", source, "-o", page])
            spent = time.perf_counter() - start
            best = spent if best is None else min(best, spent)
        size = os.path.getsize(page)
        print("conversion: %.0f frames/s (best of 5, whole command)" % (10000 / best))
        print("page: %d bytes, %.0f bytes per frame (stream: %.0f bytes per frame)"
              % (size, size / 10000, len(stream) / 10000))
        exe = find_chromium()
        if not exe:
            print("no chromium: load time not measured")
            return
        b = Chromium(exe)
        try:
            for _ in range(3):
                b.open("file://" + page)
                print("load in headless chromium: %.0f ms to the first frame drawn"
                      % b.js("sceneView.readyMs"))
        finally:
            b.close()


if __name__ == "__main__":
    take_tool(__doc__)
    tool_run.TIMEOUT = 300  # seconds a run of view may take
    if "--measure" in sys.argv:
        measure()
        sys.exit(0)
    if "--browser" in sys.argv:
        sys.argv.remove("--browser")
        CHROMIUM = find_chromium()
        if not CHROMIUM:
            print("SKIPPED: no chromium on PATH (set CHROMIUM to the browser); "
                  "the page is not tested in a browser")
            sys.exit(SKIP)
        tests = unittest.defaultTestLoader.loadTestsFromTestCase(InBrowser)
    else:
        tests = unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(case)
                                   for case in (Page, MemoryPressure))
    result = unittest.TextTestRunner(verbosity=2).run(tests)
    sys.exit(0 if result.wasSuccessful() else 1)
