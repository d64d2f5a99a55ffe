// Plain-value copies of host scenes for the decoder and round-trip tests.
//
// A snapshot holds every member of every record by value, with the arrays
// copied out, so that a whole decoded scene compares against an expected
// one with a single EXPECT_EQ and prints field by field when it differs.
#ifndef SCENE_TEST_SCENE_SNAPSHOT_HPP
#define SCENE_TEST_SCENE_SNAPSHOT_HPP

#include "scene_host.h"
#include <scene_proto/scene_proto.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace scene_test {

// Stays an aggregate, with default values but no constructor, so the object overload of snapshot
// can append a vertex from a braced pair.
struct Vertex {
    int16_t x = 0;
    int16_t y = 0;
    bool operator==(const Vertex &o) const { return x == o.x && y == o.y; }
};

// The values stand as the record holds them, whatever flags says: a velocity left in a record
// without its flag still takes part in the comparison. Array presence, contents and length are
// three separate members, so a null polygon with polygon_length 3 is kept as false, an empty
// vector and 3, and differs from a non-null polygon of length 0.
struct ObjectSnap {
    uint64_t flags = 0;
    uint32_t id = 0;
    int16_t confidence = 0;
    int16_t box_x = 0;
    int16_t box_y = 0;
    int16_t box_width = 0;
    int16_t box_height = 0;
    bool has_polygon_array = false; // polygon pointer non-null
    std::vector<Vertex> polygon;
    uint32_t polygon_length = 0;
    int32_t velocity_x = 0;
    int32_t velocity_y = 0;
    int32_t velocity3d_x = 0;
    int32_t velocity3d_y = 0;
    int32_t velocity3d_z = 0;
    int32_t position_x = 0;
    int32_t position_y = 0;
    int32_t position_z = 0;
    uint32_t label_id = 0;
    int32_t area = 0;
    bool has_covariance_array = false; // covariance pointer non-null
    std::vector<int32_t> covariance;
    uint32_t covariance_length = 0;

    // A member added to the struct has to be added here, in snapshot and in operator<< as well.
    // Missed here, a difference in it goes unnoticed; missed in the printer, a failed comparison
    // can show two identical texts.
    bool operator==(const ObjectSnap &o) const
    {
        return flags == o.flags && id == o.id && confidence == o.confidence && box_x == o.box_x &&
               box_y == o.box_y && box_width == o.box_width && box_height == o.box_height &&
               has_polygon_array == o.has_polygon_array && polygon == o.polygon &&
               polygon_length == o.polygon_length && velocity_x == o.velocity_x &&
               velocity_y == o.velocity_y && velocity3d_x == o.velocity3d_x &&
               velocity3d_y == o.velocity3d_y && velocity3d_z == o.velocity3d_z &&
               position_x == o.position_x && position_y == o.position_y &&
               position_z == o.position_z && label_id == o.label_id && area == o.area &&
               has_covariance_array == o.has_covariance_array && covariance == o.covariance &&
               covariance_length == o.covariance_length;
    }
};

// Follows the same scheme as ObjectSnap, except that the count is signed and is kept even when it
// is negative and no ids could be copied.
struct EventSnap {
    uint64_t flags = 0;
    int32_t action = 0;
    int32_t object_id = 0;
    bool has_ids_array = false; // object_ids pointer non-null
    std::vector<int32_t> object_ids;
    int32_t num_object_ids = 0;

    bool operator==(const EventSnap &o) const
    {
        return flags == o.flags && action == o.action && object_id == o.object_id &&
               has_ids_array == o.has_ids_array && object_ids == o.object_ids &&
               num_object_ids == o.num_object_ids;
    }
};

