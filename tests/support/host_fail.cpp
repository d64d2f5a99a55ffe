/*
 * Interposes three host functions so that a test can make chosen calls return null. Each wrapper
 * looks up the next definition of its own name once and forwards to it unless the shared globals
 * ask for a failure. These globals are not synchronised and keep their values until reset().
 */
#include "host_fail.h"

#include <scene_proto/scene_proto.h>

#include <dlfcn.h>

namespace {

bool g_fail_create = false;
long g_fail_object_at = -1;
long g_fail_event_at = -1;
long g_object_calls = 0;
long g_event_calls = 0;

template <typename Fn> Fn next_symbol(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

} // namespace

namespace host_fail {

void fail_create(bool fail)
{
    g_fail_create = fail;
}

void fail_add_object_at(long n)
{
    g_fail_object_at = n;
}

void fail_add_event_at(long n)
{
    g_fail_event_at = n;
}

void reset()
{
    g_fail_create = false;
    g_fail_object_at = -1;
    g_fail_event_at = -1;
    g_object_calls = 0;
    g_event_calls = 0;
}

long add_object_calls()
{
    return g_object_calls;
}

long add_event_calls()
{
    return g_event_calls;
}

} // namespace host_fail

extern "C" {

scene_t *scene_create(uint32_t frac_bits)
{
    using Fn = scene_t *(*)(uint32_t);
    static const Fn real = next_symbol<Fn>("scene_create");
    if (g_fail_create) {
        return nullptr;
    }
    return real(frac_bits);
}

scene_object_t *scene_add_object(scene_t *scene, uint32_t id)
{
    using Fn = scene_object_t *(*)(scene_t *, uint32_t);
    static const Fn real = next_symbol<Fn>("scene_add_object");
    // The index is compared before the increment, and a refused call counts as well. With n = 1
    // the second call fails and the third goes through; -1 never matches a counter that starts at
    // 0.
    if (g_object_calls++ == g_fail_object_at) {
        return nullptr;
    }
    return real(scene, id);
}

scene_event_t *scene_add_event(scene_t *scene, int32_t action)
{
    using Fn = scene_event_t *(*)(scene_t *, int32_t);
    static const Fn real = next_symbol<Fn>("scene_add_event");
    if (g_event_calls++ == g_fail_event_at) {
        return nullptr;
    }
    return real(scene, action);
}

} // extern "C"
