// Host scene <-> JSON, the shape `dump --json` prints and `encode` reads.
#include "scene_frame.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <type_traits>

namespace scene_frame {

// Divides by 2^frac_bits by moving the exponent, so the 16 and 32 bit values passed here lose no
// precision: 384 at 8 bits gives 1.5, and -128 gives -0.5.
double real_value(int64_t v, uint32_t frac_bits)
{
    // The cast to int comes before the minus sign, since negating the uint32_t itself would wrap.
    return std::ldexp(static_cast<double>(v), -static_cast<int>(frac_bits));
}

// Gives null for a number outside the table, which both event writers take as the cue to leave the
// name out. The text is static, so nobody frees it.
const char *action_name(int32_t action)
{
    // By the action's number on the wire.
    static_assert(SCENE__EVENT_ACTION__EVENT_DELETE == 0 && SCENE__EVENT_ACTION__EVENT_SPLIT == 1 &&
                      SCENE__EVENT_ACTION__EVENT_MERGE == 2,
                  "actions are numbered from 0");
    // The position in the table is the action's number, so 1 finds "split". A new action needs an
    // entry here, a higher upper bound in the return below and the same last action in the loop of
    // read_action().
    static const char *const kNames[] = {"delete", "split", "merge"};
    // Both bounds are tested before the table is indexed, because the argument can be any int32_t,
    // -1 included.
    return action >= 0 && action <= SCENE__EVENT_ACTION__EVENT_MERGE ? kNames[action] : nullptr;
}

namespace {

constexpr bool has(uint64_t flags, uint64_t bit)
{
    return (flags & bit) != 0;
}

// ---------------------------------------------------------------- output

struct Writer {
    // The scale behind each `_real` value made here. scene_to_json() takes it from the scene being
    // printed, so the two forms of a number agree.
    uint32_t frac_bits;

    // `key` and `key_real`.
    void scalar(Json &out, const char *key, int32_t v) const
    {
        out[key] = v;
        out[std::string(key) + "_real"] = real_value(v, frac_bits);
    }

    // `key` and `key_real` as objects with the given members.
    void group(Json &out, const char *key, std::initializer_list<const char *> names,
               std::initializer_list<int32_t> values) const
    {
        // The two lists are walked in step, so there must be a value for each name. With x, y and
        // 256, -128 at 8 bits, the first object holds 256 and -128 and the second 1.0 and -0.5.
        Json fixed = Json::object();
        Json real = Json::object();
        auto v = values.begin();
        for (const char *name : names) {
            fixed[name] = *v;
            real[name] = real_value(*v, frac_bits);
            ++v;
        }
        out[key] = std::move(fixed);
        out[std::string(key) + "_real"] = std::move(real);
    }
};

// The flag bits, not the values, decide which optional members appear: a box with numbers in it
// but its bit clear is left out. write_object() tests the same bits for the streamed form, so a
// new field belongs in both, and in the known keys of read_object().
Json object_to_json(const scene_object_t &o, const Writer &w)
{
    Json out = Json::object();
    out["id"] = o.id;
    out["flags"] = o.flags;
    // Always present: the encoder's confidence filter reads it whatever the flag says.
    w.scalar(out, "confidence", o.confidence);
    if (has(o.flags, SCENE_OBJECT_HAS_BOX)) {
        w.group(out, "box", {"x", "y", "width", "height"},
                {o.box_x, o.box_y, o.box_width, o.box_height});
    }
    if (has(o.flags, SCENE_OBJECT_HAS_POLYGON)) {
        Json fixed = Json::array();
        Json real = Json::array();
        // A null pointer counts as no vertices whatever the length says, so a flagged polygon
        // without storage prints as an empty array.
        const uint32_t n = o.polygon != nullptr ? o.polygon_length : 0;
        for (uint32_t i = 0; i < n; ++i) {
            // Two numbers in braces become a JSON array such as [10,20]. This is the pair that
            // array() expects back when its width is 2.
            fixed.push_back({o.polygon[i].x, o.polygon[i].y});
            real.push_back(
                {real_value(o.polygon[i].x, w.frac_bits), real_value(o.polygon[i].y, w.frac_bits)});
        }
        out["polygon"] = std::move(fixed);
        out["polygon_real"] = std::move(real);
    }
    if (has(o.flags, SCENE_OBJECT_HAS_VELOCITY)) {
        w.group(out, "velocity", {"x", "y"}, {o.velocity_x, o.velocity_y});
    }
    if (has(o.flags, SCENE_OBJECT_HAS_VELOCITY3D)) {
        w.group(out, "velocity3d", {"x", "y", "z"},
                {o.velocity3d_x, o.velocity3d_y, o.velocity3d_z});
    }
    if (has(o.flags, SCENE_OBJECT_HAS_POSITION)) {
        w.group(out, "position", {"x", "y", "z"}, {o.position_x, o.position_y, o.position_z});
    }
    if (has(o.flags, SCENE_OBJECT_HAS_LABEL)) {
        out["label_id"] = o.label_id;
    }
    if (has(o.flags, SCENE_OBJECT_HAS_AREA)) {
        w.scalar(out, "area", o.area);
    }
    if (has(o.flags, SCENE_OBJECT_HAS_COVARIANCE)) {
        Json fixed = Json::array();
        Json real = Json::array();
        // The same rule as for the polygon: null storage gives an empty array, not a read through
        // the pointer.
        const uint32_t n = o.covariance != nullptr ? o.covariance_length : 0;
        for (uint32_t i = 0; i < n; ++i) {
            fixed.push_back(o.covariance[i]);
            real.push_back(real_value(o.covariance[i], w.frac_bits));
        }
        out["covariance"] = std::move(fixed);
        out["covariance_real"] = std::move(real);
    }
    return out;
}

// The action's number is printed even when it has a name, so a number outside the table, say 7, is
// still there to be read back by read_action().
Json event_to_json(const scene_event_t &e)
{
    Json out = Json::object();
    out["action"] = e.action;
    if (const char *name = action_name(e.action)) {
        out["action_name"] = name;
    }
    out["flags"] = e.flags;
    if (has(e.flags, SCENE_EVENT_HAS_OBJECT_ID)) {
        out["object_id"] = e.object_id;
    }
    // Written whatever the flags say and even without ids, so a count of 0 or below is kept.
    // read_event() accepts such a count when there are no ids.
    out["num_object_ids"] = e.num_object_ids;
    // With nothing to list, the key is left out altogether. An empty array would make read_event()
    // derive the bit for ids when the input has no flags.
    if (e.num_object_ids > 0 && e.object_ids != nullptr) {
        Json ids = Json::array();
        for (int32_t i = 0; i < e.num_object_ids; ++i) {
            ids.push_back(e.object_ids[i]);
        }
        out["object_ids"] = std::move(ids);
    }
    return out;
}

// ------------------------------------------------------ streamed output

// JSON text straight to an output, in the bytes Json::dump() gives for the
// same values (no spaces, doubles in its shortest round-trip form), without
// a document in memory: a large scene costs no more than its records.
class JsonWriter {
  public:
    // Holds a reference, so the output must outlive the writer. Text is handed on piece by piece,
    // and an exception midway leaves what was already written in the output.
    explicit JsonWriter(Output &out) : out_(out) {}