// num_events is the scene's own counter, kept apart from events.size(), so a counter that
// disagrees with the list shows up in a comparison. The list pointers are left out, because two
// equal scenes live at different addresses.
struct SceneSnap {
    uint64_t flags = 0;
    uint32_t frac_bits = 0;
    uint64_t time = 0;
    uint64_t host_reserved64 = 0;
    uint32_t host_reserved32 = 0;
    uint32_t num_events = 0;
    std::vector<ObjectSnap> objects; // list order
    std::vector<EventSnap> events;   // list order

    // The vectors compare element by element in order, so the same objects linked in another order
    // make two scenes unequal.
    bool operator==(const SceneSnap &o) const
    {
        return flags == o.flags && frac_bits == o.frac_bits && time == o.time &&
               host_reserved64 == o.host_reserved64 && host_reserved32 == o.host_reserved32 &&
               num_events == o.num_events && objects == o.objects && events == o.events;
    }
};

// Copies the arrays out, so the result stays usable after the scene is released. A non-null
// polygon or covariance must have at least as many readable elements as its length says.
inline ObjectSnap snapshot(const scene_object_t &o)
{
    ObjectSnap s;
    s.flags = o.flags;
    s.id = o.id;
    s.confidence = o.confidence;
    s.box_x = o.box_x;
    s.box_y = o.box_y;
    s.box_width = o.box_width;
    s.box_height = o.box_height;
    s.has_polygon_array = o.polygon != nullptr;
    if (o.polygon != nullptr) {
        // Converts vertex by vertex because the host's vertex type is not Vertex. With length 0
        // nothing is appended, and has_polygon_array alone tells the array from a null one.
        for (uint32_t i = 0; i < o.polygon_length; ++i) {
            s.polygon.push_back({o.polygon[i].x, o.polygon[i].y});
        }
    }
    s.polygon_length = o.polygon_length;
    s.velocity_x = o.velocity_x;
    s.velocity_y = o.velocity_y;
    s.velocity3d_x = o.velocity3d_x;
    s.velocity3d_y = o.velocity3d_y;
    s.velocity3d_z = o.velocity3d_z;
    s.position_x = o.position_x;
    s.position_y = o.position_y;
    s.position_z = o.position_z;
    s.label_id = o.label_id;
    s.area = o.area;
    s.has_covariance_array = o.covariance != nullptr;
    if (o.covariance != nullptr) {
        s.covariance.assign(o.covariance, o.covariance + o.covariance_length);
    }
    s.covariance_length = o.covariance_length;
    return s;
}

// The ids are copied only for a positive count, while the pointer's presence and the raw count are
// recorded regardless.
inline EventSnap snapshot(const scene_event_t &e)
{
    EventSnap s;
    s.flags = e.flags;
    s.action = e.action;
    s.object_id = e.object_id;
    s.has_ids_array = e.object_ids != nullptr;
    // The count is signed, and a negative one would put the end of the range before its start. A
    // non-null pointer with a count of -1 therefore gives has_ids_array true, no ids and
    // num_object_ids -1.
    if (e.object_ids != nullptr && e.num_object_ids > 0) {
        s.object_ids.assign(e.object_ids, e.object_ids + e.num_object_ids);
    }
    s.num_object_ids = e.num_object_ids;
    return s;
}

// Follows the next links until null and never uses num_events as a limit: two linked events with a
// counter of 5 give two entries in events and num_events 5. The lists must end in null, since a
// cycle would keep the loop running.
inline SceneSnap snapshot(const scene_t &scene)
{
    SceneSnap s;
    s.flags = scene.flags;
    s.frac_bits = scene.frac_bits;
    s.time = scene.time;
    s.host_reserved64 = scene.host_reserved64;
    s.host_reserved32 = scene.host_reserved32;
    s.num_events = scene.num_events;
    for (const scene_object_t *o = scene.first_object; o != nullptr; o = o->next) {
        s.objects.push_back(snapshot(*o));
    }
    for (const scene_event_t *e = scene.first_event; e != nullptr; e = e->next) {
        s.events.push_back(snapshot(*e));
    }
    return s;
}

