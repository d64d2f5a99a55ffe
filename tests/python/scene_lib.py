"""ctypes access to libscene_proto and the stand-in host library, for tests.

The libraries are found through two environment variables (set by
scene_proto_python_test in tests/CMakeLists.txt):

    SCENE_HOST_LIB   path of libscene_host.so   (loaded first, RTLD_GLOBAL,
                                                 so the codec's host imports bind)
    SCENE_PROTO_LIB  path of libscene_proto.so

API (stable; other test scripts rely on it):

    build_scene(objects=(), events=(), time=0, frac_bits=8, flags=0) -> scene
        A new host scene. `objects` and `events` are sequences of dicts whose
        keys are the member names of scene_object_t / scene_event_t; missing
        keys stay 0. Arrays are given as lists and copied into malloc'd
        storage owned by the scene:
            object "polygon":    list of (x, y) pairs; sets polygon_length
            object "covariance": list of ints;        sets covariance_length
            event  "object_ids": list of ints;        sets num_object_ids
        An explicit "polygon_length", "covariance_length" or "num_object_ids"
        key overrides the length taken from the list (e.g. a negative
        num_object_ids). The lists keep the given order.
    destroy(scene)
        Frees a scene made by build_scene or returned by the decoder.
    bound(scene) -> int
        scene_get_protobuf_size(scene).
    encode(scene, with_boxes=False, with_polygons=False, with_velocity=False,
           all_objects=True, options=None) -> bytes
        scene_serialize_protobuf into a buffer of bound(scene) bytes; returns
        the frame (out_size bytes). Raises EncodeError when the call gives -1.
    decode(frame, frac_bits=8) -> dict or None
        scene_deserialize_protobuf; None when it returns null. Otherwise the
        scene as read_scene() gives it; the host scene itself is destroyed.
    read_scene(scene) -> dict
        A host scene as plain python values:
            {"flags", "time", "frac_bits", "num_events",
             "objects": [dict per object, in list order],
             "events":  [dict per event, in list order]}
        Object and event dicts hold every member of the record by name
        (without "next"); "polygon" is a list of (x, y) tuples, "covariance"
        and "object_ids" lists of ints, or None when the pointer is null.

Flag constants mirror include/scene_proto/scene_proto.h under the same names.
"""

import ctypes
import os

SCENE_HAS_TIME = 0x1

SCENE_OBJECT_HAS_BOX = 0x20
SCENE_OBJECT_HAS_POLYGON = 0x40
SCENE_OBJECT_HAS_VELOCITY = 0x80
SCENE_OBJECT_HAS_CONFIDENCE = 0x8000
SCENE_OBJECT_HAS_VELOCITY3D = 0x10000
SCENE_OBJECT_HAS_POSITION = 0x20000
SCENE_OBJECT_HAS_LABEL = 0x40000
SCENE_OBJECT_HAS_AREA = 0x80000
SCENE_OBJECT_HAS_COVARIANCE = 0x100000

SCENE_EVENT_HAS_OBJECT_ID = 0x200
SCENE_EVENT_HAS_OBJECT_IDS = 0x400


class scene_vertex_t(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int16), ("y", ctypes.c_int16)]


class scene_object_t(ctypes.Structure):
    pass


class scene_event_t(ctypes.Structure):
    pass


scene_object_t._fields_ = [
    ("next", ctypes.POINTER(scene_object_t)),
    ("flags", ctypes.c_uint64),
    ("id", ctypes.c_uint32),
    ("confidence", ctypes.c_int16),
    ("box_x", ctypes.c_int16),
    ("box_y", ctypes.c_int16),
    ("box_width", ctypes.c_int16),
    ("box_height", ctypes.c_int16),
    ("polygon", ctypes.POINTER(scene_vertex_t)),
    ("polygon_length", ctypes.c_uint32),
    ("velocity_x", ctypes.c_int32),
    ("velocity_y", ctypes.c_int32),
    ("velocity3d_x", ctypes.c_int32),
    ("velocity3d_y", ctypes.c_int32),
    ("velocity3d_z", ctypes.c_int32),
    ("position_x", ctypes.c_int32),
    ("position_y", ctypes.c_int32),
    ("position_z", ctypes.c_int32),
    ("label_id", ctypes.c_uint32),
    ("area", ctypes.c_int32),
    ("covariance", ctypes.POINTER(ctypes.c_int32)),
    ("covariance_length", ctypes.c_uint32),
]

scene_event_t._fields_ = [
    ("next", ctypes.POINTER(scene_event_t)),
    ("flags", ctypes.c_uint64),
    ("action", ctypes.c_int32),
    ("object_id", ctypes.c_int32),
    ("object_ids", ctypes.POINTER(ctypes.c_int32)),
    ("num_object_ids", ctypes.c_int32),
]


class scene_t(ctypes.Structure):
    _fields_ = [
        ("first_object", ctypes.POINTER(scene_object_t)),
        ("first_event", ctypes.POINTER(scene_event_t)),
        ("num_events", ctypes.c_uint32),
        ("frac_bits", ctypes.c_uint32),
        ("flags", ctypes.c_uint64),
        ("time", ctypes.c_uint64),
        ("host_reserved64", ctypes.c_uint64),
        ("host_reserved32", ctypes.c_uint32),
    ]


class EncodeError(Exception):
    """scene_serialize_protobuf returned -1."""


_OBJECT_ARRAYS = {"polygon": "polygon_length", "covariance": "covariance_length"}
_EVENT_ARRAYS = {"object_ids": "num_object_ids"}

_libc = ctypes.CDLL(None)
_libc.malloc.restype = ctypes.c_void_p
_libc.malloc.argtypes = [ctypes.c_size_t]

