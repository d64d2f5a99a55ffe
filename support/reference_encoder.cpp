/*
 * Encodes a scene in the plainest way, as the expectation the real encoder is compared with. The
 * option string is parsed first, then Message copies the scene into protobuf-c records, and the
 * library's own pack function writes them behind a 4-byte big-endian length. Message owns the
 * records, and its slot arrays point into them, so it has to live until packing is done. Both
 * public functions go through encode() and differ in where the frame goes and how out_size is
 * reported. The order of the checks is part of the result, since it decides which status a scene
 * with several defects gets.
 */
#include "reference_encoder.hpp"

#include "scene_owners.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace scene_support {
namespace {

constexpr bool has(uint64_t flags, uint64_t bit)
{
    return (flags & bit) != 0;
}

// The 4-byte prefix plus a message of at most 2^31 - 1 bytes.
constexpr uint64_t kMaxFrame = (UINT64_C(1) << 31) + 3;

// --- The option string ----------------------------------------------------

// A whole base-10 number as the C library's strtoull reads it (white space,
// a sign, digits; '-' negates modulo 2^64, a value beyond 2^64 - 1 is
// 2^64 - 1), with nothing after it. An empty text is 0.
bool read_number(const std::string &text, uint64_t &value)
{
    value = 0;
    if (text.empty()) {
        return true;
    }
    char *stop = nullptr;
    value = std::strtoull(text.c_str(), &stop, 10);
    // `stop` stays at the start when there were no digits, as with white space alone; anything
    // left over after the digits, as in "12x", fails the second test.
    return stop != text.c_str() && *stop == '\0';
}

} // namespace

// Walks the string token by token between semicolons. One bad token makes the whole string
// invalid, whatever was read before it.
ReferenceOptions reference_options(const char *options)
{
    static const std::string kKey = "real_time";
    ReferenceOptions result;
    if (options == nullptr) {
        return result;
    }
    const std::string copy(options);
    const ReferenceOptions invalid{false, false, 0};
    size_t at = 0;
    while (at < copy.size()) {
        // Skips one separator a turn, so leading, trailing and repeated semicolons around numbered
        // tokens do no harm.
        if (copy[at] == ';') {
            ++at;
            continue;
        }
        // find() gives npos for the last token; min() turns that into the end of the string.
        const size_t end = std::min(copy.find(';', at), copy.size());
        const std::string token = copy.substr(at, end - at);
        // The key may stand anywhere in the token and text before it is ignored: "xreal_time=5"
        // gives 5.
        const size_t key = token.find(kKey);
        if (key == std::string::npos) {
            return invalid;
        }
        const size_t after = key + kKey.size();
        uint64_t value = 0;
        // "real_time;" has size 10 and `end` 9, so it passes with the value 0. "real_time" (size
        // 9) and "real_time;;" (size 11) are both invalid.
        if (after == token.size()) {
            // The bare key: only as the last token, followed by one ';'
            // that ends the string.
            if (end + 1 != copy.size()) {
                return invalid;
            }
        } else if (!read_number(token.substr(after + 1), value)) {
            return invalid;
        }
        // A later token replaces the value of an earlier one: "real_time=1;real_time=2" gives 2.
        result.has_real_time = true;
        result.real_time = value;
        at = end;
    }
    return result;
}

namespace {

// --- The message ----------------------------------------------------------

// The host's fixed-point values as wire floats, for one scene's frac_bits.
class Scale {
  public:
    // The exponent wraps at 32 while the threshold below wraps at 64. For frac_bits 40 the factor
    // is 2^-8, but the threshold is the s32 limit.
    explicit Scale(uint32_t frac_bits)
        : factor_(std::ldexp(1.0F, -static_cast<int>(frac_bits % 32))), one_(one_of(frac_bits))
    {
    }

