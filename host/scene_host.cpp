// Stand-in host scene library: lists of calloc'd records, new records at the head.
#include "scene_host.h"

#include <cstdlib>

extern "C" {

// Keeps a scene as two singly linked lists, objects and events, hanging from one scene_t that owns
// every record. Adding pushes at the head, so a walk meets the newest first: ids added as 1, 2, 3
// come back as 3, 2, 1. After scene_destroy no record or array of the scene may be used.
scene_t *scene_create(uint32_t frac_bits)
{
    auto *scene = static_cast<scene_t *>(std::calloc(1, sizeof(scene_t)));
    if (scene != nullptr) {
        scene->frac_bits = frac_bits;
    }
    return scene;
}

scene_object_t *scene_add_object(scene_t *scene, uint32_t id)
{
    if (scene == nullptr) {
        return nullptr;
    }
    // Zeroed memory leaves the array pointers null, so scene_destroy can free an object that never
    // got a polygon or covariance.
    auto *object = static_cast<scene_object_t *>(std::calloc(1, sizeof(scene_object_t)));
    if (object == nullptr) {
        return nullptr;
    }
    object->id = id;
    object->next = scene->first_object;
    scene->first_object = object;
    return object;
}

scene_event_t *scene_add_event(scene_t *scene, int32_t action)
{
    if (scene == nullptr) {
        return nullptr;
    }
    auto *event = static_cast<scene_event_t *>(std::calloc(1, sizeof(scene_event_t)));
    if (event == nullptr) {
        return nullptr;
    }
    event->action = action;
    event->next = scene->first_event;
    scene->first_event = event;
    // Reached only once the event is linked, so a failed allocation leaves the count equal to the
    // list length.
    scene->num_events++;
    return event;
}

scene_object_t *scene_next_object(scene_t *scene, scene_object_t *prev)
{
    // A null prev starts the walk, and null also ends it, so passing the final result back in
    // starts over.
    if (prev != nullptr) {
        return prev->next;
    }
    return scene != nullptr ? scene->first_object : nullptr;
}

scene_event_t *scene_next_event(scene_t *scene, scene_event_t *prev)
{
    if (prev != nullptr) {
        return prev->next;
    }
    return scene != nullptr ? scene->first_event : nullptr;
}

void scene_destroy(scene_t *scene)
{
    if (scene == nullptr) {
        return;
    }
    for (scene_object_t *object = scene->first_object; object != nullptr;) {
        // Read before the record is freed, since object->next is gone afterwards.
        scene_object_t *next = object->next;
        std::free(object->polygon);
        std::free(object->covariance);
        std::free(object);
        object = next;
    }
    for (scene_event_t *event = scene->first_event; event != nullptr;) {
        scene_event_t *next = event->next;
        std::free(event->object_ids);
        std::free(event);
        event = next;
    }
    std::free(scene);
}

} // extern "C"
