// The bounded decoder's working memory, apart from the host's records: one
// u32 offset per object and event entry of a body, so that both lists can be
// visited last entry first. Up to kInline offsets live in the object itself
// (on the caller's stack); more take one malloc, freed with the owner.
// Internal: not exported.
#ifndef SCENE_PROTO_ENTRY_OFFSETS_HPP
#define SCENE_PROTO_ENTRY_OFFSETS_HPP

#include "memory.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace scene_proto {

class EntryOffsets {
  public:
    // 4 KiB of stack: a request of 1 KiB or more would make glibc
    // consolidate the fast bins a previous scene's records went back to,
    // so the common frame asks the heap for nothing.
    static constexpr size_t kInline = 1024;

    // The inline offsets are left uninitialised: the index writes every one
    // it reads.
    // cppcheck-suppress uninitMemberVar
    EntryOffsets() = default;
    EntryOffsets(const EntryOffsets &) = delete;
    EntryOffsets &operator=(const EntryOffsets &) = delete;
    ~EntryOffsets() { release(); }

    // Room for `n` offsets; false when the allocation fails (the offsets
    // are then unusable). Called once.
    bool reserve(size_t n)
    {
        release();
        if (n <= kInline) {
            return true;
        }
        data_ = malloc_array<uint32_t>(n);
        if (data_ == nullptr) {
            data_ = inline_;
            return false;
        }
        return true;
    }

    uint32_t *data() { return data_; }
    const uint32_t *data() const { return data_; }
    bool on_heap() const { return data_ != inline_; }

  private:
    void release()
    {
        if (on_heap()) {
            std::free(data_);
            data_ = inline_;
        }
    }

    uint32_t inline_[kInline];
    uint32_t *data_ = inline_;
};

} // namespace scene_proto

#endif // SCENE_PROTO_ENTRY_OFFSETS_HPP
