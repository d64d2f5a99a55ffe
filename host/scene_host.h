/*
 * Stand-in host scene library (scene_host.c, one C file).
 *
 * A small implementation of the host side of scene_proto.h for tests,
 * examples and tools: scene_create, scene_add_object, scene_add_event,
 * scene_next_object, scene_next_event, plus scene_destroy, which a host
 * usually provides and the codec never calls.
 *
 * Records come from calloc. A new record goes to the head of its list, so a
 * decoder that adds records from the last to the first keeps message order.
 * The arrays a scene points at (object polygon and covariance, event ids)
 * belong to the scene and are released by scene_destroy with free().
 */
#ifndef SCENE_HOST_H
#define SCENE_HOST_H

#include <scene_proto/scene_proto.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Frees the scene, every record and every array its records point at. Null is ignored. */
void scene_destroy(scene_t *scene);

#ifdef __cplusplus
}
#endif

#endif /* SCENE_HOST_H */
