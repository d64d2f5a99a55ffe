// Host scenes built in test memory for the encoder and bound tests.
//
// The records live in deques (stable addresses) and are linked in the order
// they are added; no host call is needed to build or to free them, and a
// test can set num_events to anything, including a count that disagrees
// with the list. The stand-in host's scene_next_object / scene_next_event
// only follow the links.
#ifndef SCENE_TEST_ENCODER_SCENE_HPP
#define SCENE_TEST_ENCODER_SCENE_HPP

#include "bytes.hpp"
#include "scene_owners.hpp"
#include <scene_proto/scene_proto.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

namespace scene_test {

class TestScene {
  public:
    explicit TestScene(uint32_t frac_bits = 8) { scene_.frac_bits = frac_bits; }
    TestScene(const TestScene &) = delete;
    TestScene &operator=(const TestScene &) = delete;

    scene_t *get() { return &scene_; }
    scene_t &operator*() { return scene_; }
    scene_t *operator->() { return &scene_; }

    scene_object_t &add_object(uint32_t id, uint64_t flags = 0)
    {
        scene_object_t &o = objects_.emplace_back();
        std::memset(&o, 0, sizeof o);
        o.id = id;
        o.flags = flags;
        if (objects_.size() == 1) {
            scene_.first_object = &o;
        } else {
            objects_[objects_.size() - 2].next = &o;
        }
        return o;
    }

    // Adds the event and counts it in num_events.
    scene_event_t &add_event(int32_t action, uint64_t flags = 0)
    {
        scene_event_t &e = events_.emplace_back();
        std::memset(&e, 0, sizeof e);
        e.action = action;
        e.flags = flags;
        if (events_.size() == 1) {
            scene_.first_event = &e;
        } else {
            events_[events_.size() - 2].next = &e;
        }
        scene_.num_events = static_cast<uint32_t>(events_.size());
        return e;
    }

    void set_polygon(scene_object_t &o, std::vector<scene_vertex_t> vertices)
    {
        auto &storage = polygons_.emplace_back(std::move(vertices));
        o.polygon = storage.data();
        o.polygon_length = static_cast<uint32_t>(storage.size());
    }

    void set_covariance(scene_object_t &o, std::vector<int32_t> elements)
    {
        auto &storage = arrays_.emplace_back(std::move(elements));
        o.covariance = storage.data();
        o.covariance_length = static_cast<uint32_t>(storage.size());
    }

    // Sets the ids and num_object_ids from the list.
    void set_ids(scene_event_t &e, std::vector<int32_t> ids)
    {
        auto &storage = arrays_.emplace_back(std::move(ids));
        e.object_ids = storage.data();
        e.num_object_ids = static_cast<int32_t>(storage.size());
    }

  private:
    scene_t scene_{};
    std::deque<scene_object_t> objects_;
    std::deque<scene_event_t> events_;
    std::deque<std::vector<scene_vertex_t>> polygons_;
    std::deque<std::vector<int32_t>> arrays_;
};

// The message of a frame whose prefix matches its size, or null.
inline scene_support::MessagePtr unpack_frame(const uint8_t *frame, uint32_t size)
{
    if (size < 4) {
        return nullptr;
    }
    if (read_be32(frame) != size) {
        return nullptr;
    }
    return scene_support::unpack_message(frame + 4, size - 4);
}

} // namespace scene_test

#endif