    // The value becomes a float before it is scaled, so beyond 2^24 it is rounded: 16777217 counts
    // as 16777216. With frac_bits 8, 384 gives 1.5.
    float operator()(int32_t v) const { return static_cast<float>(v) * factor_; }
    // The confidence an object needs to be sent when not all are.
    int32_t one() const { return one_; }

  private:
    // 2^(frac_bits mod 64) plus one half, in single precision, truncated;
    // beyond the s32 range, the s32 limit.
    static int32_t one_of(uint32_t frac_bits)
    {
        // For frac_bits 8 this is 256.5, cut to 256; for 64 the shift wraps to 0 and 1.5 gives 1.
        // From 31 to 63 the range test applies, and it must precede the cast, because converting a
        // float outside the s32 range is undefined.
        const float y = static_cast<float>(UINT64_C(1) << (frac_bits % 64)) + 0.5F;
        return y >= 2147483648.0F ? INT32_MAX : static_cast<int32_t>(y);
    }

    float factor_;
    int32_t one_;
};

// Under these switches every object needs a box, a polygon or both, also one
// that is not sent; the first part missing, in that order, is the refusal.
scene_status_t missing_part(const scene_object_t &o, const Switches &sw)
{
    struct Part {
        bool asked;
        uint64_t flag;
        scene_status_t refusal;
    };
    // The order of the rows is the order of the refusals: an object lacking both parts reports the
    // box.
    const Part parts[] = {
        {sw.with_boxes, SCENE_OBJECT_HAS_BOX, SCENE_STATUS_MISSING_BOX},
        {sw.with_polygons, SCENE_OBJECT_HAS_POLYGON, SCENE_STATUS_MISSING_POLYGON}};
    for (const Part &p : parts) {
        if (p.asked && !has(o.flags, p.flag)) {
            return p.refusal;
        }
    }
    return SCENE_STATUS_OK;
}

// A Scene__Scene of its own and the wrappers its arrays point into.
class Message {
  public:
    Message() = default;
    // A copy would hold pointers into the slot arrays and wrappers of the message it was copied
    // from.
    Message(const Message &) = delete;
    Message &operator=(const Message &) = delete;

    Scene__Scene &record() { return scene_; }

    // Fills the message from the scene; a refusal's status, or OK.
    scene_status_t build(scene_t *scene, const Switches &sw, const ReferenceOptions &options)
    {
        if (options.has_real_time) {
            scene_.optional_real_time_case = SCENE__SCENE__OPTIONAL_REAL_TIME_REAL_TIME;
            scene_.real_time = options.real_time;
        }
        const Scale scale(scene->frac_bits);
        size_t sent = 0;
        // This first pass checks every object before any wrapper is allocated, so a missing part
        // wins over running out of memory and over a short event list. It also counts the objects
        // to be sent.
        for (scene_object_t *o = scene_next_object(scene, nullptr); o != nullptr;
             o = scene_next_object(scene, o)) {
            const scene_status_t missing = missing_part(*o, sw);
            if (missing != SCENE_STATUS_OK) {
                return missing;
            }
            sent += sends(*o, sw, scale) ? 1 : 0;
        }
        // Set for every scene; the scene's flags are not consulted.
        scene_.optional_time_case = SCENE__SCENE__OPTIONAL_TIME_TIME;
        scene_.time = scene->time;

        object_slots_.reserve(sent);
        for (scene_object_t *o = scene_next_object(scene, nullptr); o != nullptr;
             o = scene_next_object(scene, o)) {
            if (!sends(*o, sw, scale)) {
                continue;
            }
            if (!add_object(*o, sw, scale)) {
                return SCENE_STATUS_OUT_OF_MEMORY;
            }
        }
        scene_.n_objects = object_slots_.size();
        // Taken only after the last push_back, since a growing vector moves its array. The same
        // holds for the events, whose vector has no room reserved.
        scene_.objects = object_slots_.empty() ? nullptr : object_slots_.data();

        scene_event_t *e = nullptr;
        // num_events decides, not the list. With 3 events announced and 2 linked, the third step
        // returns null and the scene is refused; with 1 announced, the second event is left out.
        for (uint32_t i = 0; i < scene->num_events; ++i) {
            e = scene_next_event(scene, e);
            if (e == nullptr) {
                return SCENE_STATUS_SHORT_EVENT_LIST;
            }
            const scene_status_t status = add_event(*e);
            if (status != SCENE_STATUS_OK) {
                return status;
            }
        }
        scene_.n_events = event_slots_.size();
        scene_.events = event_slots_.empty() ? nullptr : event_slots_.data();
        return SCENE_STATUS_OK;
    }

