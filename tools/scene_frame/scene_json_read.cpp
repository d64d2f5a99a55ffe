// JSON -> host scene: `encode` reads the shape `dump --json` prints
// (scene_json_write.cpp).
#include "scene_frame.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <type_traits>

namespace scene_frame {
namespace {

// ----------------------------------------------------------------- input

[[noreturn]] void bad(const std::string &path, const std::string &what)
{
    // Nothing returns from here, so each caller goes on as if its check had passed. The path leads
    // the message, as in "events[0].action: expected an integer".
    throw DataError(path + ": " + what);
}

std::string member(const std::string &path, const std::string &key)
{
    // An empty path stands for the document, whose members take no leading dot: "flags" at the
    // top, "events[1].flags" further down.
    return path.empty() ? key : path + "." + key;
}

std::string element(const std::string &path, size_t i)
{
    // The index counts from 0, like the position in the JSON array.
    return path + "[" + std::to_string(i) + "]";
}

// One JSON object whose keys are all known.
class Fields {
  public:
    Fields(const Json &value, std::string path, std::initializer_list<const char *> known)
        : value_(value), path_(std::move(path))
    {
        // Must precede the walk over the keys, which has meaning only for an object. An array or a
        // number in its place ends here.
        if (!value.is_object()) {
            bad(path_.empty() ? "scene" : path_, "expected a JSON object");
        }
        // Each key of the input is looked up in the known list, so a typing error in an optional
        // member is an error and not a field quietly left at zero.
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
        // Null means the key is absent. Otherwise the pointer leads into the caller's JSON, with
        // no copy made, and must not be used after that JSON changes or goes away.
        return it == value_.end() ? nullptr : &*it;
    }
    std::string path(const std::string &key) const { return member(path_, key); }

