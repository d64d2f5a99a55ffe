#!/usr/bin/env python3
"""The installed read_frames.py on `scene-frame demo` streams.

Its frames, times and object ids agree with what the library's own decoder
reports (`scene-frame dump --json`), from a file and from a TCP socket that
delivers the stream in small pieces; a stream cut short, a length read as
excluding the prefix, and a frame above --max-frame each end with status 1
after the frames before them.
"""
import argparse
import json
import os
import socket
import subprocess
import sys
import threading


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, check=False, **kw)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--reader", required=True)
    ap.add_argument("--module-dir", required=True)
    ap.add_argument("--scene-frame", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()
    env = dict(os.environ, PYTHONPATH=a.module_dir)
    reader = [sys.executable, a.reader]
    failures = []

    def expect(ok, what):
        if not ok:
            failures.append(what)
            print("FAIL:", what, file=sys.stderr)

    stream_path = os.path.join(a.work, "demo.bin")
    r = run([a.scene_frame, "demo", "--frames", "12", "--objects", "9", "--seed", "5",
             "--options", "real_time=77", "-o", stream_path])
    assert r.returncode == 0, r.stderr
    stream = open(stream_path, "rb").read()
    r = run([a.scene_frame, "dump", "--json", stream_path])
    assert r.returncode == 0, r.stderr
    want = [json.loads(line) for line in r.stdout.decode().splitlines()]
    want = [(w["offset"], w["length"], w["time"], [o["id"] for o in w["objects"]]) for w in want]
    expect(len(want) == 12, f"scene-frame dump gave {len(want)} frames")

    def parsed(stdout):
        got = [json.loads(line) for line in stdout.decode().splitlines()]
        return [(g["offset"], g["length"], g["time"], g["object_ids"]) for g in got], got

    # From a file.
    r = run(reader + ["--json", stream_path], env=env)
    expect(r.returncode == 0, f"file: status {r.returncode} {r.stderr!r}")
    got, raw = parsed(r.stdout)
    expect(got == want, "file: frames differ from the library's decoder")
    expect(all(g["real_time"] == 77 for g in raw), "file: real_time not read")

    # From a socket, 7 bytes at a time.
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)

    def serve():
        conn, _ = server.accept()
        with conn:
            for i in range(0, len(stream), 7):
                conn.sendall(stream[i:i + 7])

    t = threading.Thread(target=serve)
    t.start()
    r = run(reader + ["--json", "--connect", f"127.0.0.1:{server.getsockname()[1]}"], env=env,
            timeout=60)
    t.join()
    server.close()
    expect(r.returncode == 0, f"socket: status {r.returncode} {r.stderr!r}")
    expect(parsed(r.stdout)[0] == want, "socket: frames differ from the library's decoder")

    # Malformed streams: the frames before the fault, then status 1.
    first = want[0][1]
    cases = {
        "cut short": (stream[:-1], len(want) - 1),
        # A writer that took the length as excluding the prefix.
        "length without the prefix": ((first - 4).to_bytes(4, "big") + stream[4:], None),
        "prefix below 4": (stream[:first] + b"\x00\x00\x00\x03", 1),
    }
    for name, (data, frames_before) in cases.items():
        r = run(reader + ["--json", "-"], env=env, input=data)
        expect(r.returncode == 1, f"{name}: status {r.returncode}")
        if frames_before is not None:
            expect(parsed(r.stdout)[0] == want[:frames_before], f"{name}: frames before the fault")
    r = run(reader + ["--json", "--max-frame", str(first - 1), stream_path], env=env)
    expect(r.returncode == 1 and not r.stdout, f"cap: status {r.returncode}")

    print(f"{len(want)} frames read alike from a file and a socket; {len(cases) + 1} faults refused")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