  private:
    static bool sends(const scene_object_t &o, const Switches &sw, const Scale &scale)
    {
        // The confidence is compared whether or not SCENE_OBJECT_HAS_CONFIDENCE is set, and a
        // value equal to the threshold is sent.
        return sw.all_objects || o.confidence >= scale.one();
    }

    bool add_object(const scene_object_t &o, const Switches &sw, const Scale &f)
    {
        const bool v2 = has(o.flags, SCENE_OBJECT_HAS_VELOCITY);
        const bool v3 = has(o.flags, SCENE_OBJECT_HAS_VELOCITY3D);
        const bool covariance = has(o.flags, SCENE_OBJECT_HAS_COVARIANCE);
        // Lengths count only for parts that will be sent, so a polygon that is switched off takes
        // no room. The owning pointer frees the wrapper on any path that does not reach the end.
        ObjectMessagePtr wrapper(scene_object_pb_create(
            sw.with_polygons ? o.polygon_length : 0, covariance ? o.covariance_length : 0,
            has(o.flags, SCENE_OBJECT_HAS_LABEL) ? 1 : 0, sw.with_boxes, sw.with_polygons,
            sw.with_velocity));
        if (wrapper == nullptr) {
            return false;
        }
        scene_object_pb_t *w = wrapper.get();
        Scene__Object &m = *scene_object_pb_get_object(w);

        m.optional_id_case = SCENE__OBJECT__OPTIONAL_ID_ID;
        m.id = o.id;
        if (has(o.flags, SCENE_OBJECT_HAS_CONFIDENCE)) {
            m.optional_confidence_case = SCENE__OBJECT__OPTIONAL_CONFIDENCE_CONFIDENCE;
            m.confidence = f(o.confidence);
        }
        if (has(o.flags, SCENE_OBJECT_HAS_LABEL)) {
            Scene__Label &label = *scene_object_pb_get_label(w, 0);
            label.optional_id_case = SCENE__LABEL__OPTIONAL_ID_ID;
            label.id = o.label_id;
            // Relies on the confidence having been set above: the label repeats the object's value
            // and has none when the object has none.
            if (m.optional_confidence_case == SCENE__OBJECT__OPTIONAL_CONFIDENCE_CONFIDENCE) {
                label.optional_confidence_case = SCENE__LABEL__OPTIONAL_CONFIDENCE_CONFIDENCE;
                label.confidence = m.confidence;
            }
        }
        if (has(o.flags, SCENE_OBJECT_HAS_AREA)) {
            m.optional_area_case = SCENE__OBJECT__OPTIONAL_AREA_AREA;
            m.area = f(o.area);
        }
        if (sw.with_boxes) {
            // missing_part() has already ensured that the box is there. Each field is scaled
            // before the addition: with frac_bits 4, box_y 32 and box_height 24 give a bottom of
            // 2.0 and a top of 3.5.
            Scene__BoundingBox &box = *scene_object_pb_get_box(w);
            box.left = f(o.box_x);
            box.bottom = f(o.box_y);
            box.top = box.bottom + f(o.box_height);
            box.right = box.left + f(o.box_width);
            m.optional_bounding_box_case = SCENE__OBJECT__OPTIONAL_BOUNDING_BOX_BOUNDING_BOX;
        }
        if (sw.with_polygons && o.polygon_length > 0) {
            Scene__Point **points = scene_object_pb_get_polygon(w);
            for (uint32_t i = 0; i < o.polygon_length; ++i) {
                points[i]->x = f(o.polygon[i].x);
                points[i]->y = f(o.polygon[i].y);
            }
        }
        // The plain velocity field takes the 2D value when there is one, else the 3D value with
        // its vz. The separate 3D field below is used only when the object has both.
        if (sw.with_velocity && (v2 || v3)) {
            Scene__Velocity &v = *scene_object_pb_get_velocity(w);
            if (v2) {
                v.vx = f(o.velocity_x);
                v.vy = f(o.velocity_y);
            } else {
                velocity3d(v, o, f);
            }
            m.optional_velocity_case = SCENE__OBJECT__OPTIONAL_VELOCITY_VELOCITY;
        }
        if (sw.with_velocity && v2 && v3) {
            velocity3d(*scene_object_pb_get_velocity3d(w), o, f);
            m.optional_velocity3d_case = SCENE__OBJECT__OPTIONAL_VELOCITY3D_VELOCITY3D;
        }
        // Position and covariance depend on the object's flags alone; no switch turns them off.
        if (has(o.flags, SCENE_OBJECT_HAS_POSITION)) {
            Scene__Point &p = *scene_object_pb_get_position(w);
            p.x = f(o.position_x);
            p.y = f(o.position_y);
            p.optional_z_case = SCENE__POINT__OPTIONAL_Z_Z;
            p.z = f(o.position_z);
            m.optional_position_case = SCENE__OBJECT__OPTIONAL_POSITION_POSITION;
        }
        if (covariance && o.covariance_length > 0) {
            float *elements = scene_object_pb_get_covariance(w);
            for (uint32_t j = 0; j < o.covariance_length; ++j) {
                elements[j] = f(o.covariance[j]);
            }
        }
        // The slot points at the message inside the wrapper, so it stays valid when ownership
        // moves to objects_ on the next line.
        object_slots_.push_back(&m);
        objects_.push_back(std::move(wrapper));
        return true;
    }

