// Scene decoder: length-prefixed Scene.Scene frame -> new host scene.
//
// Two entry points share one walk over the unpacked message:
// scene_deserialize_protobuf unpacks with protobuf-c's default allocator and
// trusts the buffer to hold the frame; scene_deserialize_protobuf_bounded
// checks the prefix against the bytes available and a cap, unpacks into a
// per-call arena and says what it did in a report.
#include "fixed_point.hpp"
#include "frame.hpp"
#include <scene_proto/scene_proto.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace scene_proto {
namespace {

// Owns a message unpacked with the default allocator for one call.
class Unpacked {
  public:
    Unpacked(size_t length, const uint8_t *data) : msg_(scene__scene__unpack(nullptr, length, data))
    {
    }
    Unpacked(const Unpacked &) = delete;
    Unpacked &operator=(const Unpacked &) = delete;
    ~Unpacked() { scene__scene__free_unpacked(msg_, nullptr); }
    const Scene__Scene *get() const { return msg_; }

  private:
    Scene__Scene *msg_;
};

// A bump allocator for one unpack. Memory comes from malloc in chunks that
// the destructor releases; the message is never freed piece by piece.
// Chunk sizes start from an estimate of the message's unpacked size and
// double up to kMaxChunk. A request larger than half the next chunk (the
// pointer arrays of long repeated fields, protobuf-c's scratch tables of a
// large message) gets a block of exactly its size, which free() releases at
// once; every other free() does nothing. So a chunk's unused tail is always
// smaller than the request that did not fit, and the memory held stays
// within about twice what the message needs.
class Arena {
  public:
    explicit Arena(size_t body_length) : next_size_(first_chunk_size(body_length)) {}
    Arena(const Arena &) = delete;
    Arena &operator=(const Arena &) = delete;
    ~Arena()
    {
        release(chunks_);
        release(blocks_);
    }

    ProtobufCAllocator allocator() { return {&Arena::alloc_cb, &Arena::free_cb, this}; }
    // Whether a request could not be served (malloc gave null).
    bool failed() const { return failed_; }

  private:
    struct Chunk {
        Chunk *next;
    };
    // protobuf-c's records and arrays hold nothing wider than 8 bytes:
    // pointers, size_t, 64-bit integers, doubles.
    static constexpr size_t kAlign = 8;
    static_assert(alignof(void *) <= kAlign && alignof(uint64_t) <= kAlign &&
                      alignof(double) <= kAlign && alignof(size_t) <= kAlign,
                  "arena alignment");
    static constexpr size_t kHeader = (sizeof(Chunk) + kAlign - 1) & ~(kAlign - 1);
    static constexpr size_t kMinChunk = size_t{1} << 10;
    static constexpr size_t kMaxChunk = size_t{1} << 20;
    // A page less glibc's chunk header.
    static constexpr size_t kFirstChunkCap = 4096 - 16;

    // Most frames unpack to 4 to 8 times their length. The first chunk stays
    // small all the same: larger first requests made the cost of a call
    // depend on where glibc's heap happened to stand (measured: 0.8 to 2.6
    // times the default allocator's unpack for a 4 KB frame), while chunks
    // that double from a few KiB cost only a handful of malloc calls.
    static constexpr size_t first_chunk_size(size_t body_length)
    {
        const size_t estimate =
            body_length < kFirstChunkCap / 8 ? 8 * body_length + kHeader : kFirstChunkCap;
        return estimate < kMinChunk        ? kMinChunk
               : estimate < kFirstChunkCap ? estimate
                                           : kFirstChunkCap;
    }

    static unsigned char *data_of(Chunk *c)
    {
        return reinterpret_cast<unsigned char *>(c) + kHeader;
    }

    static void release(Chunk *c)
    {
        while (c != nullptr) {
            Chunk *next = c->next;
            std::free(c);
            c = next;
        }
    }

    static void *alloc_cb(void *self, size_t size)
    {
        return static_cast<Arena *>(self)->alloc(size);
    }
    static void free_cb(void *self, void *p) { static_cast<Arena *>(self)->free_block(p); }

    void *alloc(size_t size)
    {
        if (size > SIZE_MAX / 2) {
            failed_ = true;
            return nullptr;
        }
        // Also a zero-byte request gets a distinct, aligned block.
        const size_t rounded = ((size == 0 ? 1 : size) + kAlign - 1) & ~(kAlign - 1);
        if (rounded <= static_cast<size_t>(end_ - cursor_)) {
            void *p = cursor_;
            cursor_ += rounded;
            return p;
        }
        return rounded > next_size_ / 2 ? new_block(rounded) : new_chunk(rounded);
    }

