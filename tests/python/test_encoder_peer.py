"""Encoder frames read back with Google's protobuf runtime.

Scenes are built through ctypes, encoded by libscene_proto, and the frame body
is parsed with the scene_pb2 module that protoc generates from the same
schema. Field values are compared exactly, floats included: every expected
float is formed in single precision, as the encoder forms it. Google's
serializer must also give back the very bytes of the frame body.
"""

import struct
import sys
import unittest

import scene_lib as sl
import scene_pb2

ALL_OBJECT_FLAGS = (
    sl.SCENE_OBJECT_HAS_BOX
    | sl.SCENE_OBJECT_HAS_POLYGON
    | sl.SCENE_OBJECT_HAS_VELOCITY
    | sl.SCENE_OBJECT_HAS_CONFIDENCE
    | sl.SCENE_OBJECT_HAS_VELOCITY3D
    | sl.SCENE_OBJECT_HAS_POSITION
    | sl.SCENE_OBJECT_HAS_LABEL
    | sl.SCENE_OBJECT_HAS_AREA
    | sl.SCENE_OBJECT_HAS_COVARIANCE
)


def f32(x):
    """x rounded to single precision."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def to_float(v, frac_bits):
    # The host integer becomes a float first, then is scaled by an exact power of two.
    return f32(f32(v) * 2.0 ** -(frac_bits & 31))


def add32(a, b):
    return f32(f32(a) + f32(b))


def encode_and_parse(objects=(), events=(), time=0, frac_bits=8, **switches):
    scene = sl.build_scene(objects=objects, events=events, time=time, frac_bits=frac_bits)
    try:
        frame = sl.encode(scene, **switches)
    finally:
        sl.destroy(scene)
    return frame, parse(frame)


def parse(frame):
    total = struct.unpack(">I", frame[:4])[0]
    assert total == len(frame), (total, len(frame))
    msg = scene_pb2.Scene()
    msg.ParseFromString(frame[4:])
    return msg


class FrameTest(unittest.TestCase):
    def test_empty_scene(self):
        frame, msg = encode_and_parse()
        self.assertEqual(frame, bytes.fromhex("000000060800"))
        self.assertTrue(msg.HasField("time"))
        self.assertEqual(msg.time, 0)
        self.assertFalse(msg.HasField("real_time"))
        self.assertEqual(len(msg.objects), 0)
        self.assertEqual(len(msg.events), 0)

    def test_time_and_real_time(self):
        cases = [
            ("real_time=42", 42),
            (";;real_time=-1;", 2**64 - 1),
            ("real_time=7;;real_time:99999999999999999999", 2**64 - 1),
            ("real_time;", 0),
        ]
        for options, expected in cases:
            with self.subTest(options=options):
                _, msg = encode_and_parse(time=2**63 + 5, options=options)
                self.assertEqual(msg.time, 2**63 + 5)
                self.assertTrue(msg.HasField("real_time"))
                self.assertEqual(msg.real_time, expected)

    def test_body_bytes_match_google_serializer(self):
        frame, msg = encode_and_parse(
            objects=[full_object(11)],
            events=[
                dict(action=2, flags=sl.SCENE_EVENT_HAS_OBJECT_ID, object_id=-3, object_ids=[1, 300]),
                dict(action=0),
            ],
            time=1234567,
            options="real_time=99",
            with_boxes=True,
            with_polygons=True,
            with_velocity=True,
        )
        self.assertEqual(msg.SerializeToString(deterministic=True), frame[4:])


def full_object(obj_id):
    return dict(
        id=obj_id,
        flags=ALL_OBJECT_FLAGS,
        confidence=-300,
        box_x=-129,
        box_y=77,
        box_width=32767,
        box_height=3,
        polygon=[(1, -2), (-32768, 32767), (255, 0)],
        velocity_x=-1000001,
        velocity_y=17,
        velocity3d_x=2**24 + 1,
        velocity3d_y=-(2**31),
        velocity3d_z=2**31 - 1,
        position_x=5,
        position_y=-6,
        position_z=2**23 + 1,
        label_id=2**32 - 1,
        area=123456789,
        covariance=[1, -2, 2**30, -(2**31)],
    )


class ObjectTest(unittest.TestCase):
    def test_every_feature_field_by_field(self):
        for frac_bits in (0, 8, 16, 31):
            with self.subTest(frac_bits=frac_bits):
                o = full_object(7)
                _, msg = encode_and_parse(
                    objects=[o],
                    frac_bits=frac_bits,
                    with_boxes=True,
                    with_polygons=True,
                    with_velocity=True,
                )
                self.assertEqual(len(msg.objects), 1)
                m = msg.objects[0]

                def k(v):
                    return to_float(v, frac_bits)

                self.assertEqual(m.id, 7)
                self.assertEqual(m.confidence, k(o["confidence"]))
                self.assertEqual(m.area, k(o["area"]))

                self.assertEqual(len(m.labels.labels), 1)
                label = m.labels.labels[0]
                self.assertEqual(label.id, 2**32 - 1)
                self.assertTrue(label.HasField("confidence"))
                self.assertEqual(label.confidence, k(o["confidence"]))
                self.assertFalse(label.HasField("name"))

                box = m.bounding_box
                self.assertEqual(box.left, k(o["box_x"]))
                self.assertEqual(box.bottom, k(o["box_y"]))
                self.assertEqual(box.right, add32(k(o["box_x"]), k(o["box_width"])))
                self.assertEqual(box.top, add32(k(o["box_y"]), k(o["box_height"])))

                self.assertEqual(len(m.polygon.points), len(o["polygon"]))
                for point, (x, y) in zip(m.polygon.points, o["polygon"]):
                    self.assertEqual((point.x, point.y), (k(x), k(y)))
                    self.assertFalse(point.HasField("z"))

                self.assertEqual((m.velocity.vx, m.velocity.vy), (k(o["velocity_x"]), k(o["velocity_y"])))
                self.assertFalse(m.velocity.HasField("vz"))
                v3 = m.velocity3d
                self.assertTrue(v3.HasField("vz"))
                self.assertEqual(
                    (v3.vx, v3.vy, v3.vz),
                    (k(o["velocity3d_x"]), k(o["velocity3d_y"]), k(o["velocity3d_z"])),
                )

                p = m.position
                self.assertTrue(p.HasField("z"))
                self.assertEqual(
                    (p.x, p.y, p.z), (k(o["position_x"]), k(o["position_y"]), k(o["position_z"]))
                )

                self.assertEqual(list(m.covariance.elements), [k(c) for c in o["covariance"]])

    def test_presence_follows_flags_and_switches(self):
        # (host flags, switches, fields expected on the wire besides id)
        cases = [
            (0, {}, set()),
            (sl.SCENE_OBJECT_HAS_CONFIDENCE, {}, {"confidence"}),
            (sl.SCENE_OBJECT_HAS_AREA, {}, {"area"}),
            (sl.SCENE_OBJECT_HAS_POSITION, {}, {"position"}),
            (sl.SCENE_OBJECT_HAS_LABEL, {}, {"labels"}),
            (sl.SCENE_OBJECT_HAS_COVARIANCE, {}, {"covariance"}),
            (sl.SCENE_OBJECT_HAS_BOX, {}, set()),
            (sl.SCENE_OBJECT_HAS_BOX, {"with_boxes": True}, {"bounding_box"}),
            (sl.SCENE_OBJECT_HAS_POLYGON, {}, set()),
            (sl.SCENE_OBJECT_HAS_POLYGON, {"with_polygons": True}, {"polygon"}),
            (sl.SCENE_OBJECT_HAS_VELOCITY, {}, set()),
            (sl.SCENE_OBJECT_HAS_VELOCITY, {"with_velocity": True}, {"velocity"}),
            (sl.SCENE_OBJECT_HAS_VELOCITY3D, {"with_velocity": True}, {"velocity"}),
            (
                sl.SCENE_OBJECT_HAS_VELOCITY | sl.SCENE_OBJECT_HAS_VELOCITY3D,
                {"with_velocity": True},
                {"velocity", "velocity3d"},
            ),
            (ALL_OBJECT_FLAGS, {}, {"confidence", "area", "position", "labels", "covariance"}),
        ]
        base = dict(id=1, polygon=[(1, 1)], covariance=[4])
        for flags, switches, expected in cases:
            with self.subTest(flags=hex(flags), switches=switches):
                _, msg = encode_and_parse(objects=[dict(base, flags=flags)], **switches)
                m = msg.objects[0]
                present = {f.name for f, _ in m.ListFields()}
                self.assertEqual(present, expected | {"id"})

    def test_velocity_combinations(self):
        o = dict(velocity_x=256, velocity_y=-512, velocity3d_x=1, velocity3d_y=2, velocity3d_z=3)
        only_3d = dict(o, id=1, flags=sl.SCENE_OBJECT_HAS_VELOCITY3D)
        _, msg = encode_and_parse(objects=[only_3d], with_velocity=True)
        v = msg.objects[0].velocity
        self.assertTrue(v.HasField("vz"))
        self.assertEqual((v.vx, v.vy, v.vz), (to_float(1, 8), to_float(2, 8), to_float(3, 8)))
        only_2d = dict(o, id=1, flags=sl.SCENE_OBJECT_HAS_VELOCITY)
        _, msg = encode_and_parse(objects=[only_2d], with_velocity=True)
        v = msg.objects[0].velocity
        self.assertFalse(v.HasField("vz"))
        self.assertEqual((v.vx, v.vy), (1.0, -2.0))

    def test_label_without_confidence(self):
        obj = dict(id=3, flags=sl.SCENE_OBJECT_HAS_LABEL, label_id=9, confidence=512)
        _, msg = encode_and_parse(objects=[obj])
        label = msg.objects[0].labels.labels[0]
        self.assertEqual(label.id, 9)
        self.assertFalse(label.HasField("confidence"))
        self.assertFalse(msg.objects[0].HasField("confidence"))

    def test_confidence_filter_keeps_order(self):
        objects = [
            dict(id=1, confidence=255),
            dict(id=2, confidence=256),
            dict(id=3, confidence=-1),
            dict(id=4, confidence=32767),
        ]
        _, msg = encode_and_parse(objects=objects, all_objects=False)
        self.assertEqual([m.id for m in msg.objects], [2, 4])
        _, msg = encode_and_parse(objects=objects, all_objects=True)
        self.assertEqual([m.id for m in msg.objects], [1, 2, 3, 4])


class EventTest(unittest.TestCase):
    def test_events(self):
        # (host event, expected action, object_id, object_ids)
        cases = [
            (dict(action=1, object_ids=[3, 4]), 1, 0, [3, 4]),
            (dict(action=2, flags=sl.SCENE_EVENT_HAS_OBJECT_ID, object_id=-1), 2, -1, []),
            (dict(action=0, object_id=55), 0, 0, []),
            (dict(action=7, flags=sl.SCENE_EVENT_HAS_OBJECT_IDS, object_ids=[-5, 2**28, 2**31 - 1]),
             7, 0, [-5, 2**28, 2**31 - 1]),
            (dict(action=1, object_ids=[9, 9], num_object_ids=-2), 1, 0, []),
        ]
        events = [event for event, *_ in cases]
        _, msg = encode_and_parse(events=events)
        self.assertEqual(len(msg.events), len(cases))
        for m, (event, action, object_id, ids) in zip(msg.events, cases):
            with self.subTest(event=event):
                self.assertEqual(m.action, action)
                self.assertEqual(m.object_id, object_id)
                self.assertEqual(list(m.object_ids), ids)


if __name__ == "__main__":
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
