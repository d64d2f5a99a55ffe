// Allocation counting for the benchmark binary.
//
// alloc_count.cpp replaces malloc, calloc and realloc in the executable with
// forwarders to glibc's __libc_* functions that count each call. That covers
// the codec, the stand-in host, the protobuf-c runtime and Google's C++
// protobuf (whose operator new ends in malloc). free is left to glibc.
#ifndef SCENE_BENCH_ALLOC_COUNT_H
#define SCENE_BENCH_ALLOC_COUNT_H

#include <cstdint>

namespace alloc_count {

// malloc, calloc and realloc calls since the process started.
uint64_t total();

} // namespace alloc_count

#endif
