/*
 * A minimal host scene library for libscene_proto, in one C file: the
 * stand-in host of this repository's tests, examples and tool, and an
 * example to copy (installed with the development files).
 *
 * libscene_proto imports five functions from the host: scene_create,
 * scene_add_object, scene_add_event, scene_next_object and
 * scene_next_event. This file defines them, plus scene_destroy
 * (scene_host.h), the way scene_proto.h asks:
 *
 * - every record comes from calloc, so flags and the array pointers are
 *   cleared when the codec gets it;
 * - a new record goes to the HEAD of its list: the decoder adds the
 *   entries of a frame from the last to the first, so head insertion
 *   leaves the lists in message order (appending would reverse them);
 * - scene_add_event counts the new event in num_events;
 * - scene_destroy frees the polygon, covariance and object_ids
 *   arrays with free(): the decoder allocated them with malloc and handed
 *   them to the scene.
 *
 * The functions keep no global state: different scenes may be used from
 * different threads at once; one scene from one thread at a time.
 *
 * Build it into your program or into a shared library of its own, with
 * the flags of `pkg-config --cflags --libs scene_proto`.
 */
#include "scene_host.h"

#include <stdlib.h>

scene_t *scene_create(uint32_t frac_bits)
{
    scene_t *scene = calloc(1, sizeof *scene);
    if (scene != NULL) {
        scene->frac_bits = frac_bits;
    }
    return scene;
}

/* A cleared record of `size` bytes for `scene`, or NULL (also for no scene). */
static void *new_record(const scene_t *scene, size_t size)
{
    return scene != NULL ? calloc(1, size) : NULL;
}

scene_object_t *scene_add_object(scene_t *scene, uint32_t id)
{
    scene_object_t *object = new_record(scene, sizeof *object);
    if (object != NULL) {
        *object = (scene_object_t){.id = id, .next = scene->first_object}; /* at the head */
        scene->first_object = object;
    }
    return object;
}

scene_event_t *scene_add_event(scene_t *scene, int32_t action)
{
    scene_event_t *event = new_record(scene, sizeof *event);
    if (event != NULL) {
        *event = (scene_event_t){.action = action, .next = scene->first_event}; /* at the head */
        scene->first_event = event;
        scene->num_events++;
    }
    return event;
}

scene_object_t *scene_next_object(scene_t *scene, scene_object_t *prev)
{
    if (prev != NULL) {
        return prev->next;
    }
    return scene != NULL ? scene->first_object : NULL;
}

scene_event_t *scene_next_event(scene_t *scene, scene_event_t *prev)
{
    if (prev != NULL) {
        return prev->next;
    }
    return scene != NULL ? scene->first_event : NULL;
}

void scene_destroy(scene_t *scene)
{
    scene_object_t *object;
    scene_event_t *event;
    if (scene == NULL) {
        return;
    }
    object = scene->first_object;
    while (object != NULL) {
        scene_object_t *next = object->next;
        free(object->polygon);
        free(object->covariance);
        free(object);
        object = next;
    }
    event = scene->first_event;
    while (event != NULL) {
        scene_event_t *next = event->next;
        free(event->object_ids);
        free(event);
        event = next;
    }
    free(scene);
}
