// Frame streams: reading with prefix checks, encoding into a buffer of the exact size.
#include "scene_frame.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace scene_frame {
namespace {

// Why the frame-length reader refused four bytes. It does not say what they
// announce; the bounded decoder's report does, for the prefix it refuses
// before it allocates anything.
std::string describe_invalid_prefix(const uint8_t (&prefix)[SCENE_FRAME_PREFIX_SIZE])
{
    // Only the report is wanted here: the bounded decoder is called for the frame length it reads
    // out of the prefix, not for a scene.
    scene_decode_report_t report{};
    scene_deserialize_protobuf_bounded(prefix, sizeof prefix, 0, 0, &report);
    const std::string announced = std::to_string(report.frame_length);
    // The caller has already had these four bytes refused, so a length that is not too small is
    // reported as too large without a second comparison. The bytes 0, 0, 0, 3 announce 3 and take
    // this branch.
    if (report.frame_length < SCENE_FRAME_PREFIX_SIZE) {
        return "length prefix " + announced + " is below 4, the length of the prefix itself";
    }
    return "oversized frame: length prefix " + announced + " exceeds " +
           std::to_string(SCENE_FRAME_MAX_TOTAL) + " bytes";
}

} // namespace

// Names the frame by index_ and offset_, which next() moves on only after a whole frame, so the
// message points at the frame being read and at the first byte of its prefix. It always throws, so
// next() needs no return after calling it.
void FrameReader::fail(const std::string &what) const
{
    throw DataError("frame " + std::to_string(index_) + " at byte offset " +
                    std::to_string(offset_) + ": " + what);
}

// The frame is complete only when this returns true. After a throw it may hold part of a frame,
// and the stream has moved past bytes that offset_ does not count, so reading cannot go on from
// there.
bool FrameReader::next(Frame &frame)
{
    uint8_t prefix[SCENE_FRAME_PREFIX_SIZE];
    // With an element size of 1, fread returns a byte count, which separates a clean end (0) from
    // a cut prefix (1 to 3).
    const size_t got = std::fread(prefix, 1, sizeof prefix, in_);
    // Tested before the count: a read error can also yield 0 bytes and would otherwise pass for
    // the end of the stream.
    if (std::ferror(in_)) {
        fail(std::string("read error: ") + std::strerror(errno));
    }
    if (got == 0) {
        return false;
    }
    if (got < sizeof prefix) {
        fail("truncated length prefix: " + std::to_string(got) + " of 4 bytes present");
    }
    // The announced total includes the prefix itself, so the smallest frame is 4 bytes and skips
    // the read loop below.
    uint32_t total = 0;
    if (scene_frame_read_length(prefix, sizeof prefix, &total) != SCENE_STATUS_OK) {
        fail(describe_invalid_prefix(prefix));
    }
    // From the prefix alone: the rest of such a frame is never waited for.
    if (max_frame_ != 0 && total > max_frame_) {
        fail("frame of " + std::to_string(total) + " bytes exceeds --max-frame " +
             std::to_string(max_frame_));
    }

    // Grow with the data actually present, so that a corrupt prefix
    // announcing gigabytes costs no more memory than the stream holds.
    constexpr size_t kChunk = size_t{1} << 20;
    // The prefix stays in front of the body, so the size of the vector compares directly with the
    // total and the decoder gets the frame as it stood in the stream. Whatever the caller's Frame
    // held before is replaced.
    frame.bytes.assign(prefix, prefix + sizeof prefix);
    while (frame.bytes.size() < total) {
        const size_t have = frame.bytes.size();
        // A frame of 2500000 bytes is read in three steps: 1048576 bytes after the 4 of the
        // prefix, 1048576 more, then the last 402844.
        const size_t want = std::min<uint64_t>(kChunk, total - have);
        frame.bytes.resize(have + want);
        const size_t n = std::fread(frame.bytes.data() + have, 1, want, in_);
        // A short count means either an error or the end of the stream, and ferror tells which.
        // The bytes present are have + n, because the vector has already been grown by the full
        // want.
        if (n < want) {
            if (std::ferror(in_)) {
                fail(std::string("read error: ") + std::strerror(errno));
            }
            fail("truncated frame: length prefix announces " + std::to_string(total) +
                 " bytes, only " + std::to_string(have + n) + " present");
        }
    }
    // State moves on only now that the frame is whole. The frame gets the values from before the
    // step: after a first frame of 120 bytes at offset 0, the second has index 1 and offset 120.
    frame.index = index_++;
    frame.offset = offset_;
    offset_ += total;
    return true;
}

