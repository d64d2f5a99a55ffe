// libFuzzer entry point for one harness, chosen at build time with
// -DSCENE_FUZZ_HARNESS=<function> (see CMakeLists.txt).
#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    scene_fuzz::SCENE_FUZZ_HARNESS(data, size);
    return 0;
}
