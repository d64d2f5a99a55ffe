#!/usr/bin/env python3
"""Read a stream of libscene_proto frames with Google's protobuf for Python.

A frame is a 4-byte big-endian unsigned total length that counts its own
four bytes (accepted totals 4 .. 2^31 + 3), then total - 4 bytes holding one
Scene.Scene message. Frames follow each other with nothing between them.

The Scene module comes from the installed schema (Debian: python3-protobuf
and protobuf-compiler):

    protoc --proto_path=/usr/share/scene_proto --python_out=. scene.proto
    python3 read_frames.py stream.bin            # or - for standard input
    python3 read_frames.py --connect HOST:PORT   # a TCP stream

Prints one line per frame (index, byte offset, total length, time,
real_time when present, objects, events) or, with --json, one JSON object
per frame. Exits 1 at the first frame that is malformed, cut short or
larger than --max-frame, after printing the frames before it; exits 2 when
scene_pb2 cannot be imported (--help works without it).
"""
import argparse
import json
import socket
import struct
import sys

PREFIX = 4
MAX_TOTAL = 2**31 + 3


class StreamError(Exception):
    pass


def read_exactly(stream, n):
    """n bytes, fewer only at the end of the stream."""
    chunks = []
    while n > 0:
        chunk = stream.read(n)
        if not chunk:
            break
        chunks.append(chunk)
        n -= len(chunk)
    return b"".join(chunks)


def load_scene_module():
    """scene_pb2, generated from the installed schema; imported only once it is
    needed, so that --help works before it exists."""
    try:
        import scene_pb2
    except ImportError as err:
        print(f"read_frames.py: cannot import scene_pb2 ({err}); generate it with\n"
              "  protoc --proto_path=/usr/share/scene_proto --python_out=. scene.proto",
              file=sys.stderr)
        sys.exit(2)
    return scene_pb2


def frames(stream, max_frame=MAX_TOTAL):
    """Yields (offset, total, Scene) for every frame of a binary stream."""
    scene_pb2 = load_scene_module()
    offset = 0
    while True:
        prefix = read_exactly(stream, PREFIX)
        if not prefix:
            return
        if len(prefix) < PREFIX:
            raise StreamError(f"offset {offset}: {len(prefix)} bytes left, a prefix needs 4")
        (total,) = struct.unpack(">I", prefix)  # counts its own four bytes
        if total < PREFIX or total > MAX_TOTAL:
            raise StreamError(f"offset {offset}: invalid length prefix {total}")
        if total > max_frame:
            raise StreamError(f"offset {offset}: frame of {total} bytes above the cap {max_frame}")
        body = read_exactly(stream, total - PREFIX)
        if len(body) < total - PREFIX:
            raise StreamError(f"offset {offset}: frame of {total} bytes cut short at {PREFIX + len(body)}")
        scene = scene_pb2.Scene()
        try:
            scene.ParseFromString(body)
        except Exception as err:  # google.protobuf.message.DecodeError
            raise StreamError(f"offset {offset}: not a Scene.Scene: {err}") from err
        yield offset, total, scene
        offset += total


def summary(index, offset, total, scene):
    return {
        "frame": index,
        "offset": offset,
        "length": total,
        "time": scene.time,
        "real_time": scene.real_time if scene.HasField("real_time") else None,
        "objects": len(scene.objects),
        "object_ids": [o.id for o in scene.objects],
        "events": len(scene.events),
    }


def open_input(args):
    if args.connect:
        host, _, port = args.connect.rpartition(":")
        sock = socket.create_connection((host or "localhost", int(port)))
        return sock.makefile("rb")
    if args.file in (None, "-"):
        return sys.stdin.buffer
    return open(args.file, "rb")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    source = parser.add_mutually_exclusive_group()
    source.add_argument("file", nargs="?", help="stream file, - for standard input (default)")
    source.add_argument("--connect", metavar="HOST:PORT", help="read from a TCP connection")
    parser.add_argument("--max-frame", type=int, default=MAX_TOTAL,
                        help="refuse frames above this many bytes (default: the format's limit)")
    parser.add_argument("--json", action="store_true", help="one JSON object per frame")
    args = parser.parse_args()
    load_scene_module()
    with open_input(args) as stream:
        try:
            for index, (offset, total, scene) in enumerate(frames(stream, args.max_frame)):
                s = summary(index, offset, total, scene)
                if args.json:
                    print(json.dumps(s))
                else:
                    rt = "" if s["real_time"] is None else f" real_time {s['real_time']}"
                    print(f"frame {index} at {offset}: {total} bytes, time {s['time']}{rt},"
                          f" {s['objects']} objects, {s['events']} events")
        except StreamError as err:
            print(f"read_frames.py: {err}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