    void open_object() { open('{'); }
    void close_object() { close('}'); }
    void open_array() { open('['); }
    void close_array() { close(']'); }
    // The name goes out unescaped, so it must hold no quote, backslash or control character. The
    // flag is set after separate(), which would otherwise consume it and let a comma in before the
    // value.
    void key(const char *name)
    {
        separate();
        put('"');
        put(name);
        put("\":");
        after_key_ = true;
    }
    template <typename T> void integer(T v)
    {
        static_assert(std::is_integral<T>::value, "an integer");
        // The longest 64-bit values, the lowest int64_t with its sign and the highest uint64_t,
        // take 20 characters, so the conversion cannot run out of room and its error code is not
        // looked at.
        char text[24];
        const auto end = std::to_chars(text, text + sizeof text, v).ptr;
        separate();
        // to_chars() writes no terminating zero; the length has to come from the end pointer.
        out_.write(text, static_cast<size_t>(end - text));
    }
    void real(double v)
    {
        separate();
        // JSON has no form for NaN or infinity, and Json::dump() prints null for them too. The
        // comma is already out by now, so the early return leaves the text well formed.
        if (!std::isfinite(v)) {
            put("null");
            return;
        }
        // What Json::dump() formats a double with.
        char text[64];
        // This keeps ".0" on whole numbers, which std::to_chars would drop: 256 at 8 bits comes
        // out as 1.0, not 1. It writes no terminating zero either.
        const char *end = nlohmann::detail::to_chars(text, text + sizeof text, v);
        out_.write(text, static_cast<size_t>(end - text));
    }
    // Text that needs no escaping (the action names).
    void plain_string(const char *text)
    {
        separate();
        put('"');
        put(text);
        put('"');
    }
    // `key` and `key_real`.
    void scalar(const char *name, int32_t v, uint32_t frac_bits)
    {
        key(name);
        integer(v);
        real_key(name);
        real(real_value(v, frac_bits));
    }
    // `key` and `key_real` as objects with the given members.
    void group(const char *name, std::initializer_list<const char *> names,
               std::initializer_list<int32_t> values, uint32_t frac_bits)
    {
        // The stream cannot go back, so the lists are walked twice: the complete integer object
        // first, then the complete `_real` one. As in Writer::group(), each name needs its value.
        for (const bool as_real : {false, true}) {
            as_real ? real_key(name) : key(name);
            open_object();
            auto v = values.begin();
            for (const char *member : names) {
                key(member);
                as_real ? real(real_value(*v, frac_bits)) : integer(*v);
                ++v;
            }
            close_object();
        }
    }
    // Does what key() does, but writes the suffix straight after the name, so no joined string is
    // built.
    void real_key(const char *name)
    {
        separate();
        put('"');
        put(name);
        put("_real\":");
        after_key_ = true;
    }

