/* Code written against release 1.0 includes the header by its old name. */
#include <scene_proto.h>

uint32_t bound_of(const scene_t *scene);

uint32_t bound_of(const scene_t *scene)
{
    return scene_get_protobuf_size(scene);
}
