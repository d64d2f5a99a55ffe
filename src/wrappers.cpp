// Object and event message wrappers: one Scene__Object (or Scene__Event)
// with every sub-record it can carry, in as few allocations as possible.
#include "memory.hpp"
#include <scene_proto/scene_proto.h>

#include <cstdlib>

namespace {

// The message layer's initialiser of each record type, called directly
// where the record type is known: a call through a function pointer (even a
// constant template argument) is checked by clang's -fsanitize=function,
// whose handler lives in the C++ sanitizer runtime, so that no C program
// could link a build of the library with that check.
void init_record(Scene__Point *record)
{
    scene__point__init(record);
}

void init_record(Scene__Label *record)
{
    scene__label__init(record);
}

// `n` records of type T, each initialised, and the array of pointers to them
// that the message layer reads. Both requests first, then one test: either
// may have failed (scene_object_pb_delete frees what was given).
template <typename T> bool provision_records(uint32_t n, T **&slots, T *&records)
{
    slots = scene_proto::malloc_array<T *>(n);
    records = scene_proto::malloc_array<T>(n);
    if (slots == nullptr || records == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        init_record(&records[i]);
        slots[i] = &records[i];
    }
    return true;
}

// A part the object carries once its records are in place: the oneof case
// set and the link made, or false (and neither) when they are not.
template <typename Case, typename Part>
bool attach(bool provisioned, Case &which, Case value, Part *&link, Part &part)
{
    if (!provisioned) {
        return false;
    }
    which = value;
    link = &part;
    return true;
}

bool provision_polygon(scene_object_pb_t *w, uint32_t n_points)
{
    w->polygon.n_points = n_points;
    return attach(provision_records(n_points, w->polygon.points, w->point_records),
                  w->object.optional_polygon_case, SCENE__OBJECT__OPTIONAL_POLYGON_POLYGON,
                  w->object.polygon, w->polygon);
}

bool provision_covariance(scene_object_pb_t *w, uint32_t n_covariance)
{
    w->covariance.n_elements = n_covariance;
    // Not cleared: the caller writes every element.
    w->covariance.elements = scene_proto::malloc_array<float>(n_covariance);
    return attach(w->covariance.elements != nullptr, w->object.optional_covariance_case,
                  SCENE__OBJECT__OPTIONAL_COVARIANCE_COVARIANCE, w->object.covariance,
                  w->covariance);
}

bool provision_labels(scene_object_pb_t *w, uint32_t n_labels)
{
    w->labels.n_labels = n_labels;
    return attach(provision_records(n_labels, w->labels.labels, w->label_records),
                  w->object.optional_labels_case, SCENE__OBJECT__OPTIONAL_LABELS_LABELS,
                  w->object.labels, w->labels);
}

} // namespace

