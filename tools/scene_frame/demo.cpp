// Synthetic tracking scenes for `scene-frame demo`.
//
// Objects move across a square image, enter at an edge, leave at another
// (a delete event), occasionally split in two or merge. Every object has a
// box and a polygon, so that all four encoder switches can be used; the
// other parts (confidence, 2-D / 3-D velocity, position, label, area,
// covariance) vary per object. No libm transcendental is used, so one seed
// gives the same stream on every platform.
#include "scene_frame.hpp"
#include "splitmix64.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace scene_frame {
namespace {

// Draws of the demo, from the seeded generator.
class Rng : public scene_support::SplitMix64 {
  public:
    using SplitMix64::SplitMix64;
    // The upper 53 bits of a draw fit a double exactly, so the result is a multiple of 2^-53 from
    // 0 up to, but never reaching, 1.0.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double range(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // Gives 0 .. n - 1. n must not be zero, which the callers ensure before they draw from a list
    // of tracks.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    bool chance(double p) { return uniform() < p; }
};

// Unit directions every 22.5 degrees, written out to stay clear of libm.
constexpr double kDir[16][2] = {
    {1.0, 0.0},
    {0.9238795325112867, 0.3826834323650898},
    {0.7071067811865476, 0.7071067811865476},
    {0.3826834323650898, 0.9238795325112867},
    {0.0, 1.0},
    {-0.3826834323650898, 0.9238795325112867},
    {-0.7071067811865476, 0.7071067811865476},
    {-0.9238795325112867, 0.3826834323650898},
    {-1.0, 0.0},
    {-0.9238795325112867, -0.3826834323650898},
    {-0.7071067811865476, -0.7071067811865476},
    {-0.3826834323650898, -0.9238795325112867},
    {0.0, -1.0},
    {0.3826834323650898, -0.9238795325112867},
    {0.7071067811865476, -0.7071067811865476},
    {0.9238795325112867, -0.3826834323650898},
};

constexpr uint64_t kTimeStep = 40000; // microseconds: 25 frames a second

// Motion is kept in doubles and image units; fill() and outline() convert to fixed point per
// frame, so rounding errors do not add up along a track.
struct Track {
    uint32_t id = 0;
    double x = 0, y = 0, w = 0, h = 0; // box: left, bottom, width, height
    double vx = 0, vy = 0;             // image units per frame
    double z = 0, vz = 0;              // depth
    double confidence = 0;             // 1.0 once confirmed
    // Drawn once in make_track(), so an object keeps the same set of parts in every frame.
    uint64_t parts = 0;                // SCENE_OBJECT_HAS_* beyond box and polygon
    uint32_t label = 0;
    uint32_t vertices = 0;
    // Index into kDir, 0 .. 15; advance() turns it by one direction per frame.
    uint32_t rotation = 0;
    // Number of matrix entries, 4 or 9, not the dimension.
    uint32_t covariance = 0;
};

struct Event {
    int32_t action;
    int32_t object_id;
    std::vector<int32_t> ids;
};

} // namespace

// State carried from frame to frame. Motion and shapes draw from the one generator, so adding,
// removing or reordering a draw changes everything after it for the same seed.
struct DemoScenes::World {
    DemoSettings settings;
    Rng rng;
    double extent;
    uint64_t frame = 0;
    uint32_t next_id = 1;
    std::vector<Track> tracks;

    // With 8 fractional bits the extent is 64, with 10 it is 2^4 = 16; both come to 16384 in fixed
    // point. That is half the s16 range, which leaves room for boxes that stick out of the image.
    explicit World(const DemoSettings &s) : settings(s), rng(s.seed)
    {
        // The image spans 0 .. extent on both axes, inside the s16 range
        // of the box fields at these fractional bits.
        extent = s.frac_bits <= 8 ? 64.0 : std::ldexp(1.0, 14 - static_cast<int>(s.frac_bits));
    }

