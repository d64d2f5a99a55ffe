/*
 * Computes the expected status, size and bytes once with reference_frame, then runs the encoder's
 * calls one after another on the same buffer, refilled with a known byte before each one that
 * encodes. Verdict compares what a call gave with what was expected and scans the bytes around the
 * frame for writes. The first disagreement ends the check and comes back as text, so a later call
 * runs only when the earlier ones agreed. The scene is read again by each call and must not change
 * in between.
 */
#include "encoder_check.hpp"

#include "reference_encoder.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace scene_support {
namespace {

constexpr uint8_t kFill = 0xA5;
// The value out_size holds before a call. The reference is given the same value, so a refusal that
// must leave out_size alone is expected to return exactly this.
constexpr uint32_t kUntouched = 0xDEADBEEFU;

std::string status_text(scene_status_t s)
{
    return std::to_string(static_cast<int>(s)) + " (" + scene_status_describe(s) + ")";
}

// The first byte of [from, to) that is not kFill, or `to`; compared a block
// at a time.
size_t first_written(const uint8_t *buffer, size_t from, size_t to)
{
    // Built once and shared by all calls; memcmp against it replaces up to 4096 single
    // comparisons.
    static const std::vector<uint8_t> kBlock(4096, kFill);
    while (from < to) {
        const size_t n = std::min(kBlock.size(), to - from);
        // `from` stays at the start of the block that differs, so the loop below finds the exact
        // byte within that block.
        if (std::memcmp(buffer + from, kBlock.data(), n) != 0) {
            break;
        }
        from += n;
    }
    for (; from < to; ++from) {
        if (buffer[from] != kFill) {
            return from;
        }
    }
    return to;
}

// The result of one entry point against what it must be. `frame` is where
// its frame was to go inside `buffer` (of `size` bytes).
class Verdict {
  public:
    Verdict(const char *entry, const uint8_t *buffer, size_t size)
        : entry_(entry), buffer_(buffer), size_(size)
    {
    }

    // "" when it agrees.
    std::string judge(scene_status_t got, scene_status_t want, uint32_t got_size,
                      uint32_t want_size, const std::vector<uint8_t> &frame, size_t frame_at) const
    {
        // The status comes first: after a wrong one, a size or byte difference would only be a
        // consequence and would hide the cause.
        if (got != want) {
            return say("status " + status_text(got) + ", expected " + status_text(want));
        }
        if (got_size != want_size) {
            return say("out_size " + std::to_string(got_size) + ", expected " +
                       std::to_string(want_size));
        }
        // For a refusal `frame` is empty and `frame_at` is 0, so `end` is 0 too and the last scan
        // covers the whole buffer.
        const size_t end = frame_at + frame.size();
        // The empty() test keeps memcmp away from the data() of an empty vector, which may be
        // null.
        const bool same =
            frame.empty() || std::memcmp(buffer_ + frame_at, frame.data(), frame.size()) == 0;
        for (size_t i = 0; !same && i < frame.size(); ++i) {
            if (buffer_[frame_at + i] != frame[i]) {
                return say("frame byte " + std::to_string(i) + " of " +
                           std::to_string(frame.size()) + " is " +
                           std::to_string(buffer_[frame_at + i]) + ", expected " +
                           std::to_string(frame[i]));
            }
        }
        const size_t before = first_written(buffer_, 0, frame_at);
        if (before != frame_at) {
            return say("wrote byte " + std::to_string(before) + " of the " + std::to_string(size_) +
                       "-byte buffer, ahead of the frame");
        }
        const size_t after = first_written(buffer_, end, size_);
        if (after != size_) {
            return say("wrote byte " + std::to_string(after) + " of the " + std::to_string(size_) +
                       "-byte buffer, behind the frame");
        }
        return "";
    }

  private:
    std::string say(const std::string &what) const { return std::string(entry_) + ": " + what; }

    const char *entry_;
    const uint8_t *buffer_;
    size_t size_;
};

} // namespace