    Chunk *take(size_t data, Chunk *&list)
    {
        auto *c = static_cast<Chunk *>(std::malloc(kHeader + data));
        if (c == nullptr) {
            failed_ = true;
            return nullptr;
        }
        c->next = list;
        list = c;
        return c;
    }

    // A block of its own; the current chunk keeps serving small requests.
    void *new_block(size_t rounded)
    {
        Chunk *c = take(rounded, blocks_);
        return c != nullptr ? data_of(c) : nullptr;
    }

    void *new_chunk(size_t rounded)
    {
        Chunk *c = take(next_size_, chunks_);
        if (c == nullptr) {
            return nullptr;
        }
        cursor_ = data_of(c) + rounded;
        end_ = data_of(c) + next_size_;
        next_size_ = next_size_ >= kMaxChunk / 2 ? kMaxChunk : 2 * next_size_;
        return data_of(c);
    }

    // Blocks are few (each is larger than half a chunk): a walk finds one.
    void free_block(void *p)
    {
        for (Chunk **link = &blocks_; *link != nullptr; link = &(*link)->next) {
            if (data_of(*link) == p) {
                Chunk *c = *link;
                *link = c->next;
                std::free(c);
                return;
            }
        }
    }

    Chunk *chunks_ = nullptr; // shared by the small requests, newest first
    Chunk *blocks_ = nullptr; // one large request each, newest first
    unsigned char *cursor_ = nullptr;
    unsigned char *end_ = nullptr;
    size_t next_size_;
    bool failed_ = false;
};

// What the walk stored and what it left out.
struct Tally {
    uint32_t objects_stored = 0;
    uint32_t events_stored = 0;
    uint32_t arrays_dropped = 0;
    scene_status_t first_loss = SCENE_STATUS_OK;

    void lost(scene_status_t why)
    {
        if (first_loss == SCENE_STATUS_OK) {
            first_loss = why;
        }
    }
    void array_dropped()
    {
        ++arrays_dropped;
        lost(SCENE_STATUS_OUT_OF_MEMORY);
    }
    // What the host's scene_add_object or scene_add_event gave: a record,
    // counted in `count`, or null, a refusal.
    bool stored(const void *record, uint32_t &count)
    {
        if (record == nullptr) {
            lost(SCENE_STATUS_HOST_REFUSED);
            return false;
        }
        ++count;
        return true;
    }
};

class ObjectDecoder {
  public:
    ObjectDecoder(FixedScale scale, Tally &tally) : scale_(scale), tally_(tally) {}

    void decode(scene_t *scene, const Scene__Object &m) const
    {
        const uint32_t id = m.id; // 0 when absent: unpack starts from init
        scene_object_t *o = scene_add_object(scene, id);
        if (!tally_.stored(o, tally_.objects_stored)) {
            return;
        }
        o->id = id;
        o->confidence = s16(m.confidence);
        if (m.optional_confidence_case == SCENE__OBJECT__OPTIONAL_CONFIDENCE_CONFIDENCE) {
            o->flags |= SCENE_OBJECT_HAS_CONFIDENCE;
        }
        box(o, m.bounding_box);
        polygon(o, m.polygon);
        velocity(o, m.velocity, m.velocity3d);
        if (m.optional_position_case == SCENE__OBJECT__OPTIONAL_POSITION_POSITION &&
            m.position != nullptr) {
            o->flags |= SCENE_OBJECT_HAS_POSITION;
            o->position_x = s32(m.position->x);
            o->position_y = s32(m.position->y);
            o->position_z = s32(m.position->z);
        }
        label(o, m.labels);
        o->area = s32(m.area);
        if (m.optional_area_case == SCENE__OBJECT__OPTIONAL_AREA_AREA) {
            o->flags |= SCENE_OBJECT_HAS_AREA;
        }
        covariance(o, m.covariance);
    }

  private:
    int32_t s32(float x) const { return scale_.to_fixed(x); }
    int16_t s16(float x) const { return narrow_s16(scale_.to_fixed(x)); }

