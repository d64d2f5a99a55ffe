/*
 * Building one Scene.Object message with the object wrapper and packing it.
 *
 * scene_object_pb_create allocates the object with every sub-message it
 * may need; the accessors hand out the parts; setting a part's case in the
 * object sends it. The object is packed inside a Scene.Scene, read back with
 * the message layer, and the wrapper is deleted in one call.
 */
#include <scene_proto/scene_proto.h>

#include <stdio.h>
#include <stdlib.h>

int main(void)
{
    /* Room for a triangle, a 2x2 covariance and one label; with box, polygon, velocity. */
    scene_object_pb_t *w = scene_object_pb_create(3, 4, 1, true, true, true);
    if (w == NULL) {
        fprintf(stderr, "scene_object_pb_create failed\n");
        return 1;
    }
    Scene__Object *object = scene_object_pb_get_object(w);
    object->optional_id_case = SCENE__OBJECT__OPTIONAL_ID_ID;
    object->id = 42;
    object->optional_confidence_case = SCENE__OBJECT__OPTIONAL_CONFIDENCE_CONFIDENCE;
    object->confidence = 0.875F;

    Scene__BoundingBox *box = scene_object_pb_get_box(w);
    box->left = 1.0F;
    box->bottom = 2.0F;
    box->right = 3.5F;
    box->top = 4.25F;
    object->optional_bounding_box_case = SCENE__OBJECT__OPTIONAL_BOUNDING_BOX_BOUNDING_BOX;

    /* The polygon is provisioned with its case already set: fill the points. */
    static const float triangle[3][2] = {{1.0F, 2.0F}, {3.5F, 2.0F}, {2.25F, 4.25F}};
    Scene__Point **points = scene_object_pb_get_polygon(w);
    for (uint32_t i = 0; i < 3 && i < scene_object_pb_get_polygon_length(w); ++i) {
        points[i]->x = triangle[i][0];
        points[i]->y = triangle[i][1];
    }

    Scene__Velocity *velocity = scene_object_pb_get_velocity(w);
    velocity->vx = 0.5F;
    velocity->vy = -0.25F;
    object->optional_velocity_case = SCENE__OBJECT__OPTIONAL_VELOCITY_VELOCITY;

    /* The covariance's elements start uninitialised: write every one. */
    float *covariance = scene_object_pb_get_covariance(w);
    static const float elements[4] = {0.25F, 0.0F, 0.0F, 0.25F};
    for (uint32_t i = 0; i < scene_object_pb_get_covariance_length(w); ++i) {
        covariance[i] = elements[i];
    }

    Scene__Label *label = scene_object_pb_get_label(w, 0);
    label->optional_id_case = SCENE__LABEL__OPTIONAL_ID_ID;
    label->id = 3;

    /* A scene with this one object; pack it with the message layer. */
    Scene__Scene scene;
    scene__scene__init(&scene);
    scene.optional_time_case = SCENE__SCENE__OPTIONAL_TIME_TIME;
    scene.time = 99;
    scene.n_objects = 1;
    scene.objects = &object;

    int status = 1;
    size_t size = scene__scene__get_packed_size(&scene);
    uint8_t *bytes = malloc(size);
    Scene__Scene *back = NULL;
    if (bytes == NULL) {
        fprintf(stderr, "out of memory\n");
        goto out;
    }
    size_t packed = scene__scene__pack(&scene, bytes);
    printf("packed one object into %zu bytes\n", packed);

    back = scene__scene__unpack(NULL, packed, bytes);
    if (back == NULL || back->n_objects != 1) {
        fprintf(stderr, "the packed scene does not unpack\n");
        goto out;
    }
    const Scene__Object *o = back->objects[0];
    if (o->id != 42 || o->bounding_box == NULL || o->bounding_box->top != 4.25F ||
        o->polygon == NULL || o->polygon->n_points != 3 || o->polygon->points[2]->y != 4.25F ||
        o->velocity == NULL || o->velocity->vy != -0.25F || o->covariance == NULL ||
        o->covariance->n_elements != 4 || o->labels == NULL || o->labels->n_labels != 1 ||
        o->labels->labels[0]->id != 3 || o->position != NULL) {
        fprintf(stderr, "the unpacked object differs from the one built\n");
        goto out;
    }
    printf("unpacked: object %u, box top %g, %zu polygon points, label %u\n", o->id,
           o->bounding_box->top, o->polygon->n_points, o->labels->labels[0]->id);
    status = 0;

out:
    scene__scene__free_unpacked(back, NULL);
    free(bytes);
    scene_object_pb_delete(w); /* the object and all its parts */
    return status;
}
