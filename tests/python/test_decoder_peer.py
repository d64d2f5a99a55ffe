"""Frames written by Google's protobuf runtime, read by libscene_proto.

Each scene is written by hand as a scene_pb2 message, serialized by Google's
implementation, given the 4-byte big-endian length prefix and decoded
through ctypes. The host scene that comes back is compared, every member of
every record, with values worked out by hand.
"""

import struct
import sys
import unittest

import scene_lib as sl
import scene_pb2

HAS_ID = sl.SCENE_EVENT_HAS_OBJECT_ID
HAS_IDS = sl.SCENE_EVENT_HAS_OBJECT_IDS


def frame(msg):
    body = msg.SerializeToString()
    return struct.pack(">I", len(body) + 4) + body


def obj(**fields):
    """An object record as read_scene() gives it: every member 0 unless given."""
    record = {
        "flags": 0,
        "id": 0,
        "confidence": 0,
        "box_x": 0,
        "box_y": 0,
        "box_width": 0,
        "box_height": 0,
        "polygon": None,
        "polygon_length": 0,
        "velocity_x": 0,
        "velocity_y": 0,
        "velocity3d_x": 0,
        "velocity3d_y": 0,
        "velocity3d_z": 0,
        "position_x": 0,
        "position_y": 0,
        "position_z": 0,
        "label_id": 0,
        "area": 0,
        "covariance": None,
        "covariance_length": 0,
    }
    record.update(fields)
    return record


def evt(**fields):
    record = {"flags": HAS_ID, "action": 0, "object_id": 0, "object_ids": None, "num_object_ids": 0}
    record.update(fields)
    return record


def scene(objects=(), events=(), time=0, frac_bits=8):
    return {
        "flags": sl.SCENE_HAS_TIME,
        "time": time,
        "frac_bits": frac_bits,
        "num_events": len(events),
        "objects": list(objects),
        "events": list(events),
    }


def full_object():
    o = scene_pb2.Object(id=42, confidence=0.75, area=100.0)
    o.labels.labels.add(id=11, confidence=0.125, name="car")
    o.labels.labels.add(id=12)
    o.bounding_box.left = -1.0
    o.bounding_box.top = 1.5
    o.bounding_box.right = 2.0
    o.bounding_box.bottom = -0.5
    o.polygon.points.add(x=0.25, y=0.5, z=9.0)
    o.polygon.points.add(x=-128.0, y=127.99609375)
    o.velocity.vx = -0.5
    o.velocity.vy = 0.5
    o.velocity3d.vx = 3.0
    o.velocity3d.vy = 2.0
    o.velocity3d.vz = 1.0
    o.position.x = 10.0
    o.position.y = -10.0
    o.position.z = 0.5
    o.covariance.elements.extend([0.5, -2.5, 1e10])
    return o


