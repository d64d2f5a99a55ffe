// Host scene -> JSON, the shape `dump --json` prints (and `encode` reads back:
// scene_json_read.cpp).
#include "scene_frame.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <type_traits>

namespace scene_frame {

// Turns a decoded host scene into JSON along two paths that must yield the same members.
// `scene_to_json` builds a `Json` document in memory, through `object_to_json` and
// `event_to_json`; `write_frame_json` sends text straight to an output, through `JsonWriter`,
// `write_object` and `write_event`, and adds the frame's index, offset and length. Both walk the
// scene's linked lists and test the same flag bits, so a member added to one path belongs in the
// other too. Fixed-point fields appear twice, as the host integer and, under a `_real` name, as
// the value scaled here: 384 with 8 fraction bits is 384 / 2^8 = 1.5.
double real_value(int64_t v, uint32_t frac_bits)
{
    return std::ldexp(static_cast<double>(v), -static_cast<int>(frac_bits));
}

// Null for a number outside 0..2, so callers test the result before using it as text.
const char *action_name(int32_t action)
{
    // By the action's number on the wire.
    static_assert(SCENE__EVENT_ACTION__EVENT_DELETE == 0 && SCENE__EVENT_ACTION__EVENT_SPLIT == 1 &&
                      SCENE__EVENT_ACTION__EVENT_MERGE == 2,
                  "actions are numbered from 0");
    // Indexed by the action number itself, so the order must follow the enum; the assertion above
    // stops the build if the numbering moves.
    static const char *const kNames[] = {"delete", "split", "merge"};
    return action >= 0 && action <= SCENE__EVENT_ACTION__EVENT_MERGE ? kNames[action] : nullptr;
}

namespace {

// True when at least one bit of `bit` is set; callers pass a single flag.
constexpr bool has(uint64_t flags, uint64_t bit)
{
    return (flags & bit) != 0;
}

// ---------------------------------------------------------------- output

struct Writer {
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
        // Both objects are filled in one pass, with `v` advancing beside the names. Nothing
        // compares the two lengths, so `values` needs at least as many entries as `names`.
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
        // A polygon flag with a null pointer counts as zero vertices: both arrays are still
        // written, but empty, which keeps the flag and the members in agreement.
        const uint32_t n = o.polygon != nullptr ? o.polygon_length : 0;
        for (uint32_t i = 0; i < n; ++i) {
            // Two numbers in braces become a nested array, so each vertex is an [x, y] pair.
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

Json event_to_json(const scene_event_t &e)
{
    Json out = Json::object();
    out["action"] = e.action;
    // An unknown action keeps its number above and simply has no `action_name`.
    if (const char *name = action_name(e.action)) {
        out["action_name"] = name;
    }
    out["flags"] = e.flags;
    if (has(e.flags, SCENE_EVENT_HAS_OBJECT_ID)) {
        out["object_id"] = e.object_id;
    }
    out["num_object_ids"] = e.num_object_ids;
    // The ids depend on the count and the pointer, not on a flag. A count of 3 with a null pointer
    // gives `num_object_ids` 3 and no `object_ids`.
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
    // Keeps a reference, so `out` must outlive the writer.
    explicit JsonWriter(Output &out) : out_(out) {}

    void open_object() { open('{'); }
    void close_object() { close('}'); }
    void open_array() { open('['); }
    void close_array() { close(']'); }
    // A member's name, and the name of its real value (`name_real`).
    void key(const char *name) { named_key(name, "\":"); }
    void real_key(const char *name) { named_key(name, "_real\":"); }
    template <typename T> void integer(T v)
    {
        static_assert(std::is_integral<T>::value, "an integer");
        // The longest 64-bit integer takes 20 characters, sign included. `to_chars` adds no
        // terminator, which is why the length comes from the end pointer.
        char text[24];
        const auto end = std::to_chars(text, text + sizeof text, v).ptr;
        separate();
        out_.write(text, static_cast<size_t>(end - text));
    }
    void real(double v)
    {
        separate();
        // JSON has no infinity or NaN, and `Json::dump()` writes null for them as well. The comma
        // is already out by now, so the early return leaves the list well formed.
        if (!std::isfinite(v)) {
            put("null");
            return;
        }
        // What Json::dump() formats a double with.
        char text[64];
        // Accepts finite values only, hence the test above, and returns the end of the text
        // without terminating it.
        const char *end = nlohmann::detail::to_chars(text, text + sizeof text, v);
        out_.write(text, static_cast<size_t>(end - text));
    }
    // Text that needs no escaping (the action names).
    void plain_string(const char *text)
    {
        // Quotes and backslashes would pass through unchanged, so only fixed, known text belongs
        // here.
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
    // A host integer, or its real value.
    void value(int32_t v, bool as_real, uint32_t frac_bits)
    {
        as_real ? real(real_value(v, frac_bits)) : integer(v);
    }
    // `key` and `key_real` as objects with the given members.
    void group(const char *name, std::initializer_list<const char *> names,
               std::initializer_list<int32_t> values, uint32_t frac_bits)
    {
        // Integers first, then real values, restarting both lists for each pass. With 8 fraction
        // bits, velocity {384, -128} gives
        // "velocity":{"x":384,"y":-128},"velocity_real":{"x":1.5,"y":-0.5}.
        for (const bool as_real : {false, true}) {
            as_real ? real_key(name) : key(name);
            open_object();
            auto v = values.begin();
            for (const char *member : names) {
                key(member);
                value(*v, as_real, frac_bits);
                ++v;
            }
            close_object();
        }
    }
    // `key` and `key_real` as arrays of n items, item(i, as_real) writing
    // the ith in the one form or the other.
    template <typename Item> void arrays(const char *name, uint32_t n, Item item)
    {
        // `item` runs twice for each index, once per form, so it must be repeatable and write
        // exactly one value per call; a nested array counts as one.
        for (const bool as_real : {false, true}) {
            as_real ? real_key(name) : key(name);
            open_array();
            for (uint32_t i = 0; i < n; ++i) {
                item(i, as_real);
            }
            close_array();
        }
    }

  private:
    void put(char c) { out_.write(&c, 1); }
    void put(const char *text) { out_.write(text, std::strlen(text)); }
    // The quoted name and what closes it: its suffix, the quote and the colon.
    void named_key(const char *name, const char *close)
    {
        // Must come before `after_key_` is set: it places the comma ahead of the name, and the
        // flag then tells the value's own `separate` call to add none.
        separate();
        put('"');
        put(name);
        put(close);
        after_key_ = true;
    }
    // The comma before every value of a container but its first.
    void separate()
    {
        // A value right after its key uses up the flag and gets no comma. For {"id":1,"flags":2},
        // the key "id" finds `first_` true and clears it, the value 1 only resets the flag, and
        // the key "flags" then writes the comma.
        if (after_key_) {
            after_key_ = false;
            return;
        }
        if (depth_ > 0) {
            if (!first_[depth_ - 1]) {
                put(',');
            }
            first_[depth_ - 1] = false;
        }
    }
    void open(char bracket)
    {
        // Runs while `depth_` still refers to the enclosing container, since the new container is
        // itself a value there and may need a comma.
        separate();
        put(bracket);
        if (depth_ == kMaxDepth) {
            throw std::logic_error("JSON nested too deeply");
        }
        // Resets the slot, which may hold false from an earlier container at the same depth.
        first_[depth_++] = true;
    }
    void close(char bracket)
    {
        // Returns to the enclosing container, whose `first_` entry was cleared when this one was
        // opened, so the next value gets its comma. Calls must pair with `open`; neither the depth
        // nor the bracket kind is checked.
        --depth_;
        put(bracket);
    }

    // The deepest output here uses five levels: frame, objects array, object, polygon array,
    // vertex.
    static constexpr size_t kMaxDepth = 8;
    Output &out_;
    // Entry i tells whether the container at depth i + 1 is still empty; entries from `depth_` up
    // are stale.
    bool first_[kMaxDepth] = {};
    size_t depth_ = 0;
    // Set between a name and its value, and cleared by the next `separate`.
    bool after_key_ = false;
};

// Streamed counterpart of `object_to_json`, with the same flag tests and the same treatment of
// null pointers.
void write_object(JsonWriter &w, const scene_object_t &o, uint32_t frac_bits)
{
    w.open_object();
    w.key("id");
    w.integer(o.id);
    w.key("flags");
    w.integer(o.flags);
    // Written without testing its flag, as in `object_to_json`.
    w.scalar("confidence", o.confidence, frac_bits);
    if (has(o.flags, SCENE_OBJECT_HAS_BOX)) {
        w.group("box", {"x", "y", "width", "height"}, {o.box_x, o.box_y, o.box_width, o.box_height},
                frac_bits);
    }
    if (has(o.flags, SCENE_OBJECT_HAS_POLYGON)) {
        const uint32_t n = o.polygon != nullptr ? o.polygon_length : 0;
        // Called once per vertex and form; the inner array makes each vertex a single item, so
        // `separate` puts commas both between vertices and between coordinates.
        w.arrays("polygon", n, [&](uint32_t i, bool as_real) {
            w.open_array();
            for (const int16_t v : {o.polygon[i].x, o.polygon[i].y}) {
                w.value(v, as_real, frac_bits);
            }
            w.close_array();
        });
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
        const uint32_t n = o.covariance != nullptr ? o.covariance_length : 0;
        w.arrays("covariance", n,
                 [&](uint32_t i, bool as_real) { w.value(o.covariance[i], as_real, frac_bits); });
    }
    w.close_object();
}

// Streamed counterpart of `event_to_json`: the name is left out for an unknown action, and the ids
// for a null pointer or a count of zero or less.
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

} // namespace

Json scene_to_json(const scene_t &scene)
{
    const Writer w{scene.frac_bits};
    Json out = Json::object();
    out["frac_bits"] = scene.frac_bits;
    out["flags"] = scene.flags;
    out["time"] = scene.time;
    // Created before the loop, so a scene with no objects still has an empty array rather than a
    // missing member; events work the same way.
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

// Text goes out as it is produced, so an exception midway leaves the start of the record already
// handed to `out`.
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
    // The writer adds no whitespace of its own, so this newline makes each frame exactly one line.
    out.write("\n", 1);
}

} // namespace scene_frame