_host = ctypes.CDLL(os.environ["SCENE_HOST_LIB"], mode=ctypes.RTLD_GLOBAL)
_lib = ctypes.CDLL(os.environ["SCENE_PROTO_LIB"])

_scene_p = ctypes.POINTER(scene_t)
_object_p = ctypes.POINTER(scene_object_t)
_event_p = ctypes.POINTER(scene_event_t)

_host.scene_create.restype = _scene_p
_host.scene_create.argtypes = [ctypes.c_uint32]
_host.scene_add_object.restype = _object_p
_host.scene_add_object.argtypes = [_scene_p, ctypes.c_uint32]
_host.scene_add_event.restype = _event_p
_host.scene_add_event.argtypes = [_scene_p, ctypes.c_int32]
_host.scene_destroy.restype = None
_host.scene_destroy.argtypes = [_scene_p]

_lib.scene_get_protobuf_size.restype = ctypes.c_uint32
_lib.scene_get_protobuf_size.argtypes = [_scene_p]
_lib.scene_serialize_protobuf.restype = ctypes.c_int
_lib.scene_serialize_protobuf.argtypes = [
    _scene_p,
    ctypes.POINTER(ctypes.c_uint8),
    ctypes.c_bool,
    ctypes.c_bool,
    ctypes.c_bool,
    ctypes.c_bool,
    ctypes.POINTER(ctypes.c_uint32),
    ctypes.c_char_p,
]
_lib.scene_deserialize_protobuf.restype = _scene_p
_lib.scene_deserialize_protobuf.argtypes = [ctypes.POINTER(ctypes.c_uint8), ctypes.c_uint32]


def _malloc_array(ctype, values):
    """A malloc'd array holding `values` (the host frees it with free())."""
    size = ctypes.sizeof(ctype) * max(len(values), 1)
    address = _libc.malloc(size)
    if not address:
        raise MemoryError("malloc")
    array = ctypes.cast(address, ctypes.POINTER(ctype))
    for i, value in enumerate(values):
        array[i] = value
    return array


def _fill(record, values, arrays, fill_array):
    for key, value in values.items():
        if key in arrays:
            setattr(record, key, fill_array(key, value))
            setattr(record, arrays[key], len(value))
    for key, value in values.items():
        if key not in arrays:
            setattr(record, key, value)


def _object_array(key, value):
    if key == "polygon":
        return _malloc_array(scene_vertex_t, [scene_vertex_t(x, y) for x, y in value])
    return _malloc_array(ctypes.c_int32, value)


def _event_array(_key, value):
    return _malloc_array(ctypes.c_int32, value)


def build_scene(objects=(), events=(), time=0, frac_bits=8, flags=0):
    scene = _host.scene_create(frac_bits)
    if not scene:
        raise MemoryError("scene_create")
    scene.contents.time = time
    scene.contents.flags = flags
    # The stand-in host adds at the head: add the last first to keep order.
    for values in reversed(list(objects)):
        record = _host.scene_add_object(scene, values.get("id", 0))
        _fill(record.contents, values, _OBJECT_ARRAYS, _object_array)
    for values in reversed(list(events)):
        record = _host.scene_add_event(scene, values.get("action", 0))
        _fill(record.contents, values, _EVENT_ARRAYS, _event_array)
    return scene


def destroy(scene):
    _host.scene_destroy(scene)


def bound(scene):
    return _lib.scene_get_protobuf_size(scene)


def encode(
    scene,
    with_boxes=False,
    with_polygons=False,
    with_velocity=False,
    all_objects=True,
    options=None,
):
    capacity = bound(scene)
    buffer = (ctypes.c_uint8 * max(capacity, 1))()
    out_size = ctypes.c_uint32(0)
    encoded_options = options.encode() if isinstance(options, str) else options
    rc = _lib.scene_serialize_protobuf(
        scene,
        buffer,
        with_boxes,
        with_polygons,
        with_velocity,
        all_objects,
        ctypes.byref(out_size),
        encoded_options,
    )
    if rc != 0:
        raise EncodeError("scene_serialize_protobuf returned %d" % rc)
    if out_size.value > capacity:
        raise AssertionError("frame of %d bytes exceeds the bound %d" % (out_size.value, capacity))
    return bytes(buffer[: out_size.value])


def _array(pointer, length, convert):
    if not pointer:
        return None
    return [convert(pointer[i]) for i in range(length)]


def _record_dict(record, arrays, convert):
    result = {}
    for name, _ctype in record._fields_:
        if name == "next" or name in arrays:
            continue
        result[name] = getattr(record, name)
    for name, length_name in arrays.items():
        length = max(getattr(record, length_name), 0)
        result[name] = _array(getattr(record, name), length, convert[name])
    return result


def read_scene(scene):
    s = scene.contents
    objects = []
    o = s.first_object
    while o:
        objects.append(
            _record_dict(
                o.contents,
                _OBJECT_ARRAYS,
                {"polygon": lambda v: (v.x, v.y), "covariance": int},
            )
        )
        o = o.contents.next
    events = []
    e = s.first_event
    while e:
        events.append(_record_dict(e.contents, _EVENT_ARRAYS, {"object_ids": int}))
        e = e.contents.next
    return {
        "flags": s.flags,
        "time": s.time,
        "frac_bits": s.frac_bits,
        "num_events": s.num_events,
        "objects": objects,
        "events": events,
    }


def decode(frame, frac_bits=8):
    data = (ctypes.c_uint8 * max(len(frame), 1)).from_buffer_copy(bytes(frame) or b"\0")
    scene = _lib.scene_deserialize_protobuf(data, frac_bits)
    if not scene:
        return None
    try:
        return read_scene(scene)
    finally:
        destroy(scene)