  private:
    // Not owned: the JSON value has to live longer than this object.
    const Json &value_;
    std::string path_;
};

int64_t integer(const Json &v, const std::string &path, int64_t lo, int64_t hi)
{
    // Large values are caught here, before any signed conversion: 2^63 read as int64_t would turn
    // negative. lo is not tested, so callers must pass one of 0 or less, as those here do.
    if (v.is_number_unsigned()) {
        const auto u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(hi)) {
            bad(path, std::to_string(u) + " is outside " + std::to_string(lo) + " .. " +
                          std::to_string(hi));
        }
        return static_cast<int64_t>(u);
    }
    // A float is refused even when whole, so 2.0 does not pass for 2. What gets past this test is
    // held as a signed integer.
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

// Used for flags and times, where the top bit may be set. The value must be held as unsigned, as
// the parser does for integers written without a minus sign.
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
    // Multiplies by 2^frac_bits: -0.75 at 8 bits is -192. A value between two steps goes to the
    // nearer one, and a tie such as 0.5 goes to 1, -0.5 to -1.
    const double scaled = std::ldexp(v.get<double>(), static_cast<int>(frac_bits));
    const double rounded = std::round(scaled);
    // Phrased as "not inside" so that NaN is refused as well. The bounds are at most 32 bits wide
    // and exact as doubles, and the cast below relies on this test having passed.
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

// Turns either form of a number into the host's integer. The plain key is tried first and hides
// the `_real` one, so a dump, which has both, is read from its exact integers.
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
        // Past this test v points at the form that was found, and is_real tells how its numbers
        // are to be converted.
        if (is_real && (v = f.find(name)) == nullptr) {
            return false;
        }
        // Passing the names as the known keys refuses extra members, and the loop refuses missing
        // ones: a box without height fails, it does not default to 0.
        const Fields members(*v, f.path(name), names);
        // Filled by position, so the caller must list as many targets as names, in the same order.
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
        // The lengths in the record are uint32_t, and the later cast would cut a larger count.
        if (v->size() > kU32Max) {
            bad(path, "too many elements");
        }
        for (size_t i = 0; i < v->size(); ++i) {
            const Json &item = (*v)[i];
            const std::string item_path = element(path, i);
            // A vertex of one or three numbers is refused here, so callers can rely on the flat
            // result holding whole groups of width values.
            if (width > 1 && (!item.is_array() || item.size() != width)) {
                bad(item_path, "expected an array of " + std::to_string(width) + " numbers");
            }
            for (size_t j = 0; j < width; ++j) {
                const Json &x = width > 1 ? item[j] : item;
                const std::string x_path = width > 1 ? element(item_path, j) : item_path;
                // Adds to the end of out and does not clear it. Pairs come out flat: [[5,6],[7,8]]
                // gives 5, 6, 7, 8.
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
    // Zeroed by the braces. Its pointers stay null and its lengths 0, as the arrays are kept in
    // the vectors beside it.
    scene_object_t record{};
    std::vector<scene_vertex_t> polygon;
    std::vector<int32_t> covariance;
};

// A host event as read from JSON, with its ids.
struct ParsedEvent {
    scene_event_t record{};
    std::vector<int32_t> ids;
};

// Reads each member that is present and notes its bit in derived. The limits passed on match the
// width of the host field, which is what makes the narrowing casts exact.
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
    // Reused by each group; the contents count only right after a call that returned true.
    int64_t x = 0;
    int64_t y = 0;
    int64_t z = 0;
    int64_t w = 0;
    if (r.fixed(f, "confidence", kS16Min, kS16Max, x)) {
        o.confidence = static_cast<int16_t>(x);
        derived |= SCENE_OBJECT_HAS_CONFIDENCE;
    }
    // Height travels in z here, because the targets are listed as x, y, w, z against the names x,
    // y, width, height.
    if (r.group(f, "box", {"x", "y", "width", "height"}, kS16Min, kS16Max, {&x, &y, &w, &z})) {
        o.box_x = static_cast<int16_t>(x);
        o.box_y = static_cast<int16_t>(y);
        o.box_width = static_cast<int16_t>(w);
        o.box_height = static_cast<int16_t>(z);
        derived |= SCENE_OBJECT_HAS_BOX;
    }
    std::vector<int64_t> values;
    if (r.array(f, "polygon", kS16Min, kS16Max, 2, values)) {
        for (size_t i = 0; i + 1 < values.size(); i += 2) {
            parsed.polygon.push_back(
                {static_cast<int16_t>(values[i]), static_cast<int16_t>(values[i + 1])});
        }
        // Depends on the key being present, not on its content, so an empty polygon is flagged
        // too.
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
    // Needed because array() appends: without it the polygon's coordinates would come out as
    // leading covariance values.
    values.clear();
    if (r.array(f, "covariance", kS32Min, kS32Max, 1, values)) {
        for (int64_t c : values) {
            parsed.covariance.push_back(static_cast<int32_t>(c));
        }
        derived |= SCENE_OBJECT_HAS_COVARIANCE;
    }
    const Json *flags = f.find("flags");
    // The input's own flags win outright, so a box given with flags of 0 is stored in the record
    // but not marked as present.
    o.flags = flags != nullptr ? unsigned64(*flags, f.path("flags")) : derived;
    return parsed;
}

int32_t read_action(const Json &v, const std::string &path)
{
    if (v.is_string()) {
        for (int32_t a = SCENE__EVENT_ACTION__EVENT_DELETE; a <= SCENE__EVENT_ACTION__EVENT_MERGE;
             ++a) {
            // action_name() has a name for each number in this loop, so the comparison never meets
            // a null pointer.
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
    // action_name is a known key only so that dumped events are accepted; its value is not read.
    const Fields f(value, path,
                   {"action", "action_name", "flags", "object_id", "num_object_ids", "object_ids"});
    ParsedEvent parsed;
    scene_event_t &e = parsed.record;
    uint64_t derived = 0;
    // Without this key the action stays 0, which is delete.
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
        // Keeps the cast of the size to the int32_t count exact.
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
        // The count is redundant when ids are given and must agree with them. With none, a value
        // of 0 or below is taken over as it is, while a positive one would promise ids that do not
        // exist.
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
    // Null for no elements, matching the length or count of 0 that goes with it.
    if (values.empty()) {
        return nullptr;
    }
    T *p = malloc_array<T>(values.size());
    // Copies raw bytes, so T must be trivially copyable, as the ids, covariance values and
    // vertices are.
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
    // The whole-record copy below overwrites the link set by the host, so it is kept aside and put
    // back; otherwise the rest of the list would be lost.
    Record *next = added->next;
    *added = parsed;
    added->next = next;
    return added;
}

} // namespace

ScenePtr scene_from_json(const Json &doc)
{
    // frame, offset and length are what `dump --json` adds about the frame.
    const Fields f(
        doc, "", {"frame", "offset", "length", "frac_bits", "flags", "time", "objects", "events"});
    // Applies when the document has no frac_bits. It must be known before the Reader is made,
    // because the same bits scale the `_real` values and go to the host scene.
    uint32_t frac_bits = 8;
    if (const Json *v = f.find("frac_bits")) {
        frac_bits = static_cast<uint32_t>(integer(*v, "frac_bits", 0, 31));
    }
    const Reader r{frac_bits};

    // Parsed records wait here until the whole document has been read, because the adding loops
    // below run backwards over them.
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
    const Json *time = f.find("time");
    scene->time = time != nullptr ? unsigned64(*time, "time") : 0;
    // Given flags are taken whole. Without them the scene is marked as having a time exactly when
    // the key is present, so a time of 0 counts too.
    const Json *flags = f.find("flags");
    scene->flags =
        flags != nullptr ? unsigned64(*flags, "flags") : (time != nullptr ? SCENE_HAS_TIME : 0);

    // The host puts each new record at the head of its list: add from the last.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        // The null check on the host's result is inside fill_added(), so o is valid from here on.
        scene_object_t *o = fill_added(scene_add_object(scene.get(), it->record.id), it->record);
        o->polygon = nullptr;
        o->covariance = nullptr;
        // Taken from the vectors, since the parsed record's own lengths are still 0.
        o->polygon_length = static_cast<uint32_t>(it->polygon.size());
        o->covariance_length = static_cast<uint32_t>(it->covariance.size());
        o->polygon = copy_array(it->polygon);
        o->covariance = copy_array(it->covariance);
    }
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        // Events go in last to first like the objects, so two events X, Y are added as Y, X and
        // read X, Y from the head.
        scene_event_t *e = fill_added(scene_add_event(scene.get(), it->record.action), it->record);
        e->object_ids = nullptr;
        e->object_ids = copy_array(it->ids);
    }
    return scene;
}

} // namespace scene_frame