namespace {

std::string count_of(uint32_t stored, uint32_t in_message, const char *what)
{
    return std::to_string(stored) + " of " + std::to_string(in_message) + " " + what;
}

} // namespace

// Gives back either a scene with every record of the message or a DataError. The scene is held by
// a ScenePtr from the start, so a partial one stays in here when a check below throws.
ScenePtr decode_frame(const Frame &frame, uint32_t max_frame, uint32_t frac_bits)
{
    scene_decode_report_t report{};
    ScenePtr scene(scene_deserialize_protobuf_bounded(frame.bytes.data(), frame.bytes.size(),
                                                      max_frame, frac_bits, &report));
    const std::string where =
        "frame " + std::to_string(frame.index) + " at byte offset " + std::to_string(frame.offset);
    // With no scene at all, the status separates lack of memory from bad bytes. Any status without
    // its own case is reported as a body that does not decode.
    if (!scene) {
        switch (report.status) {
        case SCENE_STATUS_OUT_OF_MEMORY:
            throw DataError(where + ": out of memory: the message of " +
                            std::to_string(frame.bytes.size()) + " bytes cannot be unpacked");
        case SCENE_STATUS_HOST_REFUSED:
            // The tool's own host refuses only when its calloc fails.
            throw DataError(where + ": out of memory: the host refused to create the scene");
        default:
            throw DataError(where + ": does not decode (" + std::to_string(frame.bytes.size()) +
                            " bytes that are not a Scene message)");
        }
    }
    // A scene that is not null can still lack records, so the stored counts are compared with
    // those of the message as well. Storing 4 of 5 objects fails this even if the status is OK.
    const bool complete =
        report.status == SCENE_STATUS_OK && report.objects_stored == report.objects_in_message &&
        report.events_stored == report.events_in_message && report.arrays_dropped == 0;
    if (!complete) {
        // Reads, for example, "4 of 5 objects, 2 of 2 events stored, 1 array dropped".
        const std::string counts =
            count_of(report.objects_stored, report.objects_in_message, "objects") + ", " +
            count_of(report.events_stored, report.events_in_message, "events") + " stored, " +
            std::to_string(report.arrays_dropped) +
            (report.arrays_dropped == 1 ? " array" : " arrays") + " dropped";
        throw DataError(where +
                        (report.status == SCENE_STATUS_HOST_REFUSED
                             ? ": out of memory: the host refused records: "
                             : ": out of memory: ") +
                        counts + "; the scene is incomplete and not printed");
    }
    return scene;
}

namespace {

// The encoder's reason, and for a missing box or polygon which object lacks
// it (the first in the list, the one the encoder stopped at).
std::string describe_refusal(scene_t *scene, scene_status_t status)
{
    const bool box = status == SCENE_STATUS_MISSING_BOX;
    if (box || status == SCENE_STATUS_MISSING_POLYGON) {
        const uint64_t flag = box ? SCENE_OBJECT_HAS_BOX : SCENE_OBJECT_HAS_POLYGON;
        uint32_t index = 0;
        // Walks the list in its own order, so index is the position counted from 0, while the id
        // printed beside it is the object's own number.
        for (const scene_object_t *o = scene->first_object; o != nullptr; o = o->next, ++index) {
            if ((o->flags & flag) == 0) {
                return "object " + std::to_string(index) + " (id " + std::to_string(o->id) +
                       (box ? ") has no box, which --boxes requires (or pass --no-boxes)"
                            : ") has no polygon, which --polygons requires (or pass "
                              "--no-polygons)");
            }
        }
    }
    // Also reached for the two statuses above when no object in the list lacks the flag.
    return std::string("the encoder refused the scene: ") + scene_status_describe(status);
}

} // namespace