  private:
    void put(char c) { out_.write(&c, 1); }
    void put(const char *text) { out_.write(text, std::strlen(text)); }
    // The comma before every value of a container but its first.
    void separate()
    {
        // The colon already parts a value from its key. Clearing the flag here lets the next key
        // take the comma path again.
        if (after_key_) {
            after_key_ = false;
            return;
        }
        // At the top level there is nothing to part. In {"a":1,"b":2} the key a finds its
        // container still fresh and writes no comma, the 1 uses up the key flag, and the key b
        // finds the container started and writes the comma.
        if (depth_ > 0) {
            if (!first_[depth_ - 1]) {
                put(',');
            }
            first_[depth_ - 1] = false;
        }
    }
    void open(char bracket)
    {
        // Must run before the new level is pushed, because the comma and the mark in first_ belong
        // to the enclosing container.
        separate();
        put(bracket);
        // Stops first_ from being written past its end. The deepest path in use takes 5 levels:
        // frame object, objects array, object, polygon array, vertex array.
        if (depth_ == kMaxDepth) {
            throw std::logic_error("JSON nested too deeply");
        }
        first_[depth_++] = true;
    }
    void close(char bracket)
    {
        // Each close must pair with an earlier open, as depth_ is unsigned and is not tested here.
        // The parent was marked as started when this container opened, so the next sibling gets
        // its comma.
        --depth_;
        put(bracket);
    }

