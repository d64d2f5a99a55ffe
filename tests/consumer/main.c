/* Encodes a one-object scene with the installed library, decodes it, checks it. */
#include "scene_host.h"

#include <stdio.h>
#include <stdlib.h>

/* Exits with 0 only when both ways of reading the frame succeed and the checked values match. */
int main(void)
{
    printf("libscene_proto %d.%d.%d\n", SCENE_PROTO_VERSION_MAJOR, SCENE_PROTO_VERSION_MINOR,
           SCENE_PROTO_VERSION_PATCH);
    scene_t *scene = scene_create(8);
    scene_object_t *o = scene != NULL ? scene_add_object(scene, 5) : NULL;
    if (o == NULL) {
        return 1;
    }
    scene->time = 77;
    o->flags = SCENE_OBJECT_HAS_BOX | SCENE_OBJECT_HAS_CONFIDENCE;
    o->confidence = 256;
    o->box_width = 640;

    /* Failure is the starting assumption: a null buffer, a refused encode or a mismatch all reach
       the message below without setting it. */
    int status = 1;
    scene_t *copy = NULL;
    /* The buffer has to be sized before encoding, as the frame's real length is known only
       afterwards, through length. */
    uint8_t *buffer = malloc(scene_get_protobuf_size(scene));
    uint32_t length = 0;
    if (buffer != NULL &&
        scene_serialize_protobuf(scene, buffer, true, false, false, false, &length, NULL) == 0) {
        /* The message layer is reachable too. */
        Scene__Scene *msg = scene__scene__unpack(NULL, length - 4, buffer + 4);
        /* Takes the frame from its first byte, whereas the unpack call above skips the four-byte
           prefix. The 8 repeats the frac_bits given to scene_create, so box_width can be compared
           as the raw 640. */
        copy = scene_deserialize_protobuf(buffer, 8);
        if (msg != NULL && msg->n_objects == 1 && copy != NULL && copy->time == 77 &&
            copy->first_object != NULL && copy->first_object->id == 5 &&
            copy->first_object->box_width == 640) {
            printf("frame of %u bytes read back\n", length);
            status = 0;
        }
        scene__scene__free_unpacked(msg, NULL);
    }
    if (status != 0) {
        fprintf(stderr, "round trip through the installed library failed\n");
    }
    scene_destroy(copy);
    scene_destroy(scene);
    free(buffer);
    return status;
}