// The option string is read by the status encoder on an empty scene: its
// verdict is the library's, and the frame it writes carries the real_time
// the string gives, read back through the message layer. The tool keeps no
// rules of its own.
scene_encode_options_t encode_settings(const Switches &sw, const std::string *options)
{
    // Without an option string there is nothing for the encoder to judge, so the switches alone
    // decide and no scene is made.
    if (options == nullptr) {
        return scene_support::encode_options(sw);
    }
    ScenePtr empty(scene_create(8));
    if (!empty) {
        throw std::bad_alloc();
    }
    const scene_support::EncodedFrame encoded =
        scene_support::encode_frame(empty.get(), {false, false, false, true}, options->c_str());
    const scene_status_t status = encoded.status;
    // The kind of exception sets the exit status in main(): a bad string is a usage error (2),
    // while lack of memory and any other refusal count as failed data (1).
    if (status == SCENE_STATUS_BAD_OPTIONS) {
        throw UsageError("invalid option string '" + *options +
                         "': expected ';'-separated tokens real_time=<unsigned integer>");
    }
    if (status == SCENE_STATUS_OUT_OF_MEMORY) {
        throw std::bad_alloc();
    }
    if (status != SCENE_STATUS_OK) {
        throw DataError(std::string("the encoder refused the option string: ") +
                        scene_status_describe(status));
    }
    // The unpacker takes the bare message, so the 4 prefix bytes are stepped over and taken off
    // the length. The null allocator selects protobuf-c's default one.
    const scene_support::MessagePtr frame(
        scene__scene__unpack(nullptr, encoded.bytes.size() - SCENE_FRAME_PREFIX_SIZE,
                             encoded.bytes.data() + SCENE_FRAME_PREFIX_SIZE));
    if (!frame) {
        throw std::bad_alloc();
    }
    // Whether real_time is present is passed apart from its value, so a real_time of 0 stays
    // distinct from none.
    return scene_support::encode_options(
        sw, frame->optional_real_time_case == SCENE__SCENE__OPTIONAL_REAL_TIME_REAL_TIME,
        frame->real_time);
}

// Used by encode_frame for its buffer and by the bound command for --exact, so both report a
// refusal in the same words.
uint32_t frame_size(scene_t *scene, const scene_encode_options_t &settings)
{
    uint32_t size = 0;
    const scene_status_t status = scene_frame_size(scene, &settings, &size);
    if (status != SCENE_STATUS_OK) {
        throw DataError(describe_refusal(scene, status));
    }
    return size;
}

std::vector<uint8_t> encode_frame(scene_t *scene, const scene_encode_options_t &settings)
{
    // A buffer of exactly the frame's size.
    std::vector<uint8_t> frame(frame_size(scene, settings));
    uint32_t size = 0;
    // Must get the same scene and settings that the size was computed from, as the buffer has no
    // room to spare.
    const scene_status_t status = scene_encode(scene, &settings, frame.data(), frame.size(), &size);
    if (status != SCENE_STATUS_OK) {
        throw DataError(describe_refusal(scene, status));
    }
    // Callers write frame.size() bytes, so the length follows what the encoder reports.
    frame.resize(size);
    return frame;
}

// Keeps the pointer, not a copy, so the text must outlive the object; string literals do.
Progress::Progress(const char *what) : what_(what), enabled_(isatty(STDERR_FILENO) == 1) {}

Progress::~Progress()
{
    // Returns to the start of the line and clears it, but only if something was drawn. When an
    // exception ends a run, this happens during unwinding, before main() prints its message.
    if (shown_) {
        std::fputs("\r\033[K", stderr);
    }
}

void Progress::update(uint64_t frames, uint64_t total_frames, uint64_t bytes)
{
    if (!enabled_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // The first call always draws, and last_ is not read before it has been set. After that, calls
    // at 0, 150 and 210 ms draw at 0 and 210.
    if (shown_ && now - last_ < std::chrono::milliseconds(200)) {
        return;
    }
    last_ = now;
    shown_ = true;
    // A total of 0 stands for a number of frames not known beforehand, as when dumping a stream.
    if (total_frames > 0) {
        std::fprintf(stderr, "\r\033[Kscene-frame %s: %llu of %llu frames, %llu bytes", what_,
                     static_cast<unsigned long long>(frames),
                     static_cast<unsigned long long>(total_frames),
                     static_cast<unsigned long long>(bytes));
    } else {
        std::fprintf(stderr, "\r\033[Kscene-frame %s: %llu frames, %llu bytes", what_,
                     static_cast<unsigned long long>(frames),
                     static_cast<unsigned long long>(bytes));
    }
}

} // namespace scene_frame