    static constexpr size_t kMaxDepth = 8;
    Output &out_;
    // One entry for each open container, true until its first value or key is written. open() sets
    // the entry afresh, so one left over from a closed sibling does no harm.
    bool first_[kMaxDepth] = {};
    size_t depth_ = 0;
    // True only between a key and the start of its value.
    bool after_key_ = false;
};

// Tests the same flags as object_to_json(), but here the order of the calls is the order of the
// text, and each value must directly follow its key.
void write_object(JsonWriter &w, const scene_object_t &o, uint32_t frac_bits)
{
    w.open_object();
    w.key("id");
    w.integer(o.id);
    w.key("flags");
    w.integer(o.flags);
    w.scalar("confidence", o.confidence, frac_bits);
    if (has(o.flags, SCENE_OBJECT_HAS_BOX)) {
        w.group("box", {"x", "y", "width", "height"}, {o.box_x, o.box_y, o.box_width, o.box_height},
                frac_bits);
    }
    if (has(o.flags, SCENE_OBJECT_HAS_POLYGON)) {
        const uint32_t n = o.polygon != nullptr ? o.polygon_length : 0;
        // The integer array is finished before the real one starts, so the vertices are walked
        // twice. For one vertex 256, 128 at 8 bits the passes give [[256,128]] and [[1.0,0.5]].
        for (const bool as_real : {false, true}) {
            as_real ? w.real_key("polygon") : w.key("polygon");
            w.open_array();
            for (uint32_t i = 0; i < n; ++i) {
                w.open_array();
                for (const int16_t v : {o.polygon[i].x, o.polygon[i].y}) {
                    as_real ? w.real(real_value(v, frac_bits)) : w.integer(v);
                }
                w.close_array();
            }
            w.close_array();
        }
    }
    if (has(o.flags, SCENE_OBJECT_HAS_VELOCITY)) {
        w.group("velocity", {"x", "y"}, {o.velocity_x, o.velocity_y}, frac_bits);
    }
    if (has(o.flags, SCENE_OBJECT_HAS_VELOCITY3D)) {
        w.group("velocity3d", {"x", "y", "z"}, {o.velocity3d_x, o.velocity3d_y, o.velocity3d_z},
                frac_bits);
    }
    if (has(o.flags, SCENE_OBJECT_HAS_POSITION)) {
        w.group("position", {"x", "y", "z"}, {o.position_x, o.position_y, o.position_z}, frac_bits);
    }
    if (has(o.flags, SCENE_OBJECT_HAS_LABEL)) {
        w.key("label_id");
        w.integer(o.label_id);
    }
    if (has(o.flags, SCENE_OBJECT_HAS_AREA)) {
        w.scalar("area", o.area, frac_bits);
    }
    if (has(o.flags, SCENE_OBJECT_HAS_COVARIANCE)) {
        // Null storage still prints both arrays, empty, because the flag promised the member.
        const uint32_t n = o.covariance != nullptr ? o.covariance_length : 0;
        for (const bool as_real : {false, true}) {
            as_real ? w.real_key("covariance") : w.key("covariance");
            w.open_array();
            for (uint32_t i = 0; i < n; ++i) {
                as_real ? w.real(real_value(o.covariance[i], frac_bits))
                        : w.integer(o.covariance[i]);
            }
            w.close_array();
        }
    }
    w.close_object();
}

// The streamed counterpart of event_to_json(). It needs no frac_bits, since none of an event's
// members is fixed-point.
void write_event(JsonWriter &w, const scene_event_t &e)
{
    w.open_object();
    w.key("action");
    w.integer(e.action);
    if (const char *name = action_name(e.action)) {
        w.key("action_name");
        w.plain_string(name);
    }
    w.key("flags");
    w.integer(e.flags);
    if (has(e.flags, SCENE_EVENT_HAS_OBJECT_ID)) {
        w.key("object_id");
        w.integer(e.object_id);
    }
    w.key("num_object_ids");
    w.integer(e.num_object_ids);
    // The key is inside the test as well: a key written without a value after it would leave
    // after_key_ set and spoil the text that follows.
    if (e.num_object_ids > 0 && e.object_ids != nullptr) {
        w.key("object_ids");
        w.open_array();
        for (int32_t i = 0; i < e.num_object_ids; ++i) {
            w.integer(e.object_ids[i]);
        }
        w.close_array();
    }
    w.close_object();
}

// ----------------------------------------------------------------- input

[[noreturn]] void bad(const std::string &path, const std::string &what)
{
    // The throw ends the read, so code after a call to bad() may take the checked condition as
    // met. A message looks like "objects[2].box.x: missing".
    throw DataError(path + ": " + what);
}

std::string member(const std::string &path, const std::string &key)
{
    // The document itself has an empty path, so its members are named "time" and not ".time".
    return path.empty() ? key : path + "." + key;
}

std::string element(const std::string &path, size_t i)
{
    // Calls can be stacked for nested arrays, as array() does: the first number of the second
    // vertex is objects[0].polygon[1][0].
    return path + "[" + std::to_string(i) + "]";
}

// One JSON object whose keys are all known.
class Fields {
  public:
    Fields(const Json &value, std::string path, std::initializer_list<const char *> known)
        : value_(value), path_(std::move(path))
    {
        // The shape is checked before the keys are walked. The document has no path of its own, so
        // the message calls it "scene".
        if (!value.is_object()) {
            bad(path_.empty() ? "scene" : path_, "expected a JSON object");
        }
        // An unknown key is an error and is not skipped, so a misspelt optional member is reported
        // instead of silently leaving its field at zero. A key newly read by a caller must be
        // added to the list it passes.
        for (const auto &item : value.items()) {
            bool ok = false;
            for (const char *k : known) {
                ok = ok || item.key() == k;
            }
            if (!ok) {
                bad(member(path_, item.key()), "unknown field");
            }
        }
    }

    const Json *find(const std::string &key) const
    {
        auto it = value_.find(key);
        // The pointer leads into the JSON value itself and holds as long as that value is alive
        // and unchanged. A key that is present with a JSON null is found, and then fails the type
        // check of whoever reads it.
        return it == value_.end() ? nullptr : &*it;
    }
    std::string path(const std::string &key) const { return member(path_, key); }

