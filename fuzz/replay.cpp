// Runs saved inputs through a harness without libFuzzer, so that the corpus
// and every regression input run as an ordinary test on every build and
// architecture.
//
//   scene_fuzz_replay <harness> <file or directory>...
#include "harness.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: %s <decode|round_trip|options|bounded|frame_length|encode_diff|bounded_diff> "
            "<file or directory>...\n",
            argv[0]);
        return 2;
    }
    const scene_fuzz::Target *target = scene_fuzz::find_target(argv[1]);
    if (target == nullptr) {
        std::fprintf(stderr, "unknown harness '%s'\n", argv[1]);
        return 2;
    }
    std::vector<fs::path> inputs;
    for (int i = 2; i < argc; ++i) {
        const fs::path arg(argv[i]);
        if (fs::is_directory(arg)) {
            for (const fs::directory_entry &entry : fs::directory_iterator(arg)) {
                if (entry.is_regular_file()) {
                    inputs.push_back(entry.path());
                }
            }
        } else if (fs::is_regular_file(arg)) {
            inputs.push_back(arg);
        } else {
            std::fprintf(stderr, "no such input: %s\n", argv[i]);
            return 2;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path &path : inputs) {
        // Named before it runs: a failed check aborts the process.
        std::fprintf(stderr, "replay %s\n", path.c_str());
        const std::vector<uint8_t> bytes = read_file(path);
        // A copy of exactly the file's size, as libFuzzer hands it over.
        scene_fuzz::Bytes input(bytes.size());
        std::copy(bytes.begin(), bytes.end(), input.data());
        target->run(input.data(), input.size());
    }
    std::printf("%s: replayed %zu inputs\n", target->name, inputs.size());
    return 0;
}
