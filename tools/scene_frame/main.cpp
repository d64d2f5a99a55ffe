// scene-frame: make, read and convert streams of scene frames.
//
//   scene-frame demo [options]          synthetic frames to a file or stdout
//   scene-frame dump [--json] [FILE]    print every frame of a stream
//   scene-frame encode [options] [FILE] JSON host scenes to frames
//   scene-frame bound [FILE]            the size bound of JSON host scenes
//   scene-frame view [FILE...]          one HTML page that plays the frames
//
// Exit status: 0 success, 1 bad data (or a failed write), 2 bad usage.
// With -o FILE the frames go to a temporary file beside FILE, renamed over
// it only when every scene has been written.
#include "scene_frame.hpp"

#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>

namespace scene_frame {
namespace {

// main() turns exceptions into these: UsageError gives 2, everything else it catches gives 1. The
// run functions return 0 themselves and report failure by throwing.
constexpr int kExitData = 1;
constexpr int kExitUsage = 2;

// Frames are binary: never write them to a terminal by accident.
void refuse_terminal(const Output &out)
{
    // Needs an Output that is already open, and is called before the first scene is made or read,
    // so a refused run does no work.
    if (out.is_terminal()) {
        throw UsageError("refusing to write binary frames to a terminal; redirect standard "
                         "output or use --output");
    }
}

ScenePtr scene_at(const Json &doc, const SceneStream &scenes)
{
    try {
        return scene_from_json(doc);
    } catch (const DataError &e) {
        throw DataError(scenes.where() + ": " + e.what());
    }
}

// The settings that demo, encode and bound share, filled by add_switches and turned into encoder
// options by encode_settings.
struct Common {
    Switches sw;
    std::optional<std::string> options;
    // Null means that --options was not given. Otherwise the pointer leads into this object, so it
    // holds only while the Common lives and its options stay unchanged.
    const std::string *options_ptr() const { return options ? &*options : nullptr; }
};

// CLI11 keeps references to the members bound here and writes them during parsing, so `c` must
// still be alive at that time. A name after "!" stores false: --no-boxes clears with_boxes.
void add_switches(CLI::App *cmd, Common &c)
{
    // The defaults are in the text: CLI11 would print a negatable flag's
    // default as that of its negation.
    cmd->add_flag("--boxes,!--no-boxes", c.sw.with_boxes,
                  "Send every object's bounding box, which every object must then have "
                  "(default: on)");
    cmd->add_flag("--polygons,!--no-polygons", c.sw.with_polygons,
                  "Send every object's polygon, which every object must then have (default: on)");
    cmd->add_flag("--velocity,!--no-velocity", c.sw.with_velocity, "Send velocities (default: on)");
    // One bool with two opposite names: --confirmed-only sets all_objects to false.
    cmd->add_flag("--all-objects,!--confirmed-only", c.sw.all_objects,
                  "Send every object (default); --confirmed-only sends those with confidence "
                  ">= 1.0");
    cmd->add_option("--options", c.options,
                    "Encoder option string, e.g. 'real_time=1700000000' (';'-separated; "
                    "default: none)");
}

// The one input of dump, encode and bound.
void add_input(CLI::App *cmd, std::string &input)
{
    // A name without dashes makes this a positional argument. If it is absent the string stays
    // empty, which Input takes as standard input.
    cmd->add_option("file", input, "Input file (default: standard input)");
}

// What encode and bound read: JSON host scenes from the input, to be encoded
// with the switches and --options.
void add_json_scenes(CLI::App *cmd, std::string &input, Common &c)
{
    add_input(cmd, input);
    add_switches(cmd, c);
}

// How dump and view read a stream: the scale of the decoded scenes and the
// cap on one frame.
void add_reading(CLI::App *cmd, uint32_t &frac_bits, uint32_t &max_frame)
{
    // capture_default_str copies the variable's value at this moment into the help text, so the
    // argument structs must hold their defaults before the options are added.
    cmd->add_option("--frac-bits", frac_bits, "Fractional bits of the decoded scenes")
        ->capture_default_str()
        ->check(CLI::Range(0U, 31U));
    // The lower limit of 4 is a frame that is all prefix. It also keeps out 0, which FrameReader
    // would take as no cap of its own.
    cmd->add_option("--max-frame", max_frame,
                    "Largest frame read, in bytes, prefix included; a larger one is refused "
                    "from its prefix alone, before the rest is read")
        ->capture_default_str()
        ->check(CLI::Range(4U, 2147483651U));
}

// Shared by demo and encode. The view command declares its own option because its help speaks of a
// page.
void add_output(CLI::App *cmd, std::string &output)
{
    cmd->add_option("--output,-o", output,
                    "Output file, written only when every frame is (default: standard output, "
                    "which gets every frame before the first bad one)");
}

struct DemoArgs {
    DemoSettings settings;
    Common common;
    std::string output;
};

// Writes a.settings.frames frames, one scene at a time. The option string is judged first, so a
// bad one ends the run before any output is opened.
int run_demo(const DemoArgs &a)
{
    const scene_encode_options_t settings = encode_settings(a.common.sw, a.common.options_ptr());
    // The null says that there is no input file the output could turn out to be.
    Output out(a.output, nullptr);
    refuse_terminal(out);
    DemoScenes scenes(a.settings);
    Progress progress("demo");
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < a.settings.frames; ++i) {
        ScenePtr scene = scenes.next();
        std::vector<uint8_t> frame;
        // The try covers only the encoding, so an error from writing does not get a frame number
        // put in front.
        try {
            frame = encode_frame(scene.get(), settings);
        } catch (const DataError &e) {
            throw DataError("frame " + std::to_string(i) + ": " + e.what());
        }
        out.write(frame.data(), frame.size());
        bytes += frame.size();
        // i counts from 0, so i + 1 is the number of frames finished.
        progress.update(i + 1, a.settings.frames, bytes);
    }
    // Reached only when every frame has been written; an exception skips it, and a named file is
    // then not replaced. With 0 frames the loop does not run and the output is committed empty.
    out.commit();
    return 0;
}

struct DumpArgs {
    std::string input;
    bool json = false;
    uint32_t frac_bits = 8;
    uint32_t max_frame = kDefaultMaxFrame;
};

// Works on one frame at a time, so memory follows the largest frame and not the stream, and the
// frames before a bad one have already been handed to the output.
int run_dump(const DumpArgs &a)
{
    Input in(a.input);
    Output out("-", nullptr);
    FrameReader reader(in.get(), a.max_frame);
    Progress progress("dump");
    // One object serves all passes, since the reader replaces its contents each time.
    Frame frame;
    while (reader.next(frame)) {
        // The reader has checked the prefix against the bytes present and
        // the cap; only a complete scene is printed.
        const ScenePtr scene = decode_frame(frame, a.max_frame, a.frac_bits);
        // JSON is written as it is produced, while the text form is built in full before its
        // header line goes out.
        if (a.json) {
            write_frame_json(out, frame, *scene);
        } else {
            // The whole text first: a frame is printed whole or not at all.
            const std::string text = scene_to_text(*scene);
            // The objects form a linked list and are counted by walking it; events have a stored
            // count.
            uint32_t objects = 0;
            for (const scene_object_t *o = scene->first_object; o != nullptr; o = o->next) {
                ++objects;
            }
            // The byte count includes the prefix. A header may read "frame 1 at byte offset 120:
            // 96 bytes, time 5, 1 object, 2 events".
            out.write("frame " + std::to_string(frame.index) + " at byte offset " +
                      std::to_string(frame.offset) + ": " + std::to_string(frame.bytes.size()) +
                      " bytes, time " + std::to_string(scene->time) + ", " +
                      std::to_string(objects) + (objects == 1 ? " object, " : " objects, ") +
                      std::to_string(scene->num_events) +
                      (scene->num_events == 1 ? " event\n" : " events\n"));
            out.write(text);
        }
        // The 0 selects the form without a total, as the length of the stream is not known.
        // bytes_read() is the offset just past the last whole frame.
        progress.update(frame.index + 1, 0, reader.bytes_read());
    }
    out.commit();
    return 0;
}

struct EncodeArgs {
    Common common;
    std::string input;
    std::string output;
};

// Turns each JSON scene into one frame, in input order, holding one scene at a time. As in the
// demo, the option string is judged before any file is opened.
int run_encode(const EncodeArgs &a)
{
    const scene_encode_options_t settings = encode_settings(a.common.sw, a.common.options_ptr());
    Input in(a.input);
    // Takes the input so that writing over the file being read can be refused, which is why the
    // input is opened first.
    Output out(a.output, &in);
    refuse_terminal(out);
    SceneStream scenes(in.get());
    Json doc;
    // where() describes the scene last read, so both error paths in the loop use it before the
    // next call to next().
    while (scenes.next(doc)) {
        ScenePtr scene = scene_at(doc, scenes);
        try {
            const std::vector<uint8_t> frame = encode_frame(scene.get(), settings);
            out.write(frame.data(), frame.size());
        } catch (const DataError &e) {
            throw DataError(scenes.where() + ": " + e.what());
        }
    }
    out.commit();
    return 0;
}

struct BoundArgs {
    Common common;
    bool exact = false;
    std::string input;
};

// Prints one number per scene, on a line of its own. The settings are worked out even without
// --exact, so a bad option string is refused either way.
int run_bound(const BoundArgs &a)
{
    const scene_encode_options_t settings = encode_settings(a.common.sw, a.common.options_ptr());
    Input in(a.input);
    Output out("-", nullptr);
    SceneStream scenes(in.get());
    Json doc;
    while (scenes.next(doc)) {
        ScenePtr scene = scene_at(doc, scenes);
        uint32_t size = 0;
        try {
            // Only the exact size depends on the settings and can be refused for a missing box or
            // polygon. The bound is asked of the scene alone, so the switches do not change it.
            size =
                a.exact ? frame_size(scene.get(), settings) : scene_get_protobuf_size(scene.get());
        } catch (const DataError &e) {
            throw DataError(scenes.where() + ": " + e.what());
        }
        out.write(std::to_string(size) + "\n");
    }
    out.commit();
    return 0;
}

// Gives two versions: the one in the headers this tool was compiled with, and the one the linked
// library reports when run. They can differ with a shared library.
std::string version_text()
{
    const uint32_t linked = scene_version_number();
    // The linked number packs three parts in decimal: 10203 gives 10203 / 10000 = 1, 10203 / 100 %
    // 100 = 2 and 10203 % 100 = 3, printed as 1.2.3.
    return "scene-frame " + std::to_string(SCENE_PROTO_VERSION_MAJOR) + "." +
           std::to_string(SCENE_PROTO_VERSION_MINOR) + "." +
           std::to_string(SCENE_PROTO_VERSION_PATCH) + "\nlibscene_proto " +
           std::to_string(linked / 10000) + "." + std::to_string(linked / 100 % 100) + "." +
           std::to_string(linked % 100) + " (linked)\n";
}

// Help text that shows a negatable flag as "--boxes,--no-boxes": CLI11 adds
// the value the negation sets ("{false}"), which reads as the default.
class HelpFormatter : public CLI::Formatter {
  public:
    std::string make_option_name(const CLI::Option *opt, bool is_positional) const override
    {
        std::string name = CLI::Formatter::make_option_name(opt, is_positional);
        // Cuts each "{...}" out of the name: "--boxes,--no-boxes{false}" becomes
        // "--boxes,--no-boxes". An opening brace without a closing one takes the rest of the name
        // with it, so every pass removes a brace and the loop ends.
        for (size_t open = name.find('{'); open != std::string::npos; open = name.find('{')) {
            const size_t close = name.find('}', open);
            name.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
        }
        return name;
    }
};

// CLI11's message for arguments nobody claimed, in the tool's words.
std::string unexpected(const CLI::ExtrasError &e)
{
    // CLI11 lists the leftover arguments after a colon, and only the first is kept: a list of
    // "--foo bar" gives "--foo". If no space follows, the length passed to substr is larger than
    // the text, and substr stops at its end.
    const std::string what = e.what();
    const size_t colon = what.find(": ");
    const std::string first = colon == std::string::npos
                                  ? what
                                  : what.substr(colon + 2, what.find(' ', colon + 2) - (colon + 2));
    // rfind with position 0 looks only at the start of the string, so this asks whether the word
    // begins with a dash.
    return (first.rfind('-', 0) == 0 ? "unknown option '" : "unexpected argument '") + first + "'";
}

// Declares the options, checks the words before the subcommand, lets CLI11 parse, then runs the
// one command chosen. The argument structs are locals here because CLI11 writes into them by
// reference and the run functions read them afterwards.
int run(int argc, char **argv)
{
    CLI::App app{"Make, read and convert streams of scene frames (4-byte big-endian length + "
                 "Scene.Scene message).\nExit status: 0 success, 1 bad data or a failed write, "
                 "2 bad usage (also an input that cannot be opened or read).",
                 "scene-frame"};
    // Set before any subcommand is added, since a CLI11 subcommand takes over its parent's
    // formatter when it is created.
    app.formatter(std::make_shared<HelpFormatter>());
    app.require_subcommand(1);
    // Registered so that the help lists it; the scan below answers --version before the parser
    // runs.
    bool version = false;
    app.add_flag("--version", version, "Print the tool's and the linked library's versions");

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
    add_output(demo, demo_args.output);

    DumpArgs dump_args;
    CLI::App *dump = app.add_subcommand(
        "dump", "Print every frame of a stream, as text or as one JSON object per line");
    add_input(dump, dump_args.input);
    dump->add_flag("--json", dump_args.json,
                   "One JSON object per frame and line: host integers and their real values "
                   "(default: text)");
    add_reading(dump, dump_args.frac_bits, dump_args.max_frame);

    EncodeArgs encode_args;
    CLI::App *encode =
        app.add_subcommand("encode", "Read host scenes as JSON (as dump --json prints them) "
                                     "and write one frame for each");
    add_json_scenes(encode, encode_args.input, encode_args.common);
    add_output(encode, encode_args.output);

    BoundArgs bound_args;
    CLI::App *bound = app.add_subcommand(
        "bound", "Print the frame size bound (scene_get_protobuf_size) of each JSON host scene");
    bound->add_flag("--exact", bound_args.exact,
                    "Print instead the exact size of the frame encode writes (scene_frame_size), "
                    "with the same switches and --options");
    add_json_scenes(bound, bound_args.input, bound_args.common);

    ViewArgs view_args;
    // Kept as text while parsing and turned into a range afterwards, so that FrameRange::parse
    // words its own errors.
    std::string view_frames;
    CLI::App *view = app.add_subcommand(
        "view", "Write one self-contained HTML page that draws and plays the frames of streams");
    view->add_option("file", view_args.inputs,
                     "Input files, read one after the other as one stream (default: standard "
                     "input)");
    view->add_option("--output,-o", view_args.output,
                     "Output page, written only when every frame has been read (default: "
                     "standard output)");
    add_reading(view, view_args.frac_bits, view_args.max_frame);
    // A step of 0 is refused here. Both limits are 64-bit so that Range covers the whole type of
    // `every`.
    view->add_option("--every", view_args.every,
                     "Take every Nth frame of those chosen, from the first (default: 1, all)")
        ->check(CLI::Range(uint64_t{1}, UINT64_MAX));
    CLI::Option *view_range =
        view->add_option("--frames", view_frames,
                         "Frames A..B only (A.., ..B or A also), numbered from 0 over all inputs");

    // Before the subcommand there is only --help or --version; the first
    // word that is not an option names the subcommand.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Answered here because the parser would demand a subcommand. The flush makes a failed
        // write end in an error instead of status 0.
        if (arg == "--version") {
            std::cout << version_text();
            flush_stdout();
            return 0;
        }
        // The two help names are left for the parser, but the scan goes on behind them: "--help
        // nosuch" is still refused as an unknown subcommand.
        if (arg.rfind('-', 0) == 0 && arg != "-h" && arg != "--help") {
            throw UsageError("unknown option '" + arg + "' (see scene-frame --help)");
        }
        if (arg.rfind('-', 0) != 0) {
            try {
                // Called only for its exception, which CLI11 throws when no subcommand has that
                // name.
                app.get_subcommand(arg);
            } catch (const CLI::OptionNotFound &) {
                throw UsageError("unknown subcommand '" + arg +
                                 "' (demo, dump, encode, bound or view; see scene-frame --help)");
            }
            // The words after the subcommand belong to it and are left to the parser, so the
            // --json in "dump --json" is not examined here.
            break;
        }
    }