  private:
    // Only a reference is kept, so the value handed to the constructor must outlive this object.
    const Json &value_;
    std::string path_;
};

// Takes numbers stored as integers only: 5 passes, 5.0 is a float and is refused. The unsigned
// branch compares with hi alone, so lo must be 0 or less and hi must not be negative, which holds
// for the callers here.
int64_t integer(const Json &v, const std::string &path, int64_t lo, int64_t hi)
{
    // Tested first because get<int64_t>() would turn a number above the int64_t range negative:
    // 2^64 - 1 would become -1 and pass a signed range check.
    if (v.is_number_unsigned()) {
        const auto u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(hi)) {
            bad(path, std::to_string(u) + " is outside " + std::to_string(lo) + " .. " +
                          std::to_string(hi));
        }
        return static_cast<int64_t>(u);
    }
    if (!v.is_number_integer()) {
        bad(path, "expected an integer");
    }
    const auto i = v.get<int64_t>();
    if (i < lo || i > hi) {
        bad(path,
            std::to_string(i) + " is outside " + std::to_string(lo) + " .. " + std::to_string(hi));
    }
    return i;
}

// Covers the full 64 bits that flags and times may use, which the signed bounds of integer()
// cannot express. The parser holds integers without a minus sign as unsigned, so a negative or a
// fraction fails here.
uint64_t unsigned64(const Json &v, const std::string &path)
{
    if (!v.is_number_unsigned()) {
        bad(path, "expected an unsigned integer");
    }
    return v.get<uint64_t>();
}

// A real number scaled to the host's fixed point, rounded half away from zero.
int64_t fixed_from_real(const Json &v, const std::string &path, uint32_t frac_bits, int64_t lo,
                        int64_t hi)
{
    if (!v.is_number()) {
        bad(path, "expected a number");
    }
    // At 8 bits 1.5 becomes 384 exactly, while 0.3 becomes 76.8 and is stored as 77, which prints
    // back as 0.30078125.
    const double scaled = std::ldexp(v.get<double>(), static_cast<int>(frac_bits));
    const double rounded = std::round(scaled);
    // The test is negated so that NaN, which fails both comparisons, is refused. It runs on the
    // rounded value: at 8 bits in a 16-bit field 127.998 rounds to 32767 and fits, 127.999 rounds
    // to 32768 and does not. Only after it is the cast to int64_t defined.
    if (!(rounded >= static_cast<double>(lo) && rounded <= static_cast<double>(hi))) {
        bad(path, "real value " + v.dump() + " does not fit the host field (" + std::to_string(lo) +
                      " .. " + std::to_string(hi) + " at " + std::to_string(frac_bits) +
                      " fractional bits)");
    }
    return static_cast<int64_t>(rounded);
}

constexpr int64_t kS16Min = std::numeric_limits<int16_t>::min();
constexpr int64_t kS16Max = std::numeric_limits<int16_t>::max();
constexpr int64_t kS32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kS32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kU32Max = std::numeric_limits<uint32_t>::max();

// Where a number is given in both forms, the integer wins and the `_real` one is not looked at. A
// dump therefore reads back to the exact stored integers, and editing only the `_real` member of a
// dump changes nothing.
struct Reader {
    uint32_t frac_bits;

    // The integer `key`, else the real `key_real`; false when neither is given.
    bool fixed(const Fields &f, const std::string &key, int64_t lo, int64_t hi, int64_t &out) const
    {
        if (const Json *v = f.find(key)) {
            out = integer(*v, f.path(key), lo, hi);
            return true;
        }
        if (const Json *v = f.find(key + "_real")) {
            out = fixed_from_real(*v, f.path(key + "_real"), frac_bits, lo, hi);
            return true;
        }
        return false;
    }

    // A group of named fixed-point members, as `key` or `key_real`.
    bool group(const Fields &f, const std::string &key, std::initializer_list<const char *> names,
               int64_t lo, int64_t hi, std::initializer_list<int64_t *> out) const
    {
        const Json *v = f.find(key);
        const bool is_real = v == nullptr;
        const std::string name = is_real ? key + "_real" : key;
        // The assignment in the condition moves v to the `_real` member, so past this point v is
        // never null and name is the key that was found.
        if (is_real && (v = f.find(name)) == nullptr) {
            return false;
        }
        // The names double as the list of allowed keys. Together with the check for missing ones
        // below, a group must have exactly these members.
        const Fields members(*v, f.path(name), names);
        // The targets are filled in the order of the names, one for each. They may be partly
        // written when a later member fails.
        auto dst = out.begin();
        for (const char *n : names) {
            const Json *m = members.find(n);
            if (m == nullptr) {
                bad(members.path(n), "missing");
            }
            **dst++ = is_real ? fixed_from_real(*m, members.path(n), frac_bits, lo, hi)
                              : integer(*m, members.path(n), lo, hi);
        }
        return true;
    }

