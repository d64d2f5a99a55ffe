/*
 * scene_status_describe called the way C code calls it: with any int, which
 * C converts to the enumeration type as it stands. C++ cannot make such a
 * value without undefined behaviour, so the status test asks through here.
 */
#include <scene_proto/scene_proto.h>

const char *describe_from_c(int value);

const char *describe_from_c(int value)
{
    return scene_status_describe((scene_status_t)value);
}
