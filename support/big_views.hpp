// Address ranges of gigabytes that cost almost no memory, for the encoder's
// tests of frames near and beyond 4 GiB.
//
//   ZeroView         untouched anonymous pages (MAP_NORESERVE): read as 0
//   RepeatedView     one small file-backed chunk of a repeated value, mapped
//                    over and over into one range
//   GuardedBuffer    an output buffer of exactly n bytes that ends at an
//                    inaccessible page, and can tell whether any of its pages
//                    was ever written
#ifndef SCENE_TEST_BIG_VIEWS_HPP
#define SCENE_TEST_BIG_VIEWS_HPP

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace scene_test {

inline size_t page_size()
{
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

inline size_t round_to_pages(size_t n)
{
    const size_t page = page_size();
    return (n + page - 1) / page * page;
}

// Under valgrind a loop over a billion elements takes hours: such tests skip.
inline bool under_valgrind()
{
    const char *preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}

class Mapping {
  public:
    Mapping(void *base, size_t size) : base_(base == MAP_FAILED ? nullptr : base), size_(size) {}
    Mapping(const Mapping &) = delete;
    Mapping &operator=(const Mapping &) = delete;
    ~Mapping()
    {
        if (base_ != nullptr) {
            munmap(base_, size_);
        }
    }
    bool ok() const { return base_ != nullptr; }
    unsigned char *base() const { return static_cast<unsigned char *>(base_); }
    size_t size() const { return size_; }

  private:
    void *base_;
    size_t size_;
};

class ZeroView {
  public:
    explicit ZeroView(size_t bytes)
        : map_(mmap(nullptr, round_to_pages(bytes), PROT_READ,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0),
               round_to_pages(bytes))
    {
        // Huge pages, where the kernel offers them on request, read one
        // shared zero page per 2 MiB instead of faulting per 4 KiB.
        if (map_.ok()) {
            madvise(map_.base(), map_.size(), MADV_HUGEPAGE);
        }
    }
    bool ok() const { return map_.ok(); }
    template <typename T> T *as() const { return reinterpret_cast<T *>(map_.base()); }

  private:
    Mapping map_;
};

// `bytes` bytes of int32 `value`, repeated from one 2 MiB chunk.
class RepeatedView {
  public:
    RepeatedView(size_t bytes, int32_t value)
        : map_(mmap(nullptr, round_up(bytes), PROT_NONE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0),
               round_up(bytes))
    {
        if (!map_.ok()) {
            return;
        }
        const int fd = memfd_create("scene_test_view", 0);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(kChunk)) != 0) {
            ok_ = false;
        }
        if (ok_) {
            std::vector<int32_t> chunk(kChunk / sizeof(int32_t), value);
            ok_ = pwrite(fd, chunk.data(), kChunk, 0) == static_cast<ssize_t>(kChunk);
        }
        for (size_t at = 0; ok_ && at < map_.size(); at += kChunk) {
            // Populated now: every later pass reads without a page fault.
            ok_ = mmap(map_.base() + at, kChunk, PROT_READ, MAP_SHARED | MAP_FIXED | MAP_POPULATE,
                       fd, 0) != MAP_FAILED;
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    bool ok() const { return map_.ok() && ok_; }
    const int32_t *ids() const { return reinterpret_cast<const int32_t *>(map_.base()); }

  private:
    static constexpr size_t kChunk = size_t{2} << 20;
    static size_t round_up(size_t n) { return (n + kChunk - 1) / kChunk * kChunk; }
    Mapping map_;
    bool ok_ = true;
};

class GuardedBuffer {
  public:
    explicit GuardedBuffer(size_t bytes)
        : bytes_(bytes),
          map_(mmap(nullptr, round_to_pages(bytes) + page_size(), PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0),
               round_to_pages(bytes) + page_size())
    {
        if (map_.ok()) {
            mprotect(map_.base() + round_to_pages(bytes), page_size(), PROT_NONE);
            madvise(map_.base(), round_to_pages(bytes), MADV_HUGEPAGE); // fewer faults when written
        }
    }
    bool ok() const { return map_.ok(); }
    uint8_t *data() const { return map_.base() + round_to_pages(bytes_) - bytes_; }
    // No page of the buffer has been touched.
    bool untouched() const
    {
        std::vector<unsigned char> resident(round_to_pages(bytes_) / page_size());
        if (mincore(map_.base(), round_to_pages(bytes_), resident.data()) != 0) {
            return false;
        }
        for (unsigned char r : resident) {
            if ((r & 1) != 0) {
                return false;
            }
        }
        return true;
    }

  private:
    size_t bytes_;
    Mapping map_;
};

} // namespace scene_test

#endif