    // An array of fixed-point values (or of pairs, with `pairs`), as `key` or `key_real`.
    bool array(const Fields &f, const std::string &key, int64_t lo, int64_t hi, size_t width,
               std::vector<int64_t> &out) const
    {
        const Json *v = f.find(key);
        const bool is_real = v == nullptr;
        const std::string name = is_real ? key + "_real" : key;
        if (is_real && (v = f.find(name)) == nullptr) {
            return false;
        }
        const std::string path = f.path(name);
        if (!v->is_array()) {
            bad(path, "expected an array");
        }
        // The element count ends up in a uint32_t length of the record, where a larger one would
        // be cut.
        if (v->size() > kU32Max) {
            bad(path, "too many elements");
        }
        for (size_t i = 0; i < v->size(); ++i) {
            const Json &item = (*v)[i];
            const std::string item_path = element(path, i);
            // With width 1 the element is itself the number, and an array in its place fails in
            // the number check below.
            if (width > 1 && (!item.is_array() || item.size() != width)) {
                bad(item_path, "expected an array of " + std::to_string(width) + " numbers");
            }
            for (size_t j = 0; j < width; ++j) {
                const Json &x = width > 1 ? item[j] : item;
                const std::string x_path = width > 1 ? element(item_path, j) : item_path;
                // Values are appended flat, so the caller passes an empty vector: [[1,2],[3,4]]
                // with width 2 gives 1, 2, 3, 4.
                out.push_back(is_real ? fixed_from_real(x, x_path, frac_bits, lo, hi)
                                      : integer(x, x_path, lo, hi));
            }
        }
        return true;
    }
};

// A host object as read from JSON: its record and the arrays it is to point
// at, held until the scene is built.
struct ParsedObject {
    // The braces zero the record, so a member absent from the JSON is 0 and the array pointers
    // stay null until the scene is built.
    scene_object_t record{};
    std::vector<scene_vertex_t> polygon;
    std::vector<int32_t> covariance;
};

// A host event as read from JSON, with its ids.
struct ParsedEvent {
    scene_event_t record{};
    std::vector<int32_t> ids;
};

// Each member is optional. A field that is given also sets its bit in derived, which becomes the
// object's flags if the JSON has none. Nothing is allocated from the host here, so an error only
// unwinds local values.
ParsedObject read_object(const Json &value, const std::string &path, const Reader &r)
{
    const Fields f(value, path,
                   {"id", "flags", "confidence", "confidence_real", "box", "box_real", "polygon",
                    "polygon_real", "velocity", "velocity_real", "velocity3d", "velocity3d_real",
                    "position", "position_real", "label_id", "area", "area_real", "covariance",
                    "covariance_real"});
    ParsedObject parsed;
    scene_object_t &o = parsed.record;
    uint64_t derived = 0;
    if (const Json *v = f.find("id")) {
        o.id = static_cast<uint32_t>(integer(*v, f.path("id"), 0, kU32Max));
    }
    // Scratch shared by the groups below. It holds a field's values only when the call just made
    // returned true, so it is read inside that branch.
    int64_t x = 0;
    int64_t y = 0;
    int64_t z = 0;
    int64_t w = 0;
    if (r.fixed(f, "confidence", kS16Min, kS16Max, x)) {
        o.confidence = static_cast<int16_t>(x);
        derived |= SCENE_OBJECT_HAS_CONFIDENCE;
    }
    // The targets pair with the names by position: width goes to w and height to z, as the
    // assignments below expect.
    if (r.group(f, "box", {"x", "y", "width", "height"}, kS16Min, kS16Max, {&x, &y, &w, &z})) {
        o.box_x = static_cast<int16_t>(x);
        o.box_y = static_cast<int16_t>(y);
        o.box_width = static_cast<int16_t>(w);
        o.box_height = static_cast<int16_t>(z);
        derived |= SCENE_OBJECT_HAS_BOX;
    }
    std::vector<int64_t> values;
    if (r.array(f, "polygon", kS16Min, kS16Max, 2, values)) {
        // array() has checked that each vertex has two numbers, so the values come in whole x, y
        // pairs and none is left over.
        for (size_t i = 0; i + 1 < values.size(); i += 2) {
            parsed.polygon.push_back(
                {static_cast<int16_t>(values[i]), static_cast<int16_t>(values[i + 1])});
        }
        // Set for an empty array too: a polygon of [] is flagged as present with length 0.
        derived |= SCENE_OBJECT_HAS_POLYGON;
    }
    if (r.group(f, "velocity", {"x", "y"}, kS32Min, kS32Max, {&x, &y})) {
        o.velocity_x = static_cast<int32_t>(x);
        o.velocity_y = static_cast<int32_t>(y);
        derived |= SCENE_OBJECT_HAS_VELOCITY;
    }
    if (r.group(f, "velocity3d", {"x", "y", "z"}, kS32Min, kS32Max, {&x, &y, &z})) {
        o.velocity3d_x = static_cast<int32_t>(x);
        o.velocity3d_y = static_cast<int32_t>(y);
        o.velocity3d_z = static_cast<int32_t>(z);
        derived |= SCENE_OBJECT_HAS_VELOCITY3D;
    }
    if (r.group(f, "position", {"x", "y", "z"}, kS32Min, kS32Max, {&x, &y, &z})) {
        o.position_x = static_cast<int32_t>(x);
        o.position_y = static_cast<int32_t>(y);
        o.position_z = static_cast<int32_t>(z);
        derived |= SCENE_OBJECT_HAS_POSITION;
    }
    if (const Json *v = f.find("label_id")) {
        o.label_id = static_cast<uint32_t>(integer(*v, f.path("label_id"), 0, kU32Max));
        derived |= SCENE_OBJECT_HAS_LABEL;
    }
    if (r.fixed(f, "area", kS32Min, kS32Max, x)) {
        o.area = static_cast<int32_t>(x);
        derived |= SCENE_OBJECT_HAS_AREA;
    }
    // The vector still holds the polygon's numbers, and array() would add to them.
    values.clear();
    if (r.array(f, "covariance", kS32Min, kS32Max, 1, values)) {
        for (int64_t c : values) {
            parsed.covariance.push_back(static_cast<int32_t>(c));
        }
        derived |= SCENE_OBJECT_HAS_COVARIANCE;
    }
    const Json *flags = f.find("flags");
    // Given flags replace the derived ones whole, 0 included. A dump prints confidence even when
    // its bit is clear, and its flags keep that bit clear on the way back.
    o.flags = flags != nullptr ? unsigned64(*flags, f.path("flags")) : derived;
    return parsed;
}

// A name must match exactly, so "Split" is refused. An integer may be any int32_t, named or not.
int32_t read_action(const Json &v, const std::string &path)
{
    if (v.is_string()) {
        for (int32_t a = SCENE__EVENT_ACTION__EVENT_DELETE; a <= SCENE__EVENT_ACTION__EVENT_MERGE;
             ++a) {
            if (v.get<std::string>() == action_name(a)) {
                return a;
            }
        }
        bad(path, "unknown action " + v.dump() + " (delete, split, merge or an integer)");
    }
    return static_cast<int32_t>(integer(v, path, kS32Min, kS32Max));
}

ParsedEvent read_event(const Json &value, const std::string &path)
{
    // action_name is allowed because a dump prints it, but only action is read: an action of 1
    // stays a split whatever name stands beside it.
    const Fields f(value, path,
                   {"action", "action_name", "flags", "object_id", "num_object_ids", "object_ids"});
    ParsedEvent parsed;
    scene_event_t &e = parsed.record;
    uint64_t derived = 0;
    if (const Json *v = f.find("action")) {
        e.action = read_action(*v, f.path("action"));
    }
    if (const Json *v = f.find("object_id")) {
        e.object_id = static_cast<int32_t>(integer(*v, f.path("object_id"), kS32Min, kS32Max));
        derived |= SCENE_EVENT_HAS_OBJECT_ID;
    }
    if (const Json *v = f.find("object_ids")) {
        if (!v->is_array()) {
            bad(f.path("object_ids"), "expected an array");
        }
        // The count is kept in an int32_t, so a longer list could not be counted.
        if (v->size() > static_cast<size_t>(kS32Max)) {
            bad(f.path("object_ids"), "too many ids");
        }
        for (size_t i = 0; i < v->size(); ++i) {
            parsed.ids.push_back(static_cast<int32_t>(
                integer((*v)[i], element(f.path("object_ids"), i), kS32Min, kS32Max)));
        }
        derived |= SCENE_EVENT_HAS_OBJECT_IDS;
    }
    e.num_object_ids = static_cast<int32_t>(parsed.ids.size());
    if (const Json *v = f.find("num_object_ids")) {
        const auto n =
            static_cast<int32_t>(integer(*v, f.path("num_object_ids"), kS32Min, kS32Max));
        // With ids present the count must equal their number. Without ids it may be 0 or negative
        // and is kept as given: -1 passes, 2 is refused, and 2 beside three ids is refused too.
        if (parsed.ids.empty() ? n > 0 : n != e.num_object_ids) {
            bad(f.path("num_object_ids"), std::to_string(n) + " does not match the " +
                                              std::to_string(parsed.ids.size()) +
                                              " entries of object_ids");
        }
        e.num_object_ids = n;
    }
    const Json *flags = f.find("flags");
    e.flags = flags != nullptr ? unsigned64(*flags, f.path("flags")) : derived;
    return parsed;
}

template <typename T> T *copy_array(const std::vector<T> &values)
{
    // An empty array becomes a null pointer, which goes with the length of 0 stored beside it.
    if (values.empty()) {
        return nullptr;
    }
    T *p = malloc_array<T>(values.size());
    // A byte copy, so it suits only element types that are trivially copyable.
    std::memcpy(p, values.data(), values.size() * sizeof(T));
    return p;
}

// The host's new record, null when it had no memory, given every member of
// the parsed one but its place in the list.
template <typename Record> Record *fill_added(Record *added, const Record &parsed)
{
    if (added == nullptr) {
        throw std::bad_alloc();
    }
    // The list link has to be saved first: the parsed record's own link is null, and copying it
    // over would cut off the records already in the list.
    Record *next = added->next;
    *added = parsed;
    added->next = next;
    return added;
}

} // namespace