    static void velocity3d(Scene__Velocity &v, const scene_object_t &o, const Scale &f)
    {
        v.vx = f(o.velocity3d_x);
        v.vy = f(o.velocity3d_y);
        v.optional_vz_case = SCENE__VELOCITY__OPTIONAL_VZ_VZ;
        v.vz = f(o.velocity3d_z);
    }

    scene_status_t add_event(const scene_event_t &e)
    {
        // A count of zero or below sends no ids and the array is not looked at, so a null array is
        // refused only behind a positive count.
        const uint32_t n = e.num_object_ids > 0 ? static_cast<uint32_t>(e.num_object_ids) : 0;
        if (n > 0 && e.object_ids == nullptr) {
            return SCENE_STATUS_MISSING_OBJECT_IDS;
        }
        EventMessagePtr wrapper(scene_event_pb_create(n));
        if (wrapper == nullptr) {
            return SCENE_STATUS_OUT_OF_MEMORY;
        }
        Scene__Event &m = *scene_event_pb_get_event(wrapper.get());
        // Any host number, also one outside the enumeration: its bits.
        static_assert(sizeof m.action == sizeof e.action, "the enumeration is int-sized");
        std::memcpy(&m.action, &e.action, sizeof m.action);
        if (has(e.flags, SCENE_EVENT_HAS_OBJECT_ID)) {
            m.object_id = e.object_id;
        }
        // Skipped for an empty list, where the pointers given to memcpy might be null.
        if (m.n_object_ids > 0) {
            std::memcpy(m.object_ids, e.object_ids, m.n_object_ids * sizeof(int32_t));
        }
        event_slots_.push_back(&m);
        events_.push_back(std::move(wrapper));
        return SCENE_STATUS_OK;
    }

