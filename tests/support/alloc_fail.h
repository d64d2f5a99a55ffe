// Allocation-failure injection for tests.
//
// A test executable that links this support replaces malloc, calloc, realloc
// and free with thin forwarders to glibc's __libc_* functions. That reaches
// every allocation in the process: the codec's, the stand-in host's and
// protobuf-c's default allocator.
//
// Typical sweep:
//   for (long n = 0;; ++n) {
//       alloc_fail::Scope scope(n);   // the n-th allocation from here fails
//       void *r = call();
//       if (!scope.injected()) { ...success path...; break; }
//       EXPECT_EQ(r, nullptr);
//       EXPECT_EQ(scope.live(), 0);  // nothing made inside the scope leaked
//   }
#ifndef SCENE_TEST_ALLOC_FAIL_H
#define SCENE_TEST_ALLOC_FAIL_H

#include <cstddef>

namespace alloc_fail {

// Starts counting: the allocation with index `fail_at` (0-based, counted from
// now; -1 for none) returns null. Live allocations are tracked from now on.
void arm(long fail_at);
// Stops failing and tracking.
void disarm();
// While paused, allocations neither fail nor count nor are tracked (frees
// still are): room for a test's own bookkeeping between the calls it
// checks. arm() ends a pause.
void pause(bool paused);
// Allocations requested since arm() (including the failed one).
long count();
// Whether the armed failure has been injected.
bool injected();
// Allocations made since arm() and not yet freed.
long live();
// While armed, the request with index `index` and every later one fail
// too, as on a heap that has run dry (injected() turns true at the first).
// -1 for none; arm() lifts it.
void fail_from(long index);
// While armed, every request for more than `bytes` bytes also returns null,
// without reaching glibc (so a test can ask for a huge size without really
// reserving it). Counted as a request; arm() lifts the limit.
void fail_above(size_t bytes);
// Requests refused by fail_above() since arm().
long refused();
// Bytes asked for by the request with index `index` since arm() (for calloc
// n * size, SIZE_MAX when that product overflows); 0 for an index not seen.
// The first kRecorded requests are remembered.
constexpr long kRecorded = 64;
size_t requested(long index);

class Pause {
  public:
    Pause() { pause(true); }
    Pause(const Pause &) = delete;
    Pause &operator=(const Pause &) = delete;
    ~Pause() { pause(false); }
};

class Scope {
  public:
    explicit Scope(long fail_at) { arm(fail_at); }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
    ~Scope() { disarm(); }
    long count() const { return alloc_fail::count(); }
    bool injected() const { return alloc_fail::injected(); }
    long live() const { return alloc_fail::live(); }
    long refused() const { return alloc_fail::refused(); }
    size_t requested(long index) const { return alloc_fail::requested(index); }
};

} // namespace alloc_fail

#endif