    // A new host array (malloc) of `n` values, value i from convert(i); null,
    // and counted as dropped, when the allocation fails.
    template <typename T, typename Convert> T *host_array(size_t n, Convert convert) const
    {
        auto *values = static_cast<T *>(std::malloc(n * sizeof(T)));
        if (values == nullptr) {
            tally_.array_dropped();
            return nullptr;
        }
        for (size_t i = 0; i < n; ++i) {
            values[i] = convert(i);
        }
        return values;
    }

    void box(scene_object_t *o, const Scene__BoundingBox *b) const
    {
        if (b == nullptr) {
            return;
        }
        o->flags |= SCENE_OBJECT_HAS_BOX;
        o->box_x = s16(b->left);
        o->box_y = s16(b->bottom);
        const float width = b->right - b->left;
        const float height = b->top - b->bottom;
        o->box_width = s16(width);
        o->box_height = s16(height);
    }

    void polygon(scene_object_t *o, const Scene__Polygon *p) const
    {
        if (p == nullptr) {
            return;
        }
        o->polygon_length = static_cast<uint32_t>(p->n_points);
        // Also for no points: an empty polygon is still a polygon.
        o->polygon = host_array<scene_vertex_t>(p->n_points, [&](size_t i) {
            return scene_vertex_t{s16(p->points[i]->x), s16(p->points[i]->y)};
        });
        if (o->polygon != nullptr) {
            o->flags |= SCENE_OBJECT_HAS_POLYGON;
        }
    }

    void velocity(scene_object_t *o, const Scene__Velocity *v, const Scene__Velocity *v3) const
    {
        if (v == nullptr) {
            return; // a velocity3d alone is ignored
        }
        if (v3 != nullptr) {
            o->velocity_x = s32(v->vx);
            o->velocity_y = s32(v->vy);
            o->velocity3d_x = s32(v3->vx);
            o->velocity3d_y = s32(v3->vy);
            o->velocity3d_z = s32(v3->vz);
            o->flags |= SCENE_OBJECT_HAS_VELOCITY | SCENE_OBJECT_HAS_VELOCITY3D;
        } else if (v->optional_vz_case == SCENE__VELOCITY__OPTIONAL_VZ_VZ) {
            o->velocity3d_x = s32(v->vx);
            o->velocity3d_y = s32(v->vy);
            o->velocity3d_z = s32(v->vz);
            o->flags |= SCENE_OBJECT_HAS_VELOCITY3D;
        } else {
            o->velocity_x = s32(v->vx);
            o->velocity_y = s32(v->vy);
            o->flags |= SCENE_OBJECT_HAS_VELOCITY;
        }
    }

    // Only the first label counts, and only when it carries an id.
    void label(scene_object_t *o, const Scene__Labels *labels) const
    {
        if (labels == nullptr || labels->n_labels == 0 || labels->labels[0] == nullptr) {
            return;
        }
        const Scene__Label &first = *labels->labels[0];
        if (first.optional_id_case != SCENE__LABEL__OPTIONAL_ID_ID) {
            return;
        }
        const uint64_t noted = o->flags;
        o->flags |= SCENE_OBJECT_HAS_LABEL;
        o->label_id = first.id;
        if ((noted & SCENE_OBJECT_HAS_CONFIDENCE) == 0 &&
            first.optional_confidence_case == SCENE__LABEL__OPTIONAL_CONFIDENCE_CONFIDENCE) {
            o->confidence = s16(first.confidence);
            o->flags |= SCENE_OBJECT_HAS_CONFIDENCE;
        }
    }

    void covariance(scene_object_t *o, const Scene__Covariance *c) const
    {
        if (c == nullptr) {
            return;
        }
        o->covariance_length = static_cast<uint32_t>(c->n_elements);
        o->covariance =
            host_array<int32_t>(c->n_elements, [&](size_t j) { return s32(c->elements[j]); });
        if (o->covariance != nullptr) {
            o->flags |= SCENE_OBJECT_HAS_COVARIANCE;
        }
    }

