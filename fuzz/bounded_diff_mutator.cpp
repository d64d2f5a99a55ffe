// A structure-aware mutator for fuzz_bounded_diff (linked into that
// executable only). It reads the input's frame body as a tree of fields,
// knowing which fields of the schema hold sub-messages and packed arrays,
// changes the tree the way hostile or foreign writers change a frame
// (a field duplicated, a packed array split into single elements or into
// two runs, unknown fields of any wire type, fields reordered or dropped,
// overlong varints in tags, lengths and values, a field cut short), writes
// it back with its lengths recomputed and fixes the frame's prefix. Bytes
// that do not read as fields get libFuzzer's own mutations.
#include "splitmix64.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t max_size);

namespace {

using Bytes = std::vector<uint8_t>;

// The schema as far as the mutator needs it: messages by number, and for
// each field whether it is a sub-message (and which) or a packed array.
enum Msg : int {
    kNone = -1,
    kScene,
    kObject,
    kEvent,
    kBox,
    kPoint,
    kPolygon,
    kVelocity,
    kCov,
    kLabels,
    kLabel
};
enum Packed : int { kNotPacked, kPackedFloat, kPackedVarint };

Msg sub_message(Msg m, uint32_t field)
{
    switch (m) {
    case kScene:
        return field == 3 ? kObject : field == 4 ? kEvent : kNone;
    case kObject:
        switch (field) {
        case 3:
            return kLabels;
        case 4:
            return kBox;
        case 5:
            return kPolygon;
        case 6:
        case 10:
            return kVelocity;
        case 7:
            return kPoint;
        case 9:
            return kCov;
        default:
            return kNone;
        }
    case kPolygon:
        return field == 1 ? kPoint : kNone;
    case kLabels:
        return field == 1 ? kLabel : kNone;
    default:
        return kNone;
    }
}

Packed packed_field(Msg m, uint32_t field)
{
    if (m == kCov && field == 1) {
        return kPackedFloat;
    }
    return m == kEvent && field == 3 ? kPackedVarint : kNotPacked;
}

struct Node {
    uint32_t number = 0;
    uint32_t wire_type = 0;
    unsigned tag_pad = 0;    // extra bytes of an overlong tag
    unsigned length_pad = 0; // extra bytes of an overlong length prefix
    Msg message = kNone;     // the sub-message type, when parsed as one
    Bytes value;             // the value's bytes (a delimited field's payload when not parsed)
    std::vector<Node> children;
    bool cut = false; // written without its last byte
};

size_t read_varint(const uint8_t *p, size_t n, uint64_t &v)
{
    v = 0;
    for (size_t i = 0; i < n && i < 10; ++i) {
        v |= static_cast<uint64_t>(p[i] & 0x7FU) << (7 * i);
        if ((p[i] & 0x80U) == 0) {
            return i + 1;
        }
    }
    return 0;
}

// A varint of `v`, `pad` bytes longer than it needs (overlong).
void put_varint(Bytes &out, uint64_t v, unsigned pad)
{
    Bytes groups;
    do {
        groups.push_back(static_cast<uint8_t>(v & 0x7FU));
        v >>= 7;
    } while (v != 0);
    groups.insert(groups.end(), pad, 0);
    for (size_t i = 0; i < groups.size(); ++i) {
        out.push_back(static_cast<uint8_t>(groups[i] | (i + 1 < groups.size() ? 0x80U : 0U)));
    }
}

bool parse(Msg m, const uint8_t *p, size_t n, std::vector<Node> &out, int depth)
{
    while (n > 0) {
        uint64_t key = 0;
        const size_t k = read_varint(p, n, key);
        if (k == 0 || k > 5) {
            return false;
        }
        Node node;
        node.number = static_cast<uint32_t>(key >> 3);
        node.wire_type = static_cast<uint32_t>(key & 7);
        p += k;
        n -= k;
        size_t size = 0;
        switch (node.wire_type) {
        case 0: {
            uint64_t v = 0;
            size = read_varint(p, n, v);
            if (size == 0) {
                return false;
            }
            break;
        }
        case 1:
            size = 8;
            break;
        case 5:
            size = 4;
            break;
        case 2: {
            uint64_t len = 0;
            const size_t l = read_varint(p, n, len);
            if (l == 0 || len > n - l) {
                return false;
            }
            p += l;
            n -= l;
            size = static_cast<size_t>(len);
            const Msg sub = m == kNone ? kNone : sub_message(m, node.number);
            if (sub != kNone && depth < 6 && parse(sub, p, size, node.children, depth + 1)) {
                node.message = sub;
            }
            break;
        }
        default:
            return false;
        }
        if (size > n) {
            return false;
        }
        if (node.message == kNone) {
            node.value.assign(p, p + size);
        }
        p += size;
        n -= size;
        out.push_back(std::move(node));
    }
    return true;
}

void write(const std::vector<Node> &nodes, Bytes &out);

void write(const Node &node, Bytes &out)
{
    Bytes field;
    put_varint(field, (uint64_t{node.number} << 3) | node.wire_type, node.tag_pad);
    if (node.wire_type == 2) {
        Bytes payload;
        if (node.message != kNone) {
            write(node.children, payload);
        } else {
            payload = node.value;
        }
        put_varint(field, payload.size(), node.length_pad);
        field.insert(field.end(), payload.begin(), payload.end());
    } else {
        field.insert(field.end(), node.value.begin(), node.value.end());
    }
    if (node.cut && !field.empty()) {
        field.pop_back();
    }
    out.insert(out.end(), field.begin(), field.end());
}

void write(const std::vector<Node> &nodes, Bytes &out)
{
    for (const Node &n : nodes) {
        write(n, out);
    }
}

// Every message's field list and every field, with the message each lies in.
struct Place {
    std::vector<Node> *list;
    size_t index;
    Msg in;
};

void collect(std::vector<Node> &list, Msg in, std::vector<Place> &fields,
             std::vector<std::pair<std::vector<Node> *, Msg>> &lists)
{
    lists.push_back({&list, in});
    for (size_t i = 0; i < list.size(); ++i) {
        fields.push_back({&list, i, in});
        if (list[i].message != kNone) {
            collect(list[i].children, list[i].message, fields, lists);
        }
    }
}

Node unknown_field(scene_support::SplitMix64 &rng)
{
    Node n;
    const uint32_t numbers[] = {0, 11, 12, 15, 16, 100, 1U << 28, 0x1FFFFFFF};
    n.number = numbers[rng.next() % 8];
    const uint32_t types[] = {0, 1, 2, 5, 0, 2, 3, 4, 6, 7};
    n.wire_type = types[rng.next() % (rng.next() % 8 == 0 ? 10 : 6)];
    n.tag_pad = n.number == 0 ? 1 : 0; // field 0 only as a multi-byte tag
    switch (n.wire_type) {
    case 0:
        put_varint(n.value, rng.next() >> (rng.next() % 64), 0);
        break;
    case 1:
        n.value.assign(8, static_cast<uint8_t>(rng.next()));
        break;
    case 5:
        n.value.assign(4, static_cast<uint8_t>(rng.next()));
        break;
    case 2:
        n.value.assign(rng.next() % 6, static_cast<uint8_t>(rng.next()));
        break;
    default:
        break; // a group or reserved wire type: nothing follows
    }
    return n;
}

// A packed node split into one field per element, or into two runs.
void split_packed(std::vector<Node> &list, size_t i, Packed kind, scene_support::SplitMix64 &rng)
{
    const Node packed = list[i];
    std::vector<Node> parts;
    const bool two_runs = rng.next() % 3 == 0;
    size_t at = 0;
    const Bytes &v = packed.value;
    const size_t half = v.size() / 2;
    while (at < v.size()) {
        size_t len = 0;
        if (kind == kPackedFloat) {
            len = v.size() - at >= 4 ? 4 : v.size() - at;
        } else {
            uint64_t x = 0;
            len = read_varint(v.data() + at, v.size() - at, x);
            if (len == 0) {
                return; // not a run of varints: leave it
            }
        }
        Node e;
        e.number = packed.number;
        if (two_runs) {
            const bool first = at < half;
            if (parts.size() < (first ? 1U : 2U)) {
                e.wire_type = 2;
                parts.push_back(e);
            }
            Bytes &run = parts.back().value;
            run.insert(run.end(), v.begin() + static_cast<long>(at),
                       v.begin() + static_cast<long>(at + len));
        } else {
            e.wire_type = kind == kPackedFloat ? 5 : 0;
            e.value.assign(v.begin() + static_cast<long>(at),
                           v.begin() + static_cast<long>(at + len));
            parts.push_back(e);
        }
        at += len;
    }
    list.erase(list.begin() + static_cast<long>(i));
    list.insert(list.begin() + static_cast<long>(i), parts.begin(), parts.end());
}

bool mutate_tree(std::vector<Node> &root, scene_support::SplitMix64 &rng)
{
    std::vector<Place> fields;
    std::vector<std::pair<std::vector<Node> *, Msg>> lists;
    collect(root, kScene, fields, lists);
    const uint64_t what = rng.next() % 8;
    if (what == 0 || fields.empty()) {
        // An unknown field anywhere.
        auto &[list, in] = lists[rng.next() % lists.size()];
        static_cast<void>(in);
        list->insert(list->begin() + static_cast<long>(rng.next() % (list->size() + 1)),
                     unknown_field(rng));
        return true;
    }
    const Place &p = fields[rng.next() % fields.size()];
    std::vector<Node> &list = *p.list;
    switch (what) {
    case 1: { // duplicate a field, next to it or at the end of its message
        const Node copy = list[p.index];
        list.insert(rng.next() % 2 == 0 ? list.end() : list.begin() + static_cast<long>(p.index),
                    copy);
        return true;
    }
    case 2: { // split a packed array
        for (const Place &q : fields) {
            const Node &n = (*q.list)[q.index];
            const Packed kind = packed_field(q.in, n.number);
            if (kind != kNotPacked && n.wire_type == 2 && rng.next() % 2 == 0) {
                split_packed(*q.list, q.index, kind, rng);
                return true;
            }
        }
        return false;
    }
    case 3: { // an overlong tag, length or value
        Node &n = list[p.index];
        const uint64_t where = rng.next() % 3;
        if (where == 0) {
            n.tag_pad = 1 + static_cast<unsigned>(rng.next() % 4);
        } else if (where == 1 && n.wire_type == 2) {
            n.length_pad = 1 + static_cast<unsigned>(rng.next() % 5);
        } else if (n.wire_type == 0) {
            uint64_t v = 0;
            if (read_varint(n.value.data(), n.value.size(), v) != 0) {
                n.value.clear();
                put_varint(n.value, v, 1 + static_cast<unsigned>(rng.next() % 10));
            }
        }
        return true;
    }
    case 4: // a field cut short
        list[p.index].cut = true;
        return true;
    case 5: // a field dropped
        list.erase(list.begin() + static_cast<long>(p.index));
        return true;
    case 6: { // two fields of one message swap places
        const size_t j = rng.next() % list.size();
        std::swap(list[p.index], list[j]);
        return true;
    }
    default: { // a field moved to another message's entry of the same kind
        const Node copy = list[p.index];
        for (auto &[other, in] : lists) {
            if (in == p.in && other != &list && rng.next() % 2 == 0) {
                other->push_back(copy);
                return true;
            }
        }
        list.push_back(copy);
        return true;
    }
    }
}

void write_prefix(uint8_t *p, uint32_t total)
{
    p[0] = static_cast<uint8_t>(total >> 24);
    p[1] = static_cast<uint8_t>(total >> 16);
    p[2] = static_cast<uint8_t>(total >> 8);
    p[3] = static_cast<uint8_t>(total);
}

} // namespace

