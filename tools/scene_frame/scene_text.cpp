// Readable text of a host scene: real values with their host integers.
#include "scene_frame.hpp"

namespace scene_frame {
namespace {

// Formats a host scene as indented text, one line per object, per field present and per event.
// `scene_to_text` walks the objects, then the events, and passes one `Text` to `object_text` and
// `event_text`, which append their lines to it until `take` hands over the result. Scaling and
// action names come from `real_value` and `action_name`, shared with the JSON output. Both tables
// below pair a flag bit with the word `flag_names` prints for it.
struct FlagName {
    uint64_t bit;
    const char *name;
};

// Table order is the order of the names in the output. A bit missing here is still reported, in
// hex under "other".
constexpr FlagName kObjectFlags[] = {
    {SCENE_OBJECT_HAS_BOX, "box"},
    {SCENE_OBJECT_HAS_POLYGON, "polygon"},
    {SCENE_OBJECT_HAS_VELOCITY, "velocity"},
    {SCENE_OBJECT_HAS_CONFIDENCE, "confidence"},
    {SCENE_OBJECT_HAS_VELOCITY3D, "velocity3d"},
    {SCENE_OBJECT_HAS_POSITION, "position"},
    {SCENE_OBJECT_HAS_LABEL, "label"},
    {SCENE_OBJECT_HAS_AREA, "area"},
    {SCENE_OBJECT_HAS_COVARIANCE, "covariance"},
};

constexpr FlagName kEventFlags[] = {
    {SCENE_EVENT_HAS_OBJECT_ID, "object_id"},
    {SCENE_EVENT_HAS_OBJECT_IDS, "object_ids"},
};

// Names the known bits and clears each from `rest`, so what remains is unknown. The box bit with a
// leftover of 0x600 gives "box other 0x600"; no bits at all gives "none".
template <size_t N> std::string flag_names(uint64_t flags, const FlagName (&names)[N])
{
    std::string out;
    uint64_t rest = flags;
    for (const FlagName &f : names) {
        if ((flags & f.bit) != 0) {
            out += out.empty() ? "" : " ";
            out += f.name;
            rest &= ~f.bit;
        }
    }
    if (rest != 0) {
        // Room enough for 64 bits: "0x", 16 digits and the terminator take 19 characters.
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(rest));
        out += out.empty() ? "" : " ";
        out += std::string("other ") + hex;
    }
    return out.empty() ? "none" : out;
}

class Text {
  public:
    // The fraction bits are fixed for the whole text, so one `Text` serves one scene.
    explicit Text(uint32_t frac_bits) : frac_bits_(frac_bits) {}

    // Shortest decimal that reads back as the same double.
    std::string real(int64_t v) const { return Json(real_value(v, frac_bits_)).dump(); }
    // "1.5 (384)"
    std::string fixed(int64_t v) const { return real(v) + " (" + std::to_string(v) + ")"; }

    void line(const std::string &s) { out_ += s + "\n"; }
    // Moves the text out, so it is the last call on the object.
    std::string take() { return std::move(out_); }

  private:
    uint32_t frac_bits_;
    std::string out_;
};

void object_text(Text &t, const scene_object_t &o)
{
    // Hides the object's flags word, so the tests below name only the bit.
    auto has = [&o](uint64_t bit) { return (o.flags & bit) != 0; };
    t.line("  object " + std::to_string(o.id) + " [" + flag_names(o.flags, kObjectFlags) + "]");
    // Shown only when flagged, whereas the JSON output always carries confidence.
    if (has(SCENE_OBJECT_HAS_CONFIDENCE)) {
        t.line("    confidence " + t.fixed(o.confidence));
    }
    if (has(SCENE_OBJECT_HAS_BOX)) {
        t.line("    box        x " + t.fixed(o.box_x) + ", y " + t.fixed(o.box_y) + ", width " +
               t.fixed(o.box_width) + ", height " + t.fixed(o.box_height));
    }
    if (has(SCENE_OBJECT_HAS_POLYGON)) {
        // A flagged polygon without data prints as "0 vertices" instead of being dropped;
        // covariance does the same with "0 elements".
        const uint32_t n = o.polygon != nullptr ? o.polygon_length : 0;
        std::string s = "    polygon    " + std::to_string(n) + " vertices";
        for (uint32_t i = 0; i < n; ++i) {
            // Real values only, without the host integers the other fixed-point fields show.
            s += " (" + t.real(o.polygon[i].x) + ", " + t.real(o.polygon[i].y) + ")";
        }
        t.line(s);
    }
    if (has(SCENE_OBJECT_HAS_VELOCITY)) {
        t.line("    velocity   x " + t.fixed(o.velocity_x) + ", y " + t.fixed(o.velocity_y));
    }
    if (has(SCENE_OBJECT_HAS_VELOCITY3D)) {
        t.line("    velocity3d x " + t.fixed(o.velocity3d_x) + ", y " + t.fixed(o.velocity3d_y) +
               ", z " + t.fixed(o.velocity3d_z));
    }
    if (has(SCENE_OBJECT_HAS_POSITION)) {
        t.line("    position   x " + t.fixed(o.position_x) + ", y " + t.fixed(o.position_y) +
               ", z " + t.fixed(o.position_z));
    }
    if (has(SCENE_OBJECT_HAS_LABEL)) {
        t.line("    label      " + std::to_string(o.label_id));
    }
    if (has(SCENE_OBJECT_HAS_AREA)) {
        t.line("    area       " + t.fixed(o.area));
    }
    if (has(SCENE_OBJECT_HAS_COVARIANCE)) {
        const uint32_t n = o.covariance != nullptr ? o.covariance_length : 0;
        std::string s = "    covariance " + std::to_string(n) + " elements";
        for (uint32_t i = 0; i < n; ++i) {
            s += " " + t.real(o.covariance[i]);
        }
        t.line(s);
    }
}

void event_text(Text &t, const scene_event_t &e)
{
    const char *name = action_name(e.action);
    // An unknown action falls back to its number, as in "event 7".
    std::string s = "  event " + (name != nullptr ? std::string(name) : std::to_string(e.action));
    if ((e.flags & SCENE_EVENT_HAS_OBJECT_ID) != 0) {
        s += ", object " + std::to_string(e.object_id);
    }
    // Decided by count and pointer, not by the ids flag, which shows only in the bracketed list at
    // the end.
    if (e.num_object_ids > 0 && e.object_ids != nullptr) {
        s += ", ids";
        for (int32_t i = 0; i < e.num_object_ids; ++i) {
            s += " " + std::to_string(e.object_ids[i]);
        }
    }
    t.line(s + " [" + flag_names(e.flags, kEventFlags) + "]");
}

} // namespace

// The scene's own flags and time are not printed, so a scene without objects and events gives an
// empty string.
std::string scene_to_text(const scene_t &scene)
{
    Text t(scene.frac_bits);
    for (const scene_object_t *o = scene.first_object; o != nullptr; o = o->next) {
        object_text(t, *o);
    }
    for (const scene_event_t *e = scene.first_event; e != nullptr; e = e->next) {
        event_text(t, *e);
    }
    return t.take();
}

} // namespace scene_frame