    // Scales by 2^frac_bits, rounds and saturates: 1.5 with 8 fractional bits gives 384. The clamp
    // comes before the cast because converting an out-of-range double to an integer is undefined.
    int64_t fixed(double r, int64_t lo, int64_t hi) const
    {
        const double v = std::round(std::ldexp(r, static_cast<int>(settings.frac_bits)));
        return static_cast<int64_t>(
            std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
    }
    int16_t s16(double r) const { return static_cast<int16_t>(fixed(r, INT16_MIN, INT16_MAX)); }
    int32_t s32(double r) const { return static_cast<int32_t>(fixed(r, INT32_MIN, INT32_MAX)); }

    // Each call takes a fresh id, so ids of deleted or merged objects do not come back. With
    // at_edge the box starts half outside the left or right edge and moves inwards; otherwise it
    // starts wholly inside.
    Track make_track(bool at_edge)
    {
        Track t;
        t.id = next_id++;
        t.w = extent * rng.range(0.06, 0.16);
        t.h = extent * rng.range(0.06, 0.16);
        const double speed = extent * rng.range(0.01, 0.04);
        if (at_edge) {
            const bool from_left = rng.chance(0.5);
            t.x = from_left ? -t.w * 0.5 : extent - t.w * 0.5;
            t.vx = from_left ? speed : -speed;
        } else {
            t.x = rng.range(0.0, extent - t.w);
            t.vx = rng.chance(0.5) ? speed : -speed;
        }
        t.y = rng.range(0.0, extent - t.h);
        // At most half the horizontal speed, up or down.
        t.vy = speed * rng.range(-0.5, 0.5);
        t.z = extent * rng.range(0.2, 1.0);
        t.vz = speed * rng.range(-0.2, 0.2);
        t.confidence = rng.chance(0.7) ? 1.0 : 0.5;
        static constexpr uint64_t kVelocities[4] = {
            0, SCENE_OBJECT_HAS_VELOCITY, SCENE_OBJECT_HAS_VELOCITY3D,
            SCENE_OBJECT_HAS_VELOCITY | SCENE_OBJECT_HAS_VELOCITY3D};
        t.parts = kVelocities[rng.below(4)];
        t.parts |= rng.chance(0.9) ? SCENE_OBJECT_HAS_CONFIDENCE : 0;
        t.parts |= rng.chance(0.7) ? SCENE_OBJECT_HAS_POSITION : 0;
        t.parts |= rng.chance(0.6) ? SCENE_OBJECT_HAS_LABEL : 0;
        t.parts |= rng.chance(0.7) ? SCENE_OBJECT_HAS_AREA : 0;
        t.parts |= rng.chance(0.5) ? SCENE_OBJECT_HAS_COVARIANCE : 0;
        t.label = 1 + rng.below(5);
        // 3 to 8 vertices. Three is the least that makes a polygon, and outline() relies on the
        // upper bound to find distinct directions.
        t.vertices = 3 + rng.below(6);
        t.rotation = rng.below(16);
        t.covariance = rng.chance(0.5) ? 4 : 9;
        return t;
    }

    // True only once the whole box has passed an edge. A track entering with half its width inside
    // is therefore kept.
    bool outside(const Track &t) const
    {
        return t.x + t.w < 0.0 || t.x > extent || t.y + t.h < 0.0 || t.y > extent;
    }

    // The first call fills the scene and reports no events; later ones move it on. scene() must
    // follow, since it takes the time from the frame counter raised here.
    std::vector<Event> step()
    {
        std::vector<Event> events;
        if (frame == 0) {
            while (tracks.size() < settings.objects) {
                tracks.push_back(make_track(false));
            }
        } else {
            advance(events);
        }
        ++frame;
        return events;
    }

    // Departed tracks are removed first, so that a split or merge picks only from those still in
    // the image. A child split off here can already take part in the merge of the same frame.
    void advance(std::vector<Event> &events)
    {
        for (Track &t : tracks) {
            t.x += t.vx;
            t.y += t.vy;
            t.z = std::max(0.0, t.z + t.vz);
            // A track that starts at 0.5 is confirmed after four frames: 0.625, 0.75, 0.875, 1.0.
            t.confidence = std::min(1.0, t.confidence + 0.125);
            t.rotation = (t.rotation + 1) % 16;
        }
        for (auto it = tracks.begin(); it != tracks.end();) {
            if (outside(*it)) {
                events.push_back(
                    {SCENE__EVENT_ACTION__EVENT_DELETE, static_cast<int32_t>(it->id), {}});
                it = tracks.erase(it);
            } else {
                ++it;
            }
        }
        // Splits may raise the number of tracks to twice the configured one. The size tests come
        // first, so no random number is used when a split is impossible, and below() is not called
        // with zero.
        if (!tracks.empty() && tracks.size() < 2 * size_t{settings.objects} && rng.chance(0.15)) {
            const Track &parent = tracks[rng.below(static_cast<uint32_t>(tracks.size()))];
            Track child = make_track(false);
            child.x = parent.x;
            child.y = parent.y;
            // The child leaves the parent's corner with the vertical motion reversed: a parent at
            // 0.2 and a drawn 0.1 give -0.15.
            child.vy = -parent.vy + child.vy * 0.5;
            events.push_back({SCENE__EVENT_ACTION__EVENT_SPLIT,
                              static_cast<int32_t>(parent.id),
                              {static_cast<int32_t>(parent.id), static_cast<int32_t>(child.id)}});
            // Must stay after the last use of parent, a reference into tracks that this call can
            // invalidate by reallocating.
            tracks.push_back(child);
        }
        if (tracks.size() >= 2 && rng.chance(0.1)) {
            const auto n = static_cast<uint32_t>(tracks.size());
            const uint32_t a = rng.below(n);
            // The offset from a is 1 .. n - 1, so b always differs from a. With n = 3, a = 2 and a
            // draw of 1, b is 4 % 3 = 1.
            const uint32_t b = (a + 1 + rng.below(n - 1)) % n;
            const auto keep = static_cast<int32_t>(tracks[a].id);
            const auto gone = static_cast<int32_t>(tracks[b].id);
            events.push_back({SCENE__EVENT_ACTION__EVENT_MERGE, keep, {keep, gone}});
            // Erasing shifts later positions, so both ids were read above, while a and b were
            // still valid.
            tracks.erase(tracks.begin() + b);
        }
        if (tracks.size() < settings.objects && rng.chance(0.5)) {
            tracks.push_back(make_track(true));
        }
    }

    // Values are written for every part; the flags from t.parts tell which of them the object has.
    void fill(scene_object_t &o, const Track &t) const
    {
        o.flags |= SCENE_OBJECT_HAS_BOX | SCENE_OBJECT_HAS_POLYGON | t.parts;
        o.confidence = s16(t.confidence);
        o.box_x = s16(t.x);
        o.box_y = s16(t.y);
        o.box_width = s16(t.w);
        o.box_height = s16(t.h);
        // From units per frame to units per second, so 25.0 must agree with kTimeStep: 1000000 /
        // 40000 = 25.
        o.velocity_x = s32(t.vx * 25.0);
        o.velocity_y = s32(t.vy * 25.0);
        o.velocity3d_x = o.velocity_x;
        o.velocity3d_y = o.velocity_y;
        o.velocity3d_z = s32(t.vz * 25.0);
        o.position_x = s32(t.x + t.w * 0.5);
        o.position_y = s32(t.y + t.h * 0.5);
        o.position_z = s32(t.z);
        o.label_id = t.label;
        o.area = s32(t.w * t.h);
    }

    // Vertices on the ellipse inscribed in the box, a little uneven.
    void outline(scene_object_t &o, const Track &t)
    {
        auto *v = malloc_array<scene_vertex_t>(t.vertices);
        o.polygon = v;
        o.polygon_length = t.vertices;
        for (uint32_t i = 0; i < t.vertices; ++i) {
            // Spreads the vertices around the circle: five of them at rotation 14 use directions
            // 14, 1, 4, 7 and 10. With at most 8 vertices the step is at least 2, so none repeats.
            const double *d = kDir[(t.rotation + i * 16 / t.vertices) % 16];
            // One factor for both axes, at most 1.0, keeps the vertex inside the box. It is drawn
            // anew per frame, so the outline wobbles.
            const double r = rng.range(0.8, 1.0);
            v[i].x = s16(t.x + t.w * 0.5 * (1.0 + r * d[0]));
            v[i].y = s16(t.y + t.h * 0.5 * (1.0 + r * d[1]));
        }
    }

    // A symmetric positive covariance, 2x2 or 3x3, row by row.
    void covariance(scene_object_t &o, const Track &t)
    {
        auto *c = malloc_array<int32_t>(t.covariance);
        o.covariance = c;
        o.covariance_length = t.covariance;
        const uint32_t n = t.covariance == 4 ? 2 : 3;
        const double spread = t.w * 0.1;
        for (uint32_t row = 0; row < n; ++row) {
            // Only the upper triangle is drawn, and each value is stored on both sides of the
            // diagonal, which makes the matrix exactly symmetric.
            for (uint32_t col = row; col < n; ++col) {
                // A diagonal entry is at least 0.5 of the spread, while the other two in a 3x3 row
                // add up to at most 0.4. Before rounding, this dominance makes the matrix positive
                // definite.
                const double value =
                    row == col ? spread * rng.range(0.5, 1.0) : spread * rng.range(-0.2, 0.2);
                c[row * n + col] = s32(value);
                c[col * n + row] = s32(value);
            }
        }
    }

    // Not a pure conversion: the outlines and covariances draw from the generator, so a second
    // call for the same frame would give other shapes and shift the rest of the stream.
    ScenePtr scene(const std::vector<Event> &events)
    {
        ScenePtr s(scene_create(settings.frac_bits));
        if (!s) {
            throw std::bad_alloc();
        }
        s->flags |= SCENE_HAS_TIME;
        // step() has already counted this frame, hence the minus one: the first scene is at 0, the
        // third at 80000.
        s->time = (frame - 1) * kTimeStep;
        // The host puts each new record at the head: add from the last.
        for (auto it = tracks.rbegin(); it != tracks.rend(); ++it) {
            scene_object_t *o = scene_add_object(s.get(), it->id);
            if (o == nullptr) {
                throw std::bad_alloc();
            }
            fill(*o, *it);
            outline(*o, *it);
            if ((it->parts & SCENE_OBJECT_HAS_COVARIANCE) != 0) {
                covariance(*o, *it);
            }
        }
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            scene_event_t *e = scene_add_event(s.get(), it->action);
            if (e == nullptr) {
                throw std::bad_alloc();
            }
            e->flags |= SCENE_EVENT_HAS_OBJECT_ID;
            e->object_id = it->object_id;
            // -1 stands for no id list, as in a delete event, rather than a list of length zero.
            e->num_object_ids = it->ids.empty() ? -1 : static_cast<int32_t>(it->ids.size());
            if (!it->ids.empty()) {
                e->object_ids = malloc_array<int32_t>(it->ids.size());
                std::memcpy(e->object_ids, it->ids.data(), it->ids.size() * sizeof(int32_t));
            }
        }
        return s;
    }
};

DemoScenes::DemoScenes(const DemoSettings &settings) : world_(std::make_unique<World>(settings)) {}

// Defined here because destroying world_ needs the complete World type.
DemoScenes::~DemoScenes() = default;

ScenePtr DemoScenes::next()
{
    // The events tell what led to this frame, so a delete event names an object that the scene no
    // longer contains.
    const std::vector<Event> events = world_->step();
    return world_->scene(events);
}

} // namespace scene_frame