// Input layout (bounded_diff_one): four control bytes, the frame's prefix,
// the body.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t max_size,
                                          unsigned int seed)
{
    constexpr size_t kHead = 8;
    scene_support::SplitMix64 rng(seed);
    if (size < kHead || max_size < kHead || rng.next() % 8 == 0) {
        const size_t n = LLVMFuzzerMutate(data, size, max_size);
        if (n >= kHead && rng.next() % 2 == 0) {
            write_prefix(data + 4, static_cast<uint32_t>(n - 4));
        }
        return n;
    }
    if (rng.next() % 8 == 0) {
        data[rng.next() % 4] = static_cast<uint8_t>(rng.next()); // the control bytes
    }
    std::vector<Node> root;
    if (!parse(kScene, data + kHead, size - kHead, root, 0) || !mutate_tree(root, rng)) {
        const size_t body = LLVMFuzzerMutate(data + kHead, size - kHead, max_size - kHead);
        write_prefix(data + 4, static_cast<uint32_t>(body + 4));
        return kHead + body;
    }
    Bytes out;
    write(root, out);
    if (rng.next() % 16 == 0 && !out.empty()) {
        out.resize(rng.next() % out.size()); // the body cut anywhere
    }
    if (kHead + out.size() > max_size) {
        return LLVMFuzzerMutate(data, size, max_size);
    }
    if (!out.empty()) {
        std::memcpy(data + kHead, out.data(), out.size());
    }
    // The prefix fixed, but now and then left as it was.
    if (rng.next() % 16 != 0) {
        write_prefix(data + 4, static_cast<uint32_t>(out.size() + 4));
    }
    return kHead + out.size();
}