    FixedScale scale_;
    Tally &tally_;
};

// The action as the integer on the wire. Any number may arrive, and reading
// one outside the enumeration's values through the enumeration type is
// undefined in C++: copy the int-sized representation instead.
int32_t wire_action(const Scene__Event &m)
{
    static_assert(sizeof(m.action) == sizeof(int32_t), "enumeration is int-sized");
    int32_t action = 0;
    std::memcpy(&action, &m.action, sizeof(action));
    return action;
}

void decode_event(scene_t *scene, const Scene__Event &m, Tally &tally)
{
    const int32_t action = wire_action(m);
    scene_event_t *e = scene_add_event(scene, action);
    if (!tally.stored(e, tally.events_stored)) {
        return;
    }
    e->action = action;
    e->object_id = m.object_id;
    e->flags |= SCENE_EVENT_HAS_OBJECT_ID;
    const size_t n = m.n_object_ids;
    e->num_object_ids = static_cast<int32_t>(n);
    if (n == 0) {
        return;
    }
    e->object_ids = static_cast<int32_t *>(std::malloc(n * sizeof(int32_t)));
    if (e->object_ids == nullptr) {
        tally.array_dropped();
        return;
    }
    std::memcpy(e->object_ids, m.object_ids, n * sizeof(int32_t));
    e->flags |= SCENE_EVENT_HAS_OBJECT_IDS;
}

// The walk both decoders share: a new host scene from the unpacked message,
// or null when scene_create refuses. Objects and then events are added from
// the last entry to the first.
scene_t *build_scene(const Scene__Scene &m, uint32_t frac_bits, Tally &tally)
{
    scene_t *scene = scene_create(frac_bits);
    if (scene == nullptr) {
        return nullptr;
    }
    scene->flags |= SCENE_HAS_TIME;
    scene->time = m.time;
    scene->host_reserved64 = 0;
    scene->host_reserved32 = 0;

    const ObjectDecoder objects(FixedScale(frac_bits), tally);
    for (size_t i = m.n_objects; i-- > 0;) {
        objects.decode(scene, *m.objects[i]);
    }
    for (size_t i = m.n_events; i-- > 0;) {
        decode_event(scene, *m.events[i], tally);
    }
    return scene;
}

// A frame's body holds fewer than 2^31 bytes, so fewer entries than that.
uint32_t entry_count(size_t n)
{
    return static_cast<uint32_t>(n);
}

} // namespace
} // namespace scene_proto

extern "C" scene_t *scene_deserialize_protobuf(const uint8_t *buffer, uint32_t frac_bits)
{
    using namespace scene_proto;
    if (buffer == nullptr) {
        return nullptr;
    }
    const uint32_t total = read_prefix(buffer);
    if (!valid_total(total)) {
        return nullptr;
    }
    const Unpacked unpacked(total - kPrefixSize, buffer + kPrefixSize);
    if (unpacked.get() == nullptr) {
        return nullptr;
    }
    Tally tally;
    return build_scene(*unpacked.get(), frac_bits, tally);
}

extern "C" scene_t *scene_deserialize_protobuf_bounded(const uint8_t *buffer, size_t available,
                                                       uint32_t max_frame, uint32_t frac_bits,
                                                       scene_decode_report_t *report)
{
    using namespace scene_proto;
    scene_decode_report_t r{};
    scene_t *scene = nullptr;
    const auto done = [&](scene_status_t status) {
        r.status = status;
        if (report != nullptr) {
            *report = r;
        }
        return scene;
    };

    const scene_status_t prefix = check_prefix(buffer, available, r.frame_length);
    if (prefix != SCENE_STATUS_OK) {
        return done(prefix);
    }
    const uint32_t total = r.frame_length;
    if (total > (max_frame == 0 ? kMaxFrameSize : max_frame)) {
        return done(SCENE_STATUS_BEYOND_CAP);
    }
    if (total > available) {
        return done(SCENE_STATUS_TRUNCATED);
    }

    const size_t body_length = total - kPrefixSize;
    Arena arena(body_length);
    ProtobufCAllocator allocator = arena.allocator();
    const Scene__Scene *m = scene__scene__unpack(&allocator, body_length, buffer + kPrefixSize);
    if (m == nullptr) {
        return done(arena.failed() ? SCENE_STATUS_OUT_OF_MEMORY : SCENE_STATUS_INVALID_BODY);
    }
    r.objects_in_message = entry_count(m->n_objects);
    r.events_in_message = entry_count(m->n_events);
    Tally tally;
    scene = build_scene(*m, frac_bits, tally);
    // The arena releases the message with its last chunk.
    if (scene == nullptr) {
        return done(SCENE_STATUS_HOST_REFUSED);
    }
    r.objects_stored = tally.objects_stored;
    r.events_stored = tally.events_stored;
    r.arrays_dropped = tally.arrays_dropped;
    return done(tally.first_loss);
}