    // The two vectors of owning pointers keep the messages alive; the slot vectors are the plain
    // pointer arrays that scene_ refers to.
    Scene__Scene scene_ = SCENE__SCENE__INIT;
    std::vector<ObjectMessagePtr> objects_;
    std::vector<Scene__Object *> object_slots_;
    std::vector<EventMessagePtr> events_;
    std::vector<Scene__Event *> event_slots_;
};

// Shifts make the byte order independent of the machine: 300 is written as 00 00 01 2C.
void write_be32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// One call into `buffer`, or into `frame` (resized to the frame) when that
// is given.
scene_status_t encode(scene_t *scene, uint8_t *buffer, std::vector<uint8_t> *frame,
                      const Switches &sw, uint32_t *total, const char *options)
{
    // Null arguments are reported ahead of bad options, and bad options ahead of anything wrong in
    // the scene.
    if (scene == nullptr || (buffer == nullptr && frame == nullptr)) {
        return SCENE_STATUS_NULL_ARGUMENT;
    }
    const ReferenceOptions parsed = reference_options(options);
    if (!parsed.valid) {
        return SCENE_STATUS_BAD_OPTIONS;
    }
    Message message;
    const scene_status_t status = message.build(scene, sw, parsed);
    if (status != SCENE_STATUS_OK) {
        return status;
    }
    const size_t packed = scene__scene__get_packed_size(&message.record());
    // Summed in 64 bits, so a large message cannot wrap before the two comparisons. The bound is
    // tested first and gives its own status when both are exceeded.
    const uint64_t length = uint64_t{4} + packed;
    if (length > scene_get_protobuf_size(scene)) {
        return SCENE_STATUS_BEYOND_BOUND;
    }
    if (length > kMaxFrame) {
        return SCENE_STATUS_BEYOND_LIMIT;
    }
    // Resized only after the last refusal, so a refused call leaves the vector as it was.
    if (frame != nullptr) {
        frame->resize(static_cast<size_t>(length));
        buffer = frame->data();
    }
    if (scene__scene__pack(&message.record(), buffer + 4) != packed) {
        std::abort(); // the message layer broke its own promise
    }
    *total = static_cast<uint32_t>(length);
    write_be32(buffer, *total);
    return SCENE_STATUS_OK;
}

// These refusals leave the caller's out_size as it was; the others, such as a short event list or
// missing ids, set it to 0.
constexpr bool keeps_out_size(scene_status_t status)
{
    return status == SCENE_STATUS_NULL_ARGUMENT || status == SCENE_STATUS_BAD_OPTIONS ||
           status == SCENE_STATUS_MISSING_BOX || status == SCENE_STATUS_MISSING_POLYGON;
}

} // namespace

scene_status_t reference_encode(scene_t *scene, uint8_t *buffer, const Switches &sw,
                                uint32_t *out_size, const char *options)
{
    uint32_t total = 0;
    const scene_status_t status = encode(scene, buffer, nullptr, sw, &total, options);
    if (out_size != nullptr && (status == SCENE_STATUS_OK || !keeps_out_size(status))) {
        *out_size = status == SCENE_STATUS_OK ? total : 0;
    }
    return status;
}

ReferenceFrame reference_frame(scene_t *scene, const Switches &sw, const char *options,
                               uint32_t out_size_before)
{
    ReferenceFrame r;
    uint32_t total = 0;
    // A null buffer is accepted here because a vector is given instead, so only a null scene
    // yields SCENE_STATUS_NULL_ARGUMENT.
    r.status = encode(scene, nullptr, &r.frame, sw, &total, options);
    if (r.status == SCENE_STATUS_OK) {
        r.out_size = total;
    } else {
        r.frame.clear();
        // There is no caller's variable to leave alone, so the value it would have held is passed
        // in and handed back.
        r.out_size = keeps_out_size(r.status) ? out_size_before : 0;
    }
    return r;
}

} // namespace scene_support
