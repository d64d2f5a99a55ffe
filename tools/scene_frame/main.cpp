// scene-frame: make, read and convert streams of scene frames.
//
//   scene-frame demo [options]          synthetic frames to a file or stdout
//   scene-frame dump [--json] [FILE]    print every frame of a stream
//   scene-frame encode [options] [FILE] JSON host scenes to frames
//   scene-frame bound [FILE]            the size bound of JSON host scenes
//
// Exit status: 0 success, 1 bad data (or a failed write), 2 bad usage.
#include "scene_frame.hpp"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>

namespace scene_frame {
namespace {

constexpr int kExitData = 1;
constexpr int kExitUsage = 2;

// An input or output stream named on the command line; "-" or "" is stdin / stdout.
class File {
  public:
    File(const std::string &path, bool output) : path_(path.empty() ? "-" : path)
    {
        if (path_ == "-") {
            file_ = output ? stdout : stdin;
            return;
        }
        file_ = std::fopen(path_.c_str(), output ? "wb" : "rb");
        if (file_ == nullptr) {
            throw UsageError("cannot open '" + path_ + "': " + std::strerror(errno));
        }
        owned_ = true;
    }
    ~File()
    {
        if (owned_) {
            std::fclose(file_);
        }
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    std::FILE *get() const { return file_; }
    bool is_terminal() const { return isatty(fileno(file_)) == 1; }

    void write(const void *data, size_t size)
    {
        if (std::fwrite(data, 1, size, file_) != size) {
            throw DataError("cannot write '" + path_ + "': " + std::strerror(errno));
        }
    }
    void write(const std::string &s) { write(s.data(), s.size()); }
    void finish()
    {
        if (std::fflush(file_) != 0 || std::ferror(file_)) {
            throw DataError("cannot write '" + path_ + "': " + std::strerror(errno));
        }
    }

  private:
    std::string path_;
    std::FILE *file_ = nullptr;
    bool owned_ = false;
};

// Frames are binary: never write them to a terminal by accident.
void refuse_terminal(const File &out)
{
    if (out.is_terminal()) {
        throw UsageError("refusing to write binary frames to a terminal; redirect standard "
                         "output or use --output");
    }
}

std::string read_all(std::FILE *in)
{
    std::string data;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
        data.append(chunk, n);
    }
    if (std::ferror(in)) {
        throw DataError(std::string("read error: ") + std::strerror(errno));
    }
    return data;
}

// Every JSON value of the input, in order: one per line as `dump --json`
// prints them, or spread over several lines.
std::vector<Json> read_scenes(std::FILE *in)
{
    std::istringstream text(read_all(in));
    std::vector<Json> scenes;
    while (true) {
        text >> std::ws;
        if (text.peek() == std::char_traits<char>::eof()) {
            break;
        }
        Json doc;
        try {
            text >> doc;
        } catch (const Json::exception &e) {
            throw DataError("scene " + std::to_string(scenes.size()) +
                            ": invalid JSON: " + e.what());
        }
        scenes.push_back(std::move(doc));
    }
    if (scenes.empty()) {
        throw DataError("no scene in the input");
    }
    return scenes;
}

ScenePtr scene_at(const Json &doc, size_t index)
{
    try {
        return scene_from_json(doc);
    } catch (const DataError &e) {
        throw DataError("scene " + std::to_string(index) + ": " + e.what());
    }
}

struct Common {
    Switches sw;
    std::optional<std::string> options;
    const std::string *options_ptr() const { return options ? &*options : nullptr; }
};

void add_switches(CLI::App *cmd, Common &c)
{
    cmd->add_flag("--boxes,!--no-boxes", c.sw.boxes,
                  "Send every object's bounding box (every object must have one)")
        ->capture_default_str();
    cmd->add_flag("--polygons,!--no-polygons", c.sw.polygons,
                  "Send every object's polygon (every object must have one)")
        ->capture_default_str();
    cmd->add_flag("--velocity,!--no-velocity", c.sw.velocity, "Send velocities")
        ->capture_default_str();
    cmd->add_flag("--all-objects,!--confirmed-only", c.sw.all_objects,
                  "Send every object; --confirmed-only sends those with confidence >= 1.0")
        ->capture_default_str();
    cmd->add_option("--options", c.options,
                    "Encoder option string, e.g. 'real_time=1700000000' (';'-separated)");
}

struct DemoArgs {
    DemoSettings settings;
    Common common;
    std::string output;
};

int run_demo(const DemoArgs &a)
{
    check_options(a.common.options_ptr());
    File out(a.output, true);
    refuse_terminal(out);
    DemoScenes scenes(a.settings);
    Progress progress("demo");
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < a.settings.frames; ++i) {
        ScenePtr scene = scenes.next();
        std::vector<uint8_t> frame;
        try {
            frame = encode_frame(scene.get(), a.common.sw, a.common.options_ptr());
        } catch (const DataError &e) {
            throw DataError("frame " + std::to_string(i) + ": " + e.what());
        }
        out.write(frame.data(), frame.size());
        bytes += frame.size();
        progress.update(i + 1, a.settings.frames, bytes);
    }
    out.finish();
    return 0;
}

struct DumpArgs {
    std::string input;
    bool json = false;
    uint32_t frac_bits = 8;
};

int run_dump(const DumpArgs &a)
{
    File in(a.input, false);
    File out("-", true);
    FrameReader reader(in.get());
    Progress progress("dump");
    Frame frame;
    while (reader.next(frame)) {
        // The reader has checked the prefix against the bytes present, so the
        // decoder reads exactly frame.bytes.
        ScenePtr scene(scene_deserialize_protobuf(frame.bytes.data(), a.frac_bits));
        if (!scene) {
            throw DataError("frame " + std::to_string(frame.index) + " at byte offset " +
                            std::to_string(frame.offset) + ": does not decode (" +
                            std::to_string(frame.bytes.size()) +
                            " bytes that are not a Scene message)");
        }
        if (a.json) {
            Json doc = Json::object();
            doc["frame"] = frame.index;
            doc["offset"] = frame.offset;
            doc["length"] = frame.bytes.size();
            Json body = scene_to_json(*scene);
            for (auto &item : body.items()) {
                doc[item.key()] = std::move(item.value());
            }
            out.write(doc.dump() + "\n");
        } else {
            uint32_t objects = 0;
            for (const scene_object_t *o = scene->first_object; o != nullptr; o = o->next) {
                ++objects;
            }
            out.write("frame " + std::to_string(frame.index) + " at byte offset " +
                      std::to_string(frame.offset) + ": " + std::to_string(frame.bytes.size()) +
                      " bytes, time " + std::to_string(scene->time) + ", " +
                      std::to_string(objects) + (objects == 1 ? " object, " : " objects, ") +
                      std::to_string(scene->num_events) +
                      (scene->num_events == 1 ? " event\n" : " events\n"));
            out.write(scene_to_text(*scene));
        }
        progress.update(frame.index + 1, 0, reader.bytes_read());
    }
    out.finish();
    return 0;
}

struct EncodeArgs {
    Common common;
    std::string input;
    std::string output;
};

int run_encode(const EncodeArgs &a)
{
    check_options(a.common.options_ptr());
    File in(a.input, false);
    File out(a.output, true);
    refuse_terminal(out);
    const std::vector<Json> docs = read_scenes(in.get());
    for (size_t i = 0; i < docs.size(); ++i) {
        ScenePtr scene = scene_at(docs[i], i);
        try {
            const std::vector<uint8_t> frame =
                encode_frame(scene.get(), a.common.sw, a.common.options_ptr());
            out.write(frame.data(), frame.size());
        } catch (const DataError &e) {
            throw DataError("scene " + std::to_string(i) + ": " + e.what());
        }
    }
    out.finish();
    return 0;
}

int run_bound(const std::string &input)
{
    File in(input, false);
    File out("-", true);
    const std::vector<Json> docs = read_scenes(in.get());
    for (size_t i = 0; i < docs.size(); ++i) {
        ScenePtr scene = scene_at(docs[i], i);
        out.write(std::to_string(scene_get_protobuf_size(scene.get())) + "\n");
    }
    out.finish();
    return 0;
}

int run(int argc, char **argv)
{
    CLI::App app{"Make, read and convert streams of scene frames (4-byte big-endian length + "
                 "Scene.Scene message).\nExit status: 0 success, 1 bad data, 2 bad usage.",
                 "scene-frame"};
    app.require_subcommand(1);

    DemoArgs demo_args;
    CLI::App *demo = app.add_subcommand(
        "demo", "Write a seeded synthetic tracking scene stream, one frame per scene");
    demo->add_option("--frames,-n", demo_args.settings.frames, "Number of frames")
        ->capture_default_str();
    demo->add_option("--objects", demo_args.settings.objects, "Number of objects in view")
        ->capture_default_str()
        ->check(CLI::Range(0U, 100000U));
    demo->add_option("--frac-bits", demo_args.settings.frac_bits,
                     "Fractional bits of the host values")
        ->capture_default_str()
        ->check(CLI::Range(0U, 31U));
    demo->add_option("--seed", demo_args.settings.seed, "Seed of the scene generator")
        ->capture_default_str();
    add_switches(demo, demo_args.common);
    demo->add_option("--output,-o", demo_args.output, "Output file (default: standard output)");

    DumpArgs dump_args;
    CLI::App *dump = app.add_subcommand(
        "dump", "Print every frame of a stream, as text or as one JSON object per line");
    dump->add_option("file", dump_args.input, "Input file (default: standard input)");
    dump->add_flag("--json", dump_args.json,
                   "One JSON object per frame and line: host integers and their real values");
    dump->add_option("--frac-bits", dump_args.frac_bits, "Fractional bits of the decoded scenes")
        ->capture_default_str()
        ->check(CLI::Range(0U, 31U));

    EncodeArgs encode_args;
    CLI::App *encode =
        app.add_subcommand("encode", "Read host scenes as JSON (as dump --json prints them) "
                                     "and write one frame for each");
    encode->add_option("file", encode_args.input, "Input file (default: standard input)");
    add_switches(encode, encode_args.common);
    encode->add_option("--output,-o", encode_args.output, "Output file (default: standard output)");

    std::string bound_input;
    CLI::App *bound = app.add_subcommand(
        "bound", "Print the frame size bound (scene_get_protobuf_size) of each JSON host scene");
    bound->add_option("file", bound_input, "Input file (default: standard input)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e) == 0 ? 0 : kExitUsage;
    }

    if (demo->parsed()) {
        return run_demo(demo_args);
    }
    if (dump->parsed()) {
        return run_dump(dump_args);
    }
    if (encode->parsed()) {
        return run_encode(encode_args);
    }
    return run_bound(bound_input);
}

} // namespace
} // namespace scene_frame

int main(int argc, char **argv)
{
    using namespace scene_frame;
    try {
        return run(argc, argv);
    } catch (const UsageError &e) {
        std::cerr << "scene-frame: " << e.what() << "\n";
        return kExitUsage;
    } catch (const DataError &e) {
        std::cerr << "scene-frame: " << e.what() << "\n";
        return kExitData;
    } catch (const std::bad_alloc &) {
        std::cerr << "scene-frame: out of memory\n";
        return kExitData;
    } catch (const std::exception &e) {
        std::cerr << "scene-frame: " << e.what() << "\n";
        return kExitData;
    } catch (...) {
        return kExitData;
    }
}