// Builds the whole document in memory, list order kept. It prints the scene alone, without the
// frame members that write_frame_json() puts first.
Json scene_to_json(const scene_t &scene)
{
    const Writer w{scene.frac_bits};
    Json out = Json::object();
    out["frac_bits"] = scene.frac_bits;
    out["flags"] = scene.flags;
    out["time"] = scene.time;
    // Made an array at the start so that a scene without objects prints [] and not null, which
    // scene_from_json() would refuse.
    Json objects = Json::array();
    for (const scene_object_t *o = scene.first_object; o != nullptr; o = o->next) {
        objects.push_back(object_to_json(*o, w));
    }
    out["objects"] = std::move(objects);
    Json events = Json::array();
    for (const scene_event_t *e = scene.first_event; e != nullptr; e = e->next) {
        events.push_back(event_to_json(*e));
    }
    out["events"] = std::move(events);
    return out;
}

// Streams one frame and its decoded scene. Only the writer's small nesting state is held, and the
// lists are walked from the head, so array order is list order.
void write_frame_json(Output &out, const Frame &frame, const scene_t &scene)
{
    JsonWriter w(out);
    w.open_object();
    w.key("frame");
    w.integer(frame.index);
    w.key("offset");
    w.integer(frame.offset);
    w.key("length");
    w.integer(frame.bytes.size());
    w.key("frac_bits");
    w.integer(scene.frac_bits);
    w.key("flags");
    w.integer(scene.flags);
    w.key("time");
    w.integer(scene.time);
    w.key("objects");
    w.open_array();
    for (const scene_object_t *o = scene.first_object; o != nullptr; o = o->next) {
        write_object(w, *o, scene.frac_bits);
    }
    w.close_array();
    w.key("events");
    w.open_array();
    for (const scene_event_t *e = scene.first_event; e != nullptr; e = e->next) {
        write_event(w, *e);
    }
    w.close_array();
    w.close_object();
    // The writer puts no line breaks in its text, so each frame takes exactly one line.
    out.write("\n", 1);
}

