// The allocation interposer of the repository's own programs: a test or
// benchmark executable that links it (the scene_alloc_hook object library)
// replaces malloc, calloc, realloc and free with thin forwarders to glibc's
// __libc_* functions. That reaches every allocation in the process: the
// codec's, the stand-in host's, protobuf-c's default allocator and Google's
// C++ protobuf (whose operator new ends in malloc). Not usable under
// AddressSanitizer, which owns malloc itself.
//
// Always on: a count of the calls (calls()), cheap enough for the
// benchmarks' hot loops.
//
// Peak scope (benchmarks): the heap a call holds at its highest. While a
// PeakScope is open, every block allocated adds its malloc_usable_size and
// every block freed takes it away again; peak() is the highest that sum
// reached. Outside a scope this costs one flag test per call.
//
// Armed (tests only): failure injection and tracking of live allocations.
// Typical sweep:
//   for (long n = 0;; ++n) {
//       alloc_hook::Scope scope(n);   // the n-th allocation from here fails
//       void *r = call();
//       if (!scope.injected()) { ...success path...; break; }
//       EXPECT_EQ(r, nullptr);
//       EXPECT_EQ(scope.live(), 0);  // nothing made inside the scope leaked
//   }
#ifndef SCENE_ALLOC_HOOK_HPP
#define SCENE_ALLOC_HOOK_HPP

#include <cstddef>
#include <cstdint>

namespace alloc_hook {

// malloc, calloc and realloc calls since the process started, armed or not.
// Counted with a relaxed load and store (no locked read-modify-write, so
// nothing is added to a measured cost): a call made on another thread at
// the same moment may be missed, never undefined.
uint64_t calls();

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

// Opens a peak scope (closing any open one): the sum starts at 0.
void peak_begin();
// Closes the peak scope; returns the highest sum of usable bytes held by
// blocks since peak_begin(), net of those freed (a block freed that was
// allocated before the scope lowers the sum, so the peak is the growth of
// the heap above where it stood at peak_begin(), never below 0).
size_t peak_end();

class PeakScope {
  public:
    PeakScope() { peak_begin(); }
    PeakScope(const PeakScope &) = delete;
    PeakScope &operator=(const PeakScope &) = delete;
    ~PeakScope()
    {
        if (open_) {
            peak_end();
        }
    }
    // Closes the scope and returns its peak.
    size_t close()
    {
        open_ = false;
        return peak_end();
    }

  private:
    bool open_ = true;
};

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
    long count() const { return alloc_hook::count(); }
    bool injected() const { return alloc_hook::injected(); }
    long live() const { return alloc_hook::live(); }
    long refused() const { return alloc_hook::refused(); }
    size_t requested(long index) const { return alloc_hook::requested(index); }
};

} // namespace alloc_hook

#endif // SCENE_ALLOC_HOOK_HPP