    // CallForHelp and ExtrasError both derive from ParseError, so they must be caught before it.
    // Asking for help is not a failure and returns 0.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        // Prints the help of a subcommand if one was selected, so "dump --help" describes dump.
        std::cout << app.help();
        flush_stdout();
        return 0;
    } catch (const CLI::ExtrasError &e) {
        throw UsageError(unexpected(e) + " (see scene-frame --help)");
    } catch (const CLI::ParseError &e) {
        throw UsageError(std::string(e.what()) + " (see scene-frame --help)");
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
    if (view->parsed()) {
        // Without --frames the range keeps its defaults, which cover every frame. A malformed
        // range throws UsageError and so ends with status 2.
        if (view_range->count() > 0) {
            view_args.frames.parse(view_frames);
        }
        return run_view(view_args);
    }
    // Exactly one subcommand is required, so after the other four have been ruled out this is
    // bound.
    return run_bound(bound_args);
}

} // namespace
} // namespace scene_frame

int main(int argc, char **argv)
{
    using namespace scene_frame;
    // The handlers go from the particular to the general: the tool's two errors and bad_alloc all
    // derive from std::exception and would be caught by its handler if that came first, losing
    // status 2 for bad usage.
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
        // Nothing is known of an exception that is not a std::exception, so only the status
        // reports it.
        return kExitData;
    }
}
