// Host-failure hooks for tests.
//
// A test executable that links this support defines scene_create,
// scene_add_object and scene_add_event itself; they forward to the stand-in
// host library (found with dlsym(RTLD_NEXT)) unless told to return null.
// The codec library binds to these definitions, since the executable's
// symbols come first in the lookup order.
#ifndef SCENE_TEST_HOST_FAIL_H
#define SCENE_TEST_HOST_FAIL_H

namespace host_fail {

// The next scene_create calls return null while `fail` is true.
void fail_create(bool fail);
// Calls are counted from the last reset(); the call with index `n`
// (0-based) returns null. -1 for none.
void fail_add_object_at(long n);
void fail_add_event_at(long n);
// Clears all failures and counters.
void reset();
// Calls seen since reset().
long add_object_calls();
long add_event_calls();

class Scope {
  public:
    Scope() { reset(); }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
    ~Scope() { reset(); }
};

} // namespace host_fail

#endif