std::string encoder_differences(scene_t *scene, const Switches &sw, const char *options,
                                uint8_t *buffer)
{
    // Taken before `buffer` is filled; the reference writes its frame into a vector of its own and
    // leaves `buffer` alone.
    const ReferenceFrame want = reference_frame(scene, sw, options, kUntouched);
    // Without an expectation nothing can be compared, so this is reported as text and does not
    // pass for agreement.
    if (want.status == SCENE_STATUS_OUT_OF_MEMORY) {
        return "reference: out of memory";
    }
    const size_t bound = scene_get_protobuf_size(scene);
    const std::vector<uint8_t> none;

    std::memset(buffer, kFill, bound);
    uint32_t size = kUntouched;
    const scene_status_t status = serialize_status(scene, buffer, sw, &size, options);
    std::string diff = Verdict("scene_serialize_protobuf_status", buffer, bound)
                           .judge(status, want.status, size, want.out_size, want.frame, 0);
    if (!diff.empty()) {
        return diff;
    }
    // The plain entry point, without an out_size: 0 or -1, the same bytes.
    std::memset(buffer, kFill, bound);
    const int rc = serialize(scene, buffer, sw, nullptr, options);
    const int want_rc = want.status == SCENE_STATUS_OK ? 0 : -1;
    if (rc != want_rc) {
        return "scene_serialize_protobuf: returned " + std::to_string(rc) + ", expected " +
               std::to_string(want_rc);
    }
    // This entry point returns no status and was given no out_size, so equal values are passed for
    // both and only the bytes are judged.
    diff = Verdict("scene_serialize_protobuf", buffer, bound)
               .judge(want.status, want.status, 0, 0, want.frame, 0);
    // The calls below take parsed options, not the string, so these two refusals have no
    // counterpart there.
    if (!diff.empty() || want.status == SCENE_STATUS_BAD_OPTIONS ||
        want.status == SCENE_STATUS_NULL_ARGUMENT) {
        return diff;
    }

    const ReferenceOptions parsed = reference_options(options);
    const scene_encode_options_t eo = encode_options(sw, parsed.has_real_time, parsed.real_time);
    const bool ok = want.status == SCENE_STATUS_OK;
    const uint32_t frame = ok ? want.out_size : 0;

    uint32_t measured = kUntouched;
    const scene_status_t sized = scene_frame_size(scene, &eo, &measured);
    if (sized != want.status || measured != frame) {
        return "scene_frame_size: status " + status_text(sized) + " size " +
               std::to_string(measured) + ", expected " + status_text(want.status) + " size " +
               std::to_string(frame);
    }

    // Any other refusal must recur here with size 0 and not one byte of the buffer changed.
    if (!ok) {
        std::memset(buffer, kFill, bound);
        size = kUntouched;
        const scene_status_t refused = scene_encode(scene, &eo, buffer, bound, &size);
        return Verdict("scene_encode", buffer, bound).judge(refused, want.status, size, 0, none, 0);
    }
    // At the frame's exact length, then one byte short: both windows end
    // where the buffer ends.
    std::memset(buffer, kFill, bound);
    size = kUntouched;
    // The reference refuses a frame longer than the bound, so this cannot wrap. With a bound of
    // 100 and a frame of 40, `at` is 60: the exact window is bytes 60 to 99, the short one 61 to
    // 99 with a capacity of 39.
    const size_t at = bound - frame;
    const scene_status_t exact = scene_encode(scene, &eo, buffer + at, frame, &size);
    diff = Verdict("scene_encode at the frame's length", buffer, bound)
               .judge(exact, SCENE_STATUS_OK, size, frame, want.frame, at);
    if (!diff.empty()) {
        return diff;
    }
    std::memset(buffer, kFill, bound);
    size = kUntouched;
    // A frame has at least its 4-byte length prefix, so `frame - 1` does not wrap. The size
    // expected back is still the full length, while the buffer must stay untouched.
    const scene_status_t short_by_one = scene_encode(scene, &eo, buffer + at + 1, frame - 1, &size);
    return Verdict("scene_encode one byte short", buffer, bound)
        .judge(short_by_one, SCENE_STATUS_BUFFER_TOO_SMALL, size, frame, none, 0);
}

} // namespace scene_support
