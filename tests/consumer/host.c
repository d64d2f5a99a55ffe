/* The consumer is the host: it provides the five scene functions the codec imports. */
#include "host.h"

#include <stdlib.h>

/* calloc leaves both list heads null and the event counter at 0, so a new scene is a valid empty
   one. */
scene_t *scene_create(uint32_t frac_bits)
{
    scene_t *scene = calloc(1, sizeof *scene);
    if (scene != NULL) {
        scene->frac_bits = frac_bits;
    }
    return scene;
}

/* Links the object in at the head, so a walk meets objects in reverse order of adding: ids 1, 2
   come back as 2, 1. */
scene_object_t *scene_add_object(scene_t *scene, uint32_t id)
{
    scene_object_t *object = calloc(1, sizeof *object);
    if (object != NULL) {
        object->id = id;
        object->next = scene->first_object;
        scene->first_object = object;
    }
    return object;
}

/* Also prepends, and raises num_events only once the event is linked, so a failed allocation
   leaves list and counter in step. */
scene_event_t *scene_add_event(scene_t *scene, int32_t action)
{
    scene_event_t *event = calloc(1, sizeof *event);
    if (event != NULL) {
        event->action = action;
        event->next = scene->first_event;
        scene->first_event = event;
        scene->num_events++;
    }
    return event;
}

/* A null prev starts the walk, and null comes back after the last object; passing that null in
   again restarts it. */
scene_object_t *scene_next_object(scene_t *scene, scene_object_t *prev)
{
    return prev != NULL ? prev->next : scene->first_object;
}

scene_event_t *scene_next_event(scene_t *scene, scene_event_t *prev)
{
    return prev != NULL ? prev->next : scene->first_event;
}

/* Releases arrays with free, so they must be null or come from malloc's family. */
void host_scene_free(scene_t *scene)
{
    if (scene == NULL) {
        return;
    }
    while (scene->first_object != NULL) {
        scene_object_t *next = scene->first_object->next;
        free(scene->first_object->polygon);
        free(scene->first_object->covariance);
        free(scene->first_object);
        scene->first_object = next;
    }
    while (scene->first_event != NULL) {
        scene_event_t *next = scene->first_event->next;
        free(scene->first_event->object_ids);
        free(scene->first_event);
        scene->first_event = next;
    }
    free(scene);
}