extern "C" {

scene_object_pb_t *scene_object_pb_create(uint32_t n_points, uint32_t n_covariance,
                                          uint32_t n_labels, bool with_box, bool with_polygon,
                                          bool with_velocity)
{
    auto *w = static_cast<scene_object_pb_t *>(std::calloc(1, sizeof(scene_object_pb_t)));
    if (w == nullptr) {
        return nullptr;
    }
    w->with_box = with_box;
    w->with_polygon = with_polygon;
    w->with_velocity = with_velocity;

    scene__object__init(&w->object);
    scene__bounding_box__init(&w->box);
    scene__velocity__init(&w->velocity);
    scene__velocity__init(&w->velocity3d);
    scene__point__init(&w->position);
    // Always linked; their cases stay 0 until the caller fills them.
    w->object.bounding_box = &w->box;
    w->object.velocity = &w->velocity;
    w->object.position = &w->position;
    w->object.velocity3d = &w->velocity3d;

    scene__polygon__init(&w->polygon);
    scene__covariance__init(&w->covariance);
    scene__labels__init(&w->labels);

    const bool ok = (n_points == 0 || !with_polygon || provision_polygon(w, n_points)) &&
                    (n_covariance == 0 || provision_covariance(w, n_covariance)) &&
                    (n_labels == 0 || provision_labels(w, n_labels));
    if (!ok) {
        scene_object_pb_delete(w);
        return nullptr;
    }
    return w;
}

void scene_object_pb_delete(scene_object_pb_t *wrapper)
{
    if (wrapper == nullptr) {
        return;
    }
    // Through the wrapper's own records, never through the pointers in `object`.
    std::free(wrapper->point_records);
    std::free(wrapper->polygon.points);
    std::free(wrapper->covariance.elements);
    std::free(wrapper->labels.labels);
    std::free(wrapper->label_records);
    std::free(wrapper);
}

Scene__Object *scene_object_pb_get_object(scene_object_pb_t *wrapper)
{
    return wrapper != nullptr ? &wrapper->object : nullptr;
}

Scene__BoundingBox *scene_object_pb_get_box(scene_object_pb_t *wrapper)
{
    return wrapper != nullptr && wrapper->with_box ? &wrapper->box : nullptr;
}

Scene__Velocity *scene_object_pb_get_velocity(scene_object_pb_t *wrapper)
{
    return wrapper != nullptr && wrapper->with_velocity ? &wrapper->velocity : nullptr;
}

Scene__Velocity *scene_object_pb_get_velocity3d(scene_object_pb_t *wrapper)
{
    return wrapper != nullptr && wrapper->with_velocity ? &wrapper->velocity3d : nullptr;
}

Scene__Point *scene_object_pb_get_position(scene_object_pb_t *wrapper)
{
    return wrapper != nullptr ? &wrapper->position : nullptr;
}

Scene__Point **scene_object_pb_get_polygon(scene_object_pb_t *wrapper)
{
    if (wrapper == nullptr || wrapper->object.polygon == nullptr ||
        wrapper->object.polygon->points == nullptr || !wrapper->with_polygon ||
        wrapper->object.polygon->n_points == 0) {
        return nullptr;
    }
    return wrapper->object.polygon->points;
}

uint32_t scene_object_pb_get_polygon_length(scene_object_pb_t *wrapper)
{
    if (wrapper == nullptr || wrapper->object.polygon == nullptr ||
        wrapper->object.polygon->points == nullptr || !wrapper->with_polygon) {
        return 0;
    }
    return static_cast<uint32_t>(wrapper->polygon.n_points);
}

float *scene_object_pb_get_covariance(scene_object_pb_t *wrapper)
{
    if (wrapper == nullptr || wrapper->object.covariance == nullptr ||
        wrapper->object.covariance->elements == nullptr ||
        wrapper->object.covariance->n_elements == 0) {
        return nullptr;
    }
    return wrapper->object.covariance->elements;
}

uint32_t scene_object_pb_get_covariance_length(scene_object_pb_t *wrapper)
{
    if (wrapper == nullptr || wrapper->object.covariance == nullptr ||
        wrapper->object.covariance->elements == nullptr ||
        wrapper->object.covariance->n_elements == 0) {
        return 0;
    }
    return static_cast<uint32_t>(wrapper->covariance.n_elements);
}

Scene__Label *scene_object_pb_get_label(scene_object_pb_t *wrapper, uint32_t index)
{
    if (wrapper == nullptr || wrapper->object.labels == nullptr ||
        index >= wrapper->object.labels->n_labels) {
        return nullptr;
    }
    return wrapper->object.labels->labels[index];
}

scene_event_pb_t *scene_event_pb_create(uint32_t n_ids)
{
    // The ids live directly behind the record, in the same zeroed block.
    // In 64-bit size_t no u32 count makes the size wrap.
    static_assert(sizeof(size_t) == 8, "64-bit targets");
    const size_t bytes = sizeof(scene_event_pb_t) + size_t{n_ids} * sizeof(int32_t);
    auto *w = static_cast<scene_event_pb_t *>(std::calloc(1, bytes));
    if (w == nullptr) {
        return nullptr;
    }
    scene__event__init(&w->event);
    w->event.n_object_ids = n_ids;
    w->event.object_ids = reinterpret_cast<int32_t *>(w + 1);
    return w;
}

Scene__Event *scene_event_pb_get_event(scene_event_pb_t *wrapper)
{
    return wrapper != nullptr ? &wrapper->event : nullptr;
}

void scene_event_pb_delete(scene_event_pb_t *wrapper)
{
    std::free(wrapper);
}

} // extern "C"