ScenePtr scene_from_json(const Json &doc)
{
    // frame, offset and length are what `dump --json` adds about the frame.
    const Fields f(
        doc, "", {"frame", "offset", "length", "frac_bits", "flags", "time", "objects", "events"});
    // The scale used when the document names none: a real 1.5 is then stored as 384. It has to be
    // settled before any object is read, since each `_real` value depends on it.
    uint32_t frac_bits = 8;
    if (const Json *v = f.find("frac_bits")) {
        frac_bits = static_cast<uint32_t>(integer(*v, "frac_bits", 0, 31));
    }
    const Reader r{frac_bits};

    // All objects and events are read and checked before the host scene is created, so malformed
    // entries are reported without a half-built scene.
    std::vector<ParsedObject> objects;
    if (const Json *v = f.find("objects")) {
        if (!v->is_array()) {
            bad("objects", "expected an array");
        }
        for (size_t i = 0; i < v->size(); ++i) {
            objects.push_back(read_object((*v)[i], element("objects", i), r));
        }
    }
    std::vector<ParsedEvent> events;
    if (const Json *v = f.find("events")) {
        if (!v->is_array()) {
            bad("events", "expected an array");
        }
        for (size_t i = 0; i < v->size(); ++i) {
            events.push_back(read_event((*v)[i], element("events", i)));
        }
    }

    ScenePtr scene(scene_create(frac_bits));
    if (!scene) {
        throw std::bad_alloc();
    }
    // A time sets the time flag unless flags are given, which then stand as they are: with flags
    // of 0 the time is stored but not marked.
    const Json *time = f.find("time");
    scene->time = time != nullptr ? unsigned64(*time, "time") : 0;
    const Json *flags = f.find("flags");
    scene->flags =
        flags != nullptr ? unsigned64(*flags, "flags") : (time != nullptr ? SCENE_HAS_TIME : 0);

    // The host puts each new record at the head of its list: add from the last.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        // For objects A, B, C the calls run C, B, A, and the list reads A, B, C again. The id goes
        // to the host and is also in the record copied over.
        scene_object_t *o = fill_added(scene_add_object(scene.get(), it->record.id), it->record);
        o->polygon = nullptr;
        o->covariance = nullptr;
        // Lengths come from the vectors that are copied below, so pointer and length agree, null
        // with 0 for an empty one.
        o->polygon_length = static_cast<uint32_t>(it->polygon.size());
        o->covariance_length = static_cast<uint32_t>(it->covariance.size());
        o->polygon = copy_array(it->polygon);
        o->covariance = copy_array(it->covariance);
    }
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        // The record copied in already carries the checked num_object_ids, so only the id array is
        // still to be attached.
        scene_event_t *e = fill_added(scene_add_event(scene.get(), it->record.action), it->record);
        e->object_ids = nullptr;
        e->object_ids = copy_array(it->ids);
    }
    return scene;
}

} // namespace scene_frame
