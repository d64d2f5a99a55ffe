// Reading the wire, the mirror of wire_write.hpp: the primitives that take a
// tag, a varint, a length prefix or a fixed32 off the wire exactly as
// protobuf-c 1.4.1's unpacking reads them, so that the parser accepts and
// refuses the same bodies as scene__scene__unpack. The schema's table is
// wire_schema.hpp. Internal: not exported.
#ifndef SCENE_PROTO_WIRE_READ_HPP
#define SCENE_PROTO_WIRE_READ_HPP

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "wire_schema.hpp"

namespace scene_proto {
namespace wire_read {

using namespace wire; // the schema's table, read here by the parser

// ---- Reading the wire.

// The most fields one message may hold: protobuf-c notes each field of a
// message in slabs of 16, 32, 64, ... entries, 23 slabs at most, and
// refuses the message ("too many fields") at the first field beyond them.
constexpr uint64_t kMaxFieldsPerMessage = UINT64_C(16) * ((UINT64_C(1) << 23) - 1);

// One field as the scanner found it. For a delimited field `data` and
// `size` are its payload (after the length prefix); otherwise the value's
// own bytes: 1 to 10 for a varint, 8 or 4 for the fixed types.
struct Field {
    uint32_t number;
    uint32_t wire_type;
    const uint8_t *data;
    size_t size;
};

// The field tag at `p` (rem > 0 bytes left): its number and wire type, and
// the bytes it takes, 0 when it is not a tag. Only the first byte is checked
// for a zero field number: a one-byte tag of field 0 fails, a longer one
// reads as field 0 (an unknown field). At most five bytes; the fifth
// contributes its low seven bits from bit 25 on, so the number keeps the
// low 32 bits of what the bytes say.
inline size_t read_tag(const uint8_t *p, size_t rem, uint32_t &number, uint32_t &wire_type)
{
    const uint32_t b0 = p[0];
    if ((b0 & 0xF8U) == 0) {
        return 0;
    }
    wire_type = b0 & 7U;
    uint32_t n = (b0 & 0x7FU) >> 3;
    if ((b0 & 0x80U) == 0) {
        number = n;
        return 1;
    }
    const size_t max = rem > 5 ? 5 : rem;
    unsigned shift = 4;
    for (size_t i = 1; i < max; ++i) {
        const uint32_t b = p[i];
        if ((b & 0x80U) != 0) {
            n |= (b & 0x7FU) << shift;
            shift += 7;
        } else {
            n |= b << shift;
            number = n;
            return i + 1;
        }
    }
    return 0;
}

// Bytes of the varint at `p`: 1 to 10, 0 when none of the first
// min(rem, 10) bytes ends it.
inline size_t varint_size(const uint8_t *p, size_t rem)
{
    const size_t max = rem > 10 ? 10 : rem;
    for (size_t i = 0; i < max; ++i) {
        if ((p[i] & 0x80U) == 0) {
            return i + 1;
        }
    }
    return 0;
}

// The low 32 bits of the varint of `size` bytes at `p` (uint32, int32 and
// enumeration fields alike).
inline uint32_t varint_low32(const uint8_t *p, size_t size)
{
    uint32_t v = p[0] & 0x7FU;
    if (size > 1) {
        v |= static_cast<uint32_t>(p[1] & 0x7FU) << 7;
        if (size > 2) {
            v |= static_cast<uint32_t>(p[2] & 0x7FU) << 14;
            if (size > 3) {
                v |= static_cast<uint32_t>(p[3] & 0x7FU) << 21;
                if (size > 4) {
                    v |= static_cast<uint32_t>(p[4]) << 28; // the bits above 31 fall off
                }
            }
        }
    }
    return v;
}

// The low 64 bits of the varint of `size` bytes at `p`.
inline uint64_t varint_low64(const uint8_t *p, size_t size)
{
    uint64_t v = 0;
    unsigned shift = 0;
    for (size_t i = 0; i < size; ++i) {
        v |= static_cast<uint64_t>(p[i] & 0x7FU) << shift; // shift <= 63
        shift += 7;
    }
    return v;
}

// An int32 from the low 32 bits of its varint, two's complement.
constexpr int32_t as_int32(uint32_t bits)
{
    return bits >= UINT32_C(0x80000000)
               ? static_cast<int32_t>(bits - UINT32_C(0x80000000)) + INT32_MIN
               : static_cast<int32_t>(bits);
}

inline float read_float(const uint8_t *p)
{
    float f;
    std::memcpy(&f, p, sizeof f);
    return f;
}

// A length prefix at `p` (rem bytes left): the payload's length in
// `length` and the prefix's own bytes, or 0 when the prefix takes more than
// five bytes, says more than INT_MAX or runs past the `rem` bytes.
inline size_t read_length(const uint8_t *p, size_t rem, size_t &length)
{
    const size_t max = rem < 5 ? rem : 5;
    uint64_t v = 0;
    unsigned shift = 0;
    for (size_t i = 0; i < max; ++i) {
        v |= static_cast<uint64_t>(p[i] & 0x7FU) << shift;
        shift += 7;
        if ((p[i] & 0x80U) == 0) {
            const size_t prefix = i + 1;
            if (v > static_cast<uint64_t>(INT_MAX) || v > rem - prefix) {
                return 0;
            }
            length = static_cast<size_t>(v);
            return prefix;
        }
    }
    return 0;
}

// Reads the field at `p` (rem > 0 bytes left) into `f`: the bytes it takes,
// tag and value, or 0 when they are not a field: a bad tag, a wire type
// other than 0, 1, 2 and 5 (3 and 4, the groups, fail too), a varint that
// does not end within ten bytes, fewer than 8 or 4 bytes for the fixed
// types, or a bad length prefix. The field's number is not looked at.
inline size_t read_field_any(const uint8_t *p, size_t rem, Field &f)
{
    const size_t tag = read_tag(p, rem, f.number, f.wire_type);
    if (tag == 0) {
        return 0;
    }
    const uint8_t *v = p + tag;
    const size_t left = rem - tag;
    switch (f.wire_type) {
    case kVarint: {
        const size_t n = varint_size(v, left);
        if (n == 0) {
            return 0;
        }
        f.data = v;
        f.size = n;
        return tag + n;
    }
    case kFixed64:
    case kFixed32: {
        const size_t width = f.wire_type == kFixed64 ? 8 : 4;
        if (left < width) {
            return 0;
        }
        f.data = v;
        f.size = width;
        return tag + width;
    }
    case kDelimited: {
        size_t length = 0;
        const size_t prefix = read_length(v, left, length);
        if (prefix == 0) {
            return 0;
        }
        f.data = v + prefix;
        f.size = length;
        return tag + prefix + length;
    }
    default:
        return 0;
    }
}

// read_field_any, with the common case first: a one-byte tag followed by a
// fixed32, a one-byte varint or a length below 128. Same results.
inline size_t read_field(const uint8_t *p, size_t rem, Field &f)
{
    const uint32_t b0 = p[0];
    if (b0 >= 8 && b0 < 0x80 && rem >= 2) {
        const uint8_t *v = p + 1;
        const size_t left = rem - 1;
        const uint32_t b1 = v[0];
        switch (b0 & 7U) {
        case kFixed32:
            if (left >= 4) {
                f = {b0 >> 3, kFixed32, v, 4};
                return 5;
            }
            return 0;
        case kDelimited:
            if (b1 < 0x80) {
                if (b1 > left - 1) {
                    return 0;
                }
                f = {b0 >> 3, kDelimited, v + 1, b1};
                return 2 + b1;
            }
            break;
        case kVarint:
            if (b1 < 0x80) {
                f = {b0 >> 3, kVarint, v, 1};
                return 2;
            }
            break;
        default:
            break;
        }
    }
    return read_field_any(p, rem, f);
}

// Walks the fields of one message body. next() gives each field in turn and
// false at the end or at bytes that are not a field (then failed() is
// true). It also refuses a message with more fields than protobuf-c takes.
class FieldReader {
  public:
    FieldReader(const uint8_t *data, size_t size) : at_(data), end_(data + size) {}

    bool next(Field &f)
    {
        if (at_ == end_) {
            return false;
        }
        const size_t used = read_field(at_, static_cast<size_t>(end_ - at_), f);
        if (used == 0 || ++fields_ > kMaxFieldsPerMessage) {
            failed_ = true;
            return false;
        }
        at_ += used;
        return true;
    }
    bool failed() const { return failed_; }
    // Where the next field starts.
    const uint8_t *position() const { return at_; }

  private:
    const uint8_t *at_;
    const uint8_t *end_;
    uint64_t fields_ = 0;
    bool failed_ = false;
};

} // namespace wire_read
} // namespace scene_proto

#endif // SCENE_PROTO_WIRE_READ_HPP
