// The encoder's option string. Internal: not exported.
//
//   options  := token { ';' token }     (empty tokens are skipped)
//   token    := <any text> "real_time" <one skipped character> <u64>
//   u64      := [white space] ['+' | '-'] digit { digit }  |  <empty>
//
// The number follows strtoull's base-10 syntax and must run to the end of
// the token; '-' negates modulo 2^64 and overflow gives 2^64 - 1. A token
// that ends right after the key is valid (value 0) only when exactly one
// ';' follows it and ends the string. Every token must be valid; the last
// one wins. The string is only read.
#ifndef SCENE_PROTO_OPTIONS_HPP
#define SCENE_PROTO_OPTIONS_HPP

#include <cstdint>

namespace scene_proto {

struct RealTimeOption {
    bool valid = true; // false: some token is invalid
    bool present = false;
    uint64_t value = 0;
};

RealTimeOption parse_options(const char *options);

} // namespace scene_proto

#endif // SCENE_PROTO_OPTIONS_HPP
