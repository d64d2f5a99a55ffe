// scene-frame: shared pieces of the command-line tool.
#ifndef SCENE_FRAME_HPP
#define SCENE_FRAME_HPP

#include "encode_switches.hpp"
#include "host_arrays.hpp"
#include "scene_owners.hpp"
#include <scene_proto/scene_proto.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace scene_frame {

// Bad input data: exit status 1.
struct DataError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Bad command line (including files that cannot be opened): exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using scene_support::ScenePtr;

using Json = nlohmann::ordered_json;

using scene_support::Switches;

// What every frame of a run is encoded with: the switches and the real_time
// of the option string, as the library itself reads it. Throws UsageError
// when the encoder refuses the string.
scene_encode_options_t encode_settings(const Switches &sw, const std::string *options);

// The frame of `scene`, from scene_encode into a buffer of the size
// scene_frame_size gives. Throws DataError, with the encoder's reason, on
// refusal.
std::vector<uint8_t> encode_frame(scene_t *scene, const scene_encode_options_t &settings);

// The exact size of that frame (scene_frame_size); throws as encode_frame does.
uint32_t frame_size(scene_t *scene, const scene_encode_options_t &settings);

using scene_support::malloc_array;

// A fixed-point host value as a real number.
double real_value(int64_t v, uint32_t frac_bits);

// "delete", "split" or "merge"; null for any other action number.
const char *action_name(int32_t action);

// Host scene <-> JSON. Every fixed-point field `f` appears as its host
// integer and as `f_real`; a group appears when its flag is set.
Json scene_to_json(const scene_t &scene);
// Reads the shape scene_to_json writes. Integers are authoritative; an
// `f_real` is read only when `f` is absent. Absent `flags` are derived from
// the groups present. Throws DataError naming the offending field.
ScenePtr scene_from_json(const Json &doc);

// Readable multi-line text of a scene's objects and events (no header line).
std::string scene_to_text(const scene_t &scene);

// One frame of a stream, exactly the bytes its prefix announces.
struct Frame {
    uint64_t index = 0;
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;
};

// The largest frame `dump` reads unless told otherwise (--max-frame).
constexpr uint32_t kDefaultMaxFrame = uint32_t{64} << 20;

// Splits a byte stream into frames, checking each prefix against the bytes
// actually present before anything is handed to the decoder.
class FrameReader {
  public:
    // `max_frame`: the largest total accepted, 0 for the format's limit.
    explicit FrameReader(std::FILE *in, uint32_t max_frame = 0) : in_(in), max_frame_(max_frame) {}
    // False at a clean end of the stream; throws DataError (with the
    // frame's index and byte offset) on a short, oversized or truncated
    // frame, and on one above max_frame, from its prefix alone.
    bool next(Frame &frame);
    uint64_t bytes_read() const { return offset_; }

  private:
    [[noreturn]] void fail(const std::string &what) const;
    std::FILE *in_;
    uint32_t max_frame_;
    uint64_t index_ = 0;
    uint64_t offset_ = 0;
};

// The complete host scene of a frame the reader gave, decoded with the
// bounded decoder (`max_frame` as for the reader). Throws DataError, with the
// frame's index and offset, when the body is not a Scene message, and when
// memory or the host ran out: then nothing of the scene is returned.
ScenePtr decode_frame(const Frame &frame, uint32_t max_frame, uint32_t frac_bits);

// An input named on the command line; "-" or "" is standard input. Throws
// UsageError when it cannot be opened, is a directory, or is a terminal
// (frames and JSON scenes come from files and pipes).
class Input {
  public:
    explicit Input(const std::string &path);
    ~Input();
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;

    std::FILE *get() const { return file_; }
    // "standard input" or "'path'", for messages.
    const std::string &name() const { return name_; }
    // Whether `path` names the file this input reads.
    bool is_file(const std::string &path) const;

  private:
    std::FILE *file_ = nullptr;
    std::string name_;
};

// An output named on the command line; "-" or "" is standard output. A
// regular file (new or old, reached through any symbolic links, which stay)
// is written to a temporary file beside it and renamed over it by commit():
// a failed run leaves no new file and the old one untouched, and an old file
// keeps its mode. A device, FIFO or Unix socket is written in place, as it is.
class Output {
  public:
    // Throws UsageError, before anything is created, when `path` is the
    // input's file or a directory, or when it (or the temporary file) cannot
    // be opened.
    Output(const std::string &path, const Input *input);
    ~Output();
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    bool is_terminal() const;
    void write(const void *data, size_t size);
    void write(const std::string &s) { write(s.data(), s.size()); }
    // Flushes; a file is then moved into place. Throws DataError on failure.
    void commit();

  private:
    [[noreturn]] void fail() const;
    std::FILE *file_ = nullptr;
    std::string path_; // empty for standard output
    std::string temp_; // the temporary file, until it is renamed or removed
    std::string name_;
};

// `frame` and its decoded scene as one line of JSON, written as it goes:
// the members scene_to_json gives, behind "frame", "offset" and "length".
void write_frame_json(Output &out, const Frame &frame, const scene_t &scene);

// Flushes standard output; throws DataError naming it when a write failed.
void flush_stdout();

// The JSON values of an input, one at a time: one per line as `dump --json`
// prints them, or spread over several lines. Errors give the scene's index
// and its line and column in the input.
class SceneStream {
  public:
    explicit SceneStream(std::FILE *in);
    // False at the end of the input (DataError when it holds no scene at all).
    bool next(Json &doc);
    // "scene 2 (line 3, column 1)": the current scene and where it starts.
    std::string where() const;

  private:
    std::string position(size_t offset) const;
    std::string text_;
    std::istringstream in_;
    size_t index_ = 0;
    size_t start_ = 0;
    bool any_ = false;
};

// What `scene-frame demo` makes.
struct DemoSettings {
    uint32_t frames = 10;
    uint32_t objects = 8; // about this many in view at a time
    uint32_t frac_bits = 8;
    uint64_t seed = 1; // of the scene generator
};

// A seeded synthetic tracking scene stream: objects cross the image,
// appear, leave, split and merge. The same seed gives the same stream on
// every platform.
class DemoScenes {
  public:
    explicit DemoScenes(const DemoSettings &settings);
    ~DemoScenes();
    DemoScenes(const DemoScenes &) = delete;
    DemoScenes &operator=(const DemoScenes &) = delete;
    ScenePtr next();

  private:
    struct World;
    std::unique_ptr<World> world_;
};

// Frames A to B of a stream, both included, numbered from 0.
struct FrameRange {
    uint64_t first = 0;
    uint64_t last = UINT64_MAX;
    // "A..B", "A..", "..B" or "A"; throws UsageError otherwise.
    void parse(const std::string &text);
};

// What `scene-frame view` reads and writes.
struct ViewArgs {
    std::vector<std::string> inputs; // none: standard input
    std::string output;
    uint32_t frac_bits = 8;
    uint32_t max_frame = kDefaultMaxFrame;
    uint64_t every = 1;
    FrameRange frames;
};

// Writes the page that plays the inputs' frames; returns the exit status.
int run_view(const ViewArgs &args);

// A one-line progress report on standard error, only when it is a terminal.
class Progress {
  public:
    explicit Progress(const char *what);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;
    void update(uint64_t frames, uint64_t total_frames, uint64_t bytes);

  private:
    const char *what_;
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_;
};

} // namespace scene_frame

#endif // SCENE_FRAME_HPP