// The decoder's arrays a record holds (polygon, covariance; ids).
inline uint32_t arrays_of(const ObjectSnap &o)
{
    // Counts pointers, not elements: a non-null array of length 0 still adds one.
    return (o.has_polygon_array ? 1U : 0U) + (o.has_covariance_array ? 1U : 0U);
}

inline uint32_t arrays_of(const EventSnap &e)
{
    return e.has_ids_array ? 1U : 0U;
}

// Sums over the objects and events copied into the snapshot. One object with both arrays, one with
// only a polygon and one event with ids give 2 + 1 + 1 = 4.
inline uint32_t arrays_of(const SceneSnap &s)
{
    uint32_t n = 0;
    for (const ObjectSnap &o : s.objects) {
        n += arrays_of(o);
    }
    for (const EventSnap &e : s.events) {
        n += arrays_of(e);
    }
    return n;
}

// " name [ a b ... ]" with each element as `put` prints it, or " name null"
// where the record has no array.
template <typename T, typename Put>
void put_array(std::ostream &os, const char *name, bool present, const std::vector<T> &values,
               Put put)
{
    os << ' ' << name;
    // Keeps a missing array apart from an empty one, which prints as "[ ]".
    if (!present) {
        os << " null";
        return;
    }
    os << " [";
    for (const T &v : values) {
        os << ' ';
        put(v);
    }
    os << " ]";
}

// The lengths are printed apart from the arrays, so a length that disagrees with its contents is
// visible. std::hex stays in force on a stream until changed, hence the std::dec straight after
// the flags; without it id 16 would print as 10.
inline std::ostream &operator<<(std::ostream &os, const ObjectSnap &o)
{
    os << "{flags 0x" << std::hex << o.flags << std::dec << " id " << o.id << " confidence "
       << o.confidence << " box " << o.box_x << ',' << o.box_y << ',' << o.box_width << ','
       << o.box_height << " polygon_length " << o.polygon_length;
    put_array(os, "polygon", o.has_polygon_array, o.polygon,
              [&os](const Vertex &v) { os << v.x << ',' << v.y; });
    os << " velocity " << o.velocity_x << ',' << o.velocity_y << " velocity3d " << o.velocity3d_x
       << ',' << o.velocity3d_y << ',' << o.velocity3d_z << " position " << o.position_x << ','
       << o.position_y << ',' << o.position_z << " label_id " << o.label_id << " area " << o.area
       << " covariance_length " << o.covariance_length;
    put_array(os, "covariance", o.has_covariance_array, o.covariance,
              [&os](int32_t c) { os << c; });
    return os << '}';
}

// num_object_ids comes from the record and not from the vector, so a negative count is printed as
// it is.
inline std::ostream &operator<<(std::ostream &os, const EventSnap &e)
{
    os << "{flags 0x" << std::hex << e.flags << std::dec << " action " << e.action << " object_id "
       << e.object_id << " num_object_ids " << e.num_object_ids;
    put_array(os, "ids", e.has_ids_array, e.object_ids, [&os](int32_t id) { os << id; });
    return os << '}';
}

// Being in the namespace of the snapshot types, the operator is found by argument-dependent lookup
// when a test framework prints a failed comparison. Each record starts its own line, and no
// newline follows the last.
inline std::ostream &operator<<(std::ostream &os, const SceneSnap &s)
{
    os << "scene {flags 0x" << std::hex << s.flags << std::dec << " frac_bits " << s.frac_bits
       << " time " << s.time << " reserved " << s.host_reserved64 << ',' << s.host_reserved32
       << " num_events " << s.num_events << "}";
    for (const ObjectSnap &o : s.objects) {
        os << "\n  object " << o;
    }
    for (const EventSnap &e : s.events) {
        os << "\n  event " << e;
    }
    return os;
}

} // namespace scene_test

#endif // SCENE_TEST_SCENE_SNAPSHOT_HPP
