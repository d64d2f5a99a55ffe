/*
 * The calling order of the codec: size, allocate, encode, decode, destroy.
 *
 * Builds a small host scene with the host library, asks scene_frame_size for
 * the exact size of its frame, writes the frame with scene_encode into a
 * buffer of that size, reads it back with scene_deserialize_protobuf and
 * releases everything. Exits with 0 when the scene came back as it went out.
 */
#include "scene_host.h"
#include <scene_proto/scene_proto.h>

#include <stdio.h>
#include <stdlib.h>

#define FRAC_BITS 8
#define ONE (1 << FRAC_BITS) /* 1.0 in the host's fixed point */

static int build_scene(scene_t *scene)
{
    scene->time = 1234567;
    scene->flags |= SCENE_HAS_TIME;

    scene_object_t *car = scene_add_object(scene, 17);
    if (car == NULL) {
        return -1;
    }
    car->flags |= SCENE_OBJECT_HAS_BOX | SCENE_OBJECT_HAS_CONFIDENCE | SCENE_OBJECT_HAS_VELOCITY;
    car->confidence = ONE;          /* 1.0 */
    car->box_x = 10 * ONE;          /* left edge 10.0 */
    car->box_y = 4 * ONE;           /* bottom edge 4.0 */
    car->box_width = 3 * ONE;       /* 3.0 */
    car->box_height = 2 * ONE + 64; /* 2.25 */
    car->velocity_x = -ONE / 2;     /* -0.5 */
    car->velocity_y = 0;

    scene_event_t *split = scene_add_event(scene, SCENE__EVENT_ACTION__EVENT_SPLIT);
    if (split == NULL) {
        return -1;
    }
    static int32_t ids[] = {17, 18};
    split->flags |= SCENE_EVENT_HAS_OBJECT_ID;
    split->object_id = 17;
    split->object_ids = malloc(sizeof ids); /* the host scene frees it */
    if (split->object_ids == NULL) {
        return -1;
    }
    split->object_ids[0] = ids[0];
    split->object_ids[1] = ids[1];
    split->num_object_ids = 2;
    return 0;
}

int main(void)
{
    int status = 1;
    uint8_t *buffer = NULL;
    scene_t *copy = NULL;
    scene_t *scene = scene_create(FRAC_BITS);
    if (scene == NULL || build_scene(scene) != 0) {
        fprintf(stderr, "cannot build the scene\n");
        goto out;
    }

    /* What to send: boxes and velocities, every object, and a real_time. */
    scene_encode_options_t options = {0};
    options.with_boxes = true;
    options.with_velocity = true;
    options.all_objects = true;
    options.has_real_time = true;
    options.real_time = 1700000000;

    /* 1. Size: the exact size of this scene's frame (the refusals of the
     *    encoder come here already, before anything is allocated). */
    uint32_t capacity = 0;
    scene_status_t why = scene_frame_size(scene, &options, &capacity);
    if (why != SCENE_STATUS_OK) {
        fprintf(stderr, "scene_frame_size: %s\n", scene_status_describe(why));
        goto out;
    }

    /* 2. Allocate. */
    buffer = malloc(capacity);
    if (buffer == NULL) {
        fprintf(stderr, "out of memory\n");
        goto out;
    }

    /* 3. Encode into exactly that many bytes. */
    uint32_t length = 0;
    why = scene_encode(scene, &options, buffer, capacity, &length);
    if (why != SCENE_STATUS_OK) {
        fprintf(stderr, "scene_encode: %s\n", scene_status_describe(why));
        goto out;
    }
    printf("frame: %u bytes (bound %u), prefix %02x %02x %02x %02x\n", length,
           scene_get_protobuf_size(scene), buffer[0], buffer[1], buffer[2], buffer[3]);

    /* 4. Decode: a new host scene, which belongs to the caller. */
    copy = scene_deserialize_protobuf(buffer, FRAC_BITS);
    if (copy == NULL) {
        fprintf(stderr, "scene_deserialize_protobuf failed\n");
        goto out;
    }
    const scene_object_t *o = copy->first_object;
    const scene_event_t *e = copy->first_event;
    if (copy->time != scene->time || o == NULL || o->next != NULL || o->id != 17 ||
        o->box_height != 2 * ONE + 64 || o->velocity_x != -ONE / 2 ||
        (o->flags & SCENE_OBJECT_HAS_BOX) == 0 || e == NULL || e->num_object_ids != 2 ||
        e->object_ids[1] != 18) {
        fprintf(stderr, "the decoded scene differs from the encoded one\n");
        goto out;
    }
    printf("decoded: time %llu, object %u with box height %g, event with %d ids\n",
           (unsigned long long)copy->time, o->id, o->box_height / (double)ONE, e->num_object_ids);
    status = 0;

out:
    /* 5. Destroy: both host scenes, and the buffer. */
    scene_destroy(copy);
    scene_destroy(scene);
    free(buffer);
    return status;
}
