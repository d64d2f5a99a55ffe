// What a decode stored of a frame and what it left out: the counts of the
// bounded decoder's report, kept alike by both decoders. Internal: not
// exported.
#ifndef SCENE_PROTO_TALLY_HPP
#define SCENE_PROTO_TALLY_HPP

#include <scene_proto/scene_proto.h>

#include <cstdint>

namespace scene_proto {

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

} // namespace scene_proto

#endif // SCENE_PROTO_TALLY_HPP