def cases():
    """(name, message, frac_bits, expected scene)."""
    out = []

    msg = scene_pb2.Scene(time=2**64 - 1, real_time=5)
    out.append(("time only", msg, 8, scene(time=2**64 - 1)))

    # No field at all: Google writes nothing, the frame is the bare prefix.
    out.append(("empty message", scene_pb2.Scene(), 3, scene(frac_bits=3)))

    msg = scene_pb2.Scene(time=17)
    msg.objects.append(full_object())
    expected = obj(
        flags=sl.SCENE_OBJECT_HAS_CONFIDENCE
        | sl.SCENE_OBJECT_HAS_LABEL
        | sl.SCENE_OBJECT_HAS_BOX
        | sl.SCENE_OBJECT_HAS_POLYGON
        | sl.SCENE_OBJECT_HAS_VELOCITY
        | sl.SCENE_OBJECT_HAS_VELOCITY3D
        | sl.SCENE_OBJECT_HAS_POSITION
        | sl.SCENE_OBJECT_HAS_AREA
        | sl.SCENE_OBJECT_HAS_COVARIANCE,
        id=42,
        confidence=192,
        label_id=11,
        box_x=-256,
        box_y=-128,
        box_width=768,
        box_height=512,
        # -128 * 256 = -2^15 fits; 127.99609375 * 256 = 32767.
        polygon=[(64, 128), (-32768, 32767)],
        polygon_length=2,
        velocity_x=-128,
        velocity_y=128,
        velocity3d_x=768,
        velocity3d_y=512,
        velocity3d_z=256,
        position_x=2560,
        position_y=-2560,
        position_z=128,
        area=25600,
        covariance=[128, -640, 2**31 - 1],
        covariance_length=3,
    )
    out.append(("object with every field", msg, 8, scene([expected], time=17)))

    # 0.3 is not a binary fraction: 0.3f * 256 = 76.8..., rounded to 77;
    # -0.3f * 256 rounds to -77; 200 * 256 wraps in the s16 confidence.
    msg = scene_pb2.Scene()
    msg.objects.add(id=1, confidence=0.3, area=-0.3)
    msg.objects.add(id=2, confidence=200.0)
    out.append(
        (
            "rounding and wrapping",
            msg,
            8,
            scene(
                [
                    obj(
                        flags=sl.SCENE_OBJECT_HAS_CONFIDENCE | sl.SCENE_OBJECT_HAS_AREA,
                        id=1,
                        confidence=77,
                        area=-77,
                    ),
                    obj(flags=sl.SCENE_OBJECT_HAS_CONFIDENCE, id=2, confidence=200 * 256 - 65536),
                ]
            ),
        )
    )

    # The velocity rows: vz set without velocity3d is a 3-D velocity; a
    # velocity3d alone is ignored; a label without id gives nothing, even its
    # confidence, and its successor is not read.
    msg = scene_pb2.Scene()
    o = msg.objects.add(id=3)
    o.velocity.vx = 1.0
    o.velocity.vz = -1.0
    o = msg.objects.add(id=4)
    o.velocity3d.vx = 1.0
    o.labels.labels.add(confidence=0.5)
    o.labels.labels.add(id=9, confidence=0.5)
    o = msg.objects.add(id=5)
    o.labels.labels.add(id=6, confidence=0.5)
    o.polygon.SetInParent()
    o.covariance.SetInParent()
    out.append(
        (
            "velocity, label and empty array rows",
            msg,
            4,
            scene(
                [
                    obj(flags=sl.SCENE_OBJECT_HAS_VELOCITY3D, id=3, velocity3d_x=16, velocity3d_z=-16),
                    obj(id=4),
                    obj(
                        flags=sl.SCENE_OBJECT_HAS_LABEL
                        | sl.SCENE_OBJECT_HAS_CONFIDENCE
                        | sl.SCENE_OBJECT_HAS_POLYGON
                        | sl.SCENE_OBJECT_HAS_COVARIANCE,
                        id=5,
                        label_id=6,
                        confidence=8,
                        polygon=[],
                        covariance=[],
                    ),
                ],
                frac_bits=4,
            ),
        )
    )

    msg = scene_pb2.Scene(time=1)
    msg.events.add(action=scene_pb2.EVENT_MERGE, object_id=-7, object_ids=[1, -1, 2**31 - 1])
    msg.events.add(action=scene_pb2.EVENT_DELETE)
    msg.events.add(action=scene_pb2.EVENT_SPLIT, object_ids=[3, 4])
    msg.objects.add(id=10)
    msg.objects.add(id=11)
    out.append(
        (
            "events and message order",
            msg,
            8,
            scene(
                [obj(id=10), obj(id=11)],
                [
                    evt(
                        flags=HAS_ID | HAS_IDS,
                        action=2,
                        object_id=-7,
                        object_ids=[1, -1, 2**31 - 1],
                        num_object_ids=3,
                    ),
                    evt(),
                    evt(flags=HAS_ID | HAS_IDS, action=1, object_ids=[3, 4], num_object_ids=2),
                ],
                time=1,
            ),
        )
    )
    return out


class PeerFrameTest(unittest.TestCase):
    def test_frames_from_google_protobuf(self):
        for name, msg, frac_bits, expected in cases():
            with self.subTest(name):
                self.assertEqual(sl.decode(frame(msg), frac_bits), expected)

    def test_event_frame_bytes_match_the_reference_vector(self):
        # Google's bytes for one EVENT_SPLIT event with ids 3 and 4 are the
        # reference frame 00 00 00 0c 22 06 08 01 1a 02 03 04.
        msg = scene_pb2.Scene()
        msg.events.add(action=scene_pb2.EVENT_SPLIT, object_ids=[3, 4])
        data = frame(msg)
        self.assertEqual(data, bytes.fromhex("0000000c220608011a020304"))
        decoded = sl.decode(data, 8)
        self.assertEqual(
            decoded["events"],
            [evt(flags=HAS_ID | HAS_IDS, action=1, object_ids=[3, 4], num_object_ids=2)],
        )

    def test_sub_message_twice_google_merges_the_library_keeps_the_last(self):
        # The same object bytes with its bounding box twice, the second copy
        # holding only `left`: Google's runtime merges the copies, protobuf-c
        # (and so the library) keeps the second one whole.
        first = scene_pb2.BoundingBox(left=1.0, top=2.25, right=3.5, bottom=2.0)
        second = scene_pb2.BoundingBox(left=5.0)
        box_field = bytes([0x22])  # field 4, length-delimited
        body = b"".join(box_field + bytes([b.ByteSize()]) + b.SerializeToString()
                        for b in (first, second))
        msg = scene_pb2.Scene()
        msg.ParseFromString(bytes([0x1A, len(body)]) + body)
        merged = msg.objects[0].bounding_box
        self.assertEqual((merged.left, merged.top, merged.right, merged.bottom), (5.0, 2.25, 3.5, 2.0))
        data = struct.pack(">I", len(body) + 6) + bytes([0x1A, len(body)]) + body
        decoded = sl.decode(data, 8)
        self.assertEqual(
            decoded["objects"],
            [obj(flags=sl.SCENE_OBJECT_HAS_BOX, box_x=5 * 256, box_width=-5 * 256)],
        )


if __name__ == "__main__":
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
