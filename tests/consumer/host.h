/*
 * Declares the call that frees a host scene with its records.
 */
#ifndef CONSUMER_HOST_H
#define CONSUMER_HOST_H

#include <scene_proto/scene_proto.h>

void host_scene_free(scene_t *scene);

#endif
