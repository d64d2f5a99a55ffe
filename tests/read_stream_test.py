#!/usr/bin/env python3
"""examples/read_stream over a pipe: frames in pieces of 1 to 7 bytes, and hostile prefixes.

Usage: read_stream_test.py -- [emulator...] path/to/read_stream

The frames are made here, byte by byte, from the schema's field numbers, so
that the expected lines do not come from the library under test.
"""
import struct
import subprocess
import sys
import threading
import unittest

READER = []


def varint(v):
    out = b""
    while True:
        b = v & 0x7F
        v >>= 7
        if v:
            out += bytes([b | 0x80])
        else:
            return out + bytes([b])


def field(number, wire_type, payload):
    key = varint(number << 3 | wire_type)
    return key + (varint(len(payload)) + payload if wire_type == 2 else payload)


def frame(body):
    return struct.pack(">I", len(body) + 4) + body


def scene(time=None, ids=(), events=0):
    body = b"" if time is None else field(1, 0, varint(time))
    for i in ids:
        body += field(3, 2, field(1, 0, varint(i)))
    for _ in range(events):
        # a split of objects 1 and 2 (packed ids)
        body += field(4, 2, field(1, 0, b"\x01") + field(3, 2, b"\x01\x02"))
    return body


# (body, time, objects, events)
SCENES = [
    (b"", 0, 0, 0),
    (scene(5), 5, 0, 0),
    (scene(300, ids=(1, 2), events=1), 300, 2, 1),
    (scene(2**40, ids=range(1000, 1400), events=3), 2**40, 400, 3),
]
FRAMES = [frame(body) for body, *_ in SCENES]
STREAM = b"".join(FRAMES)


def lines(count):
    out, offset = [], 0
    for i, ((_, time, objects, events), f) in enumerate(zip(SCENES[:count], FRAMES)):
        out.append("frame %d at byte offset %d: %d bytes, time %d, %d objects, %d events"
                   % (i, offset, len(f), time, objects, events))
        offset += len(f)
    return out


def feed(data, piece, args=(), close=True, timeout=60):
    """Runs the reader with `data` written into its pipe `piece` bytes at a time.

    With close False the pipe stays open after the data: the reader must end
    on what it has, without waiting for more.
    """
    p = subprocess.Popen(READER + list(args), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    got = {}

    def write():
        try:
            for i in range(0, len(data), piece):
                p.stdin.write(data[i:i + piece])
                p.stdin.flush()
            if close:
                p.stdin.close()
        except (BrokenPipeError, ValueError):
            pass

    def collect(name, f):
        got[name] = f.read()
    threads = [threading.Thread(target=write, daemon=True),
               threading.Thread(target=collect, args=("out", p.stdout), daemon=True),
               threading.Thread(target=collect, args=("err", p.stderr), daemon=True)]
    for t in threads:
        t.start()
    try:
        status = p.wait(timeout=timeout)
    finally:
        p.kill()
        for t in threads[1:]:
            t.join(timeout)
        try:
            p.stdin.close()
        except (OSError, ValueError):
            pass
    return status, got["out"].decode().splitlines(), got["err"].decode()


class ReadStream(unittest.TestCase):
    def test_pieces_of_one_to_seven_bytes(self):
        for piece in range(1, 8):
            for chunk in (piece, 3, 65536):
                with self.subTest(piece=piece, chunk=chunk):
                    status, out, err = feed(STREAM, piece, ["--chunk", str(chunk)])
                    self.assertEqual((status, err), (0, ""))
                    self.assertEqual(out, lines(len(FRAMES)))

    def test_hostile_prefixes(self):
        good = FRAMES[0] + FRAMES[1]
        at = len(good)
        cap = 1000
        # (bytes after two good frames, whether the writer keeps the pipe open, message)
        cases = [
            # Refused from the prefix alone, with the rest never sent.
            (struct.pack(">I", cap + 1), False, "%d bytes, above the cap of %d" % (cap + 1, cap)),
            (struct.pack(">I", 2**31 + 3), False, "2147483651 bytes, above the cap"),
            (struct.pack(">I", 3), False, "invalid length prefix"),
            (struct.pack(">I", 0), False, "invalid length prefix"),
            (b"\xff\xff\xff\xff", False, "invalid length prefix"),
            (b"\x00\x00", True, "the stream ends inside the length prefix (2 of 4 bytes)"),
            (FRAMES[2][:-1], True, "the stream ends inside the frame (%d of %d bytes)"
             % (len(FRAMES[2]) - 1, len(FRAMES[2]))),
            (frame(b"\xff" * 6), True, "refused: the message is not a valid Scene.Scene"),
        ]
        for tail, close, message in cases:
            for piece in (1, 7):
                with self.subTest(tail=tail[:8], piece=piece):
                    status, out, err = feed(good + tail, piece, ["--cap", str(cap), "--chunk", "5"],
                                            close=close)
                    self.assertEqual(status, 1, err)
                    self.assertIn("frame 2 at byte offset %d: %s" % (at, message), err)
                    self.assertEqual(out, lines(2))

    def test_cap_is_the_frame_size(self):
        largest = max(len(f) for f in FRAMES)
        status, out, _ = feed(STREAM, 7, ["--cap", str(largest)])
        self.assertEqual((status, out), (0, lines(len(FRAMES))))
        status, out, err = feed(STREAM, 7, ["--cap", str(largest - 1)])
        self.assertEqual((status, out), (1, lines(3)))
        self.assertIn("above the cap of %d" % (largest - 1), err)

    def test_bad_arguments(self):
        for args in (["--cap", "3"], ["--chunk", "0"], ["--frac-bits", "32"], ["--cap"], ["-x", "1"]):
            with self.subTest(args=args):
                status, out, err = feed(b"", 1, args)
                self.assertEqual(status, 2)
                self.assertIn("usage", err)


if __name__ == "__main__":
    if "--" not in sys.argv:
        sys.exit(__doc__)
    split = sys.argv.index("--")
    READER = [a for a in sys.argv[split + 1:] if a]
    sys.argv = sys.argv[:split]
    unittest.main(verbosity=2)
