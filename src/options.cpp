/*
 * Cuts a NUL-terminated option string at each ';' in one pass, without copying. Each non-empty
 * piece goes through the key search, then the number parser, as a [begin, end) range. The first
 * bad piece ends the scan, so text after it is not looked at.
 */
#include "options.hpp"

#include <cstddef>
#include <cstring>

namespace scene_proto {
namespace {

constexpr char kKey[] = "real_time";
constexpr size_t kKeyLength = sizeof(kKey) - 1;

constexpr bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// First occurrence of the key in [begin, end), or null.
const char *find_key(const char *begin, const char *end)
{
    // The length test comes before memcmp, so the comparison stays inside the token; one shorter
    // than the key gives null.
    for (const char *p = begin; static_cast<size_t>(end - p) >= kKeyLength; ++p) {
        if (std::memcmp(p, kKey, kKeyLength) == 0) {
            return p;
        }
    }
    return nullptr;
}

// strtoull base-10 syntax over [begin, end), required to consume it all.
// An empty range is valid and gives 0.
bool parse_u64(const char *begin, const char *end, uint64_t *value)
{
    *value = 0;
    if (begin == end) {
        return true;
    }
    const char *p = begin;
    while (p != end && is_space(*p)) {
        ++p;
    }
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || !is_digit(*p)) {
        return false;
    }
    uint64_t v = 0;
    bool overflow = false;
    for (; p != end && is_digit(*p); ++p) {
        const auto digit = static_cast<uint64_t>(*p - '0');
        // Tested before multiplying, so v never wraps: at v = 1844674407370955161 a digit 5 still
        // fits, a 6 does not. Later digits are still consumed, so trailing text is rejected even
        // after an overflow.
        if (v > (UINT64_MAX - digit) / 10U) {
            overflow = true;
        } else {
            v = v * 10U + digit;
        }
    }
    if (p != end) {
        return false;
    }
    // Overflow outranks the sign; otherwise "-1" gives 2^64 - 1.
    if (overflow) {
        v = UINT64_MAX;
    } else if (negative) {
        v = 0U - v;
    }
    *value = v;
    return true;
}

// One token [begin, end); `end` points at its ';' or at the terminating NUL.
bool parse_token(const char *begin, const char *end, uint64_t *value)
{
    const char *key = find_key(begin, end);
    if (key == nullptr) {
        return false;
    }
    const char *rest = key + kKeyLength;
    if (rest == end) {
        *value = 0;
        // end[1] is read only once end[0] is ';', so never past the NUL.
        return end[0] == ';' && end[1] == '\0';
    }
    // "real_time=" leaves an empty range here, hence 0.
    return parse_u64(rest + 1, end, value);
}

} // namespace

RealTimeOption parse_options(const char *options)
{
    RealTimeOption result;
    if (options == nullptr) {
        return result;
    }
    const char *p = options;
    while (*p != '\0') {
        if (*p == ';') {
            ++p;
            continue;
        }
        const char *end = p;
        while (*end != '\0' && *end != ';') {
            ++end;
        }
        uint64_t value = 0;
        if (!parse_token(p, end, &value)) {
            // An earlier token's present and value stay set, so valid must be tested first.
            result.valid = false;
            return result;
        }
        result.present = true;
        result.value = value;
        p = end;
    }
    return result;
}

} // namespace scene_proto
