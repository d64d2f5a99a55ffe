// scene-frame view: a stream as one self-contained HTML page that plays it.
//
// The page is the viewer (tools/view/, built into the tool) around the
// frames' host values. A frame is one flat JSON array of integers:
//
//   [n, file, index, offset, length, flags, time, real_time | null,
//    objects, object..., events, event...]
//   object: id, flags, confidence, then by flag: box x y width height;
//           polygon count and vertices (each as the step from the one
//           before, the first from 0 0); velocity x y; velocity3d x y z;
//           position x y z; label_id; area; covariance count and elements
//   event:  action, flags, object_id (by flag), num_object_ids, the number
//           of ids that follow, ids
//
// n counts the frames of all inputs together, index and offset are those
// within the input. An unsigned value beyond 2^53 (which a page's numbers
// cannot hold exactly) is written as a string of its digits.
#include "scene_frame.hpp"

#include <charconv>
#include <cstring>

namespace scene_frame {

// The page before and after the frames' data, made from tools/view/ at
// build time.
extern const char kViewPageHead[];
extern const size_t kViewPageHeadSize;
extern const char kViewPageTail[];
extern const size_t kViewPageTailSize;

namespace {

// What one page holds at most: beyond this a browser loads it slowly and
// playing stops being smooth.
constexpr uint64_t kMaxPageFrames = 50000;
constexpr size_t kMaxPageData = size_t{100} << 20;

constexpr bool has(uint64_t flags, uint64_t bit)
{
    return (flags & bit) != 0;
}

// The frames' data as it is written into the page.
class Data {
  public:
    std::string &text() { return s_; }
    void put(char c) { s_.push_back(c); }
    void put(const char *s) { s_.append(s); }
    void num(int64_t v) { digits(v); }
    void num(uint64_t v)
    {
        constexpr uint64_t kExact = (uint64_t{1} << 53) - 1;
        if (v > kExact) {
            s_.push_back('"');
            digits(v);
            s_.push_back('"');
        } else {
            digits(v);
        }
    }
    // ",v" for the members after a record's first.
    template <typename T> void next(T v)
    {
        s_.push_back(',');
        num(v);
    }
    // A JSON string that cannot end the page's script element.
    void string(const std::string &v)
    {
        s_.push_back('"');
        for (const char c : v) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                s_.push_back('\\');
                s_.push_back(c);
            } else if (u < 0x20 || c == '<' || c == '>' || c == '&') {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", u);
                s_.append(esc);
            } else {
                s_.push_back(c);
            }
        }
        s_.push_back('"');
    }

  private:
    template <typename T> void digits(T v)
    {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        s_.append(buf, r.ptr);
    }
    std::string s_;
};

void put_object(Data &d, const scene_object_t &o)
{
    d.next(uint64_t{o.id});
    d.next(o.flags);
    d.next(int64_t{o.confidence});
    if (has(o.flags, SCENE_OBJECT_HAS_BOX)) {
        for (const int16_t v : {o.box_x, o.box_y, o.box_width, o.box_height}) {
            d.next(int64_t{v});
        }
    }
    if (has(o.flags, SCENE_OBJECT_HAS_POLYGON)) {
        const uint32_t n = o.polygon != nullptr ? o.polygon_length : 0;
        d.next(uint64_t{n});
        int64_t x = 0;
        int64_t y = 0;
        for (uint32_t i = 0; i < n; ++i) {
            d.next(o.polygon[i].x - x);
            d.next(o.polygon[i].y - y);
            x = o.polygon[i].x;
            y = o.polygon[i].y;
        }
    }
    if (has(o.flags, SCENE_OBJECT_HAS_VELOCITY)) {
        d.next(int64_t{o.velocity_x});
        d.next(int64_t{o.velocity_y});
    }
    if (has(o.flags, SCENE_OBJECT_HAS_VELOCITY3D)) {
        for (const int32_t v : {o.velocity3d_x, o.velocity3d_y, o.velocity3d_z}) {
            d.next(int64_t{v});
        }
    }
    if (has(o.flags, SCENE_OBJECT_HAS_POSITION)) {
        for (const int32_t v : {o.position_x, o.position_y, o.position_z}) {
            d.next(int64_t{v});
        }
    }
    if (has(o.flags, SCENE_OBJECT_HAS_LABEL)) {
        d.next(uint64_t{o.label_id});
    }
    if (has(o.flags, SCENE_OBJECT_HAS_AREA)) {
        d.next(int64_t{o.area});
    }
    if (has(o.flags, SCENE_OBJECT_HAS_COVARIANCE)) {
        const uint32_t n = o.covariance != nullptr ? o.covariance_length : 0;
        d.next(uint64_t{n});
        for (uint32_t i = 0; i < n; ++i) {
            d.next(int64_t{o.covariance[i]});
        }
    }
}

void put_event(Data &d, const scene_event_t &e)
{
    d.next(int64_t{e.action});
    d.next(e.flags);
    if (has(e.flags, SCENE_EVENT_HAS_OBJECT_ID)) {
        d.next(int64_t{e.object_id});
    }
    d.next(int64_t{e.num_object_ids});
    const int32_t ids = e.num_object_ids > 0 && e.object_ids != nullptr ? e.num_object_ids : 0;
    d.next(int64_t{ids});
    for (int32_t i = 0; i < ids; ++i) {
        d.next(int64_t{e.object_ids[i]});
    }
}

// A varint of the message at `p`; false when it runs past `end` or is too long.
bool varint(const uint8_t *&p, const uint8_t *end, uint64_t &v)
{
    v = 0;
    for (unsigned shift = 0; shift < 64 && p < end; shift += 7) {
        const uint8_t b = *p++;
        v |= uint64_t{b & 0x7fU} << shift;
        if ((b & 0x80U) == 0) {
            return true;
        }
    }
    return false;
}

// Past the value of a field of wire type 1, 2 or 5 (fixed 8 bytes, a varint
// length and that many bytes, fixed 4 bytes); false for any other wire type
// or a value that runs past `end`.
bool skip_value(const uint8_t *&p, const uint8_t *end, uint64_t wire_type)
{
    uint64_t n = 0;
    switch (wire_type) {
    case 1:
        n = 8;
        break;
    case 2:
        if (!varint(p, end, n)) {
            return false;
        }
        break;
    case 5:
        n = 4;
        break;
    default:
        return false;
    }
    if (n > static_cast<uint64_t>(end - p)) {
        return false;
    }
    p += n;
    return true;
}

// The frame's real_time, which the host scene does not keep: the last
// top-level field 2 of the message, as its reader takes it.
bool real_time(const Frame &frame, uint64_t &out)
{
    constexpr uint64_t kRealTimeKey = (2 << 3) | 0; // field 2, varint
    const uint8_t *p = frame.bytes.data() + 4;
    const uint8_t *const end = frame.bytes.data() + frame.bytes.size();
    bool found = false;
    uint64_t key = 0;
    while (p < end && varint(p, end, key)) {
        if ((key & 7) != 0) {
            if (!skip_value(p, end, key & 7)) {
                return found;
            }
        } else {
            uint64_t v = 0;
            if (!varint(p, end, v)) {
                return found;
            }
            if (key == kRealTimeKey) {
                out = v;
                found = true;
            }
        }
    }
    return found;
}

// A scene's list of objects or events: their count, then each record.
template <typename Record>
void put_list(Data &d, const Record *first, void (*put)(Data &, const Record &))
{
    uint64_t n = 0;
    for (const Record *r = first; r != nullptr; r = r->next) {
        ++n;
    }
    d.next(n);
    for (const Record *r = first; r != nullptr; r = r->next) {
        put(d, *r);
    }
}

void put_frame(Data &d, uint64_t n, size_t file, const Frame &frame, const scene_t &scene)
{
    d.put(d.text().back() == '[' ? "[" : ",[");
    d.num(n);
    d.next(uint64_t{file});
    d.next(frame.index);
    d.next(frame.offset);
    d.next(uint64_t{frame.bytes.size()});
    d.next(scene.flags);
    d.next(scene.time);
    uint64_t rt = 0;
    if (real_time(frame, rt)) {
        d.next(rt);
    } else {
        d.put(",null");
    }
    put_list(d, scene.first_object, put_object);
    put_list(d, scene.first_event, put_event);
    d.put(']');
}

uint64_t range_end(const std::string &text, const std::string &whole)
{
    uint64_t v = 0;
    const char *end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, v);
    if (text.empty() || r.ec != std::errc() || r.ptr != end) {
        throw UsageError("--frames " + whole +
                         ": expected A..B, A.. or ..B with frame numbers A <= B");
    }
    return v;
}

} // namespace

void FrameRange::parse(const std::string &text)
{
    const size_t dots = text.find("..");
    if (dots == std::string::npos) {
        first = last = range_end(text, text);
        return;
    }
    const std::string a = text.substr(0, dots);
    const std::string b = text.substr(dots + 2);
    first = a.empty() ? 0 : range_end(a, text);
    last = b.empty() ? UINT64_MAX : range_end(b, text);
    if (first > last) {
        range_end("", text);
    }
}

int run_view(const ViewArgs &a)
{
    std::vector<std::unique_ptr<Input>> inputs;
    for (const std::string &path : a.inputs) {
        inputs.push_back(std::make_unique<Input>(path));
    }
    if (inputs.empty()) {
        inputs.push_back(std::make_unique<Input>("-"));
    }
    for (const auto &in : inputs) {
        if (!a.output.empty() && a.output != "-" && in->is_file(a.output)) {
            throw UsageError("output file '" + a.output + "' is the input " + in->name() +
                             "; write to another file");
        }
    }
    Output out(a.output, nullptr);
    if (out.is_terminal()) {
        throw UsageError("refusing to write the page to a terminal; redirect standard output or "
                         "use --output FILE.html");
    }

    Data d;
    d.put("{\"frac_bits\":");
    d.num(uint64_t{a.frac_bits});
    d.put(",\"every\":");
    d.num(a.every);
    d.put(",\"files\":[");
    for (size_t i = 0; i < inputs.size(); ++i) {
        d.put(i == 0 ? "" : ",");
        d.string(inputs[i]->name());
    }
    d.put("],\"frames\":[");

    Progress progress("view");
    uint64_t n = 0;
    uint64_t taken = 0;
    for (size_t file = 0; file < inputs.size() && n <= a.frames.last; ++file) {
        const std::string where = inputs.size() > 1 ? inputs[file]->name() + ": " : "";
        FrameReader reader(inputs[file]->get(), a.max_frame);
        Frame frame;
        while (n <= a.frames.last) {
            ScenePtr scene;
            try {
                if (!reader.next(frame)) {
                    break;
                }
                scene = decode_frame(frame, a.max_frame, a.frac_bits);
            } catch (const DataError &e) {
                throw DataError(where + e.what());
            }
            if (n >= a.frames.first && (n - a.frames.first) % a.every == 0) {
                if (++taken > kMaxPageFrames || d.text().size() > kMaxPageData) {
                    throw UsageError(
                        "the page would hold more than " + std::to_string(kMaxPageFrames) +
                        " frames or " + std::to_string(kMaxPageData >> 20) +
                        " MiB of frame data, more than a browser plays smoothly; take part of "
                        "the stream with --every N or --frames A..B");
                }
                put_frame(d, n, file, frame, *scene);
            }
            ++n;
            progress.update(n, 0, reader.bytes_read());
        }
    }
    d.put("]}");

    out.write(kViewPageHead, kViewPageHeadSize);
    out.write(d.text());
    out.write(kViewPageTail, kViewPageTailSize);
    out.commit();
    return 0;
}

} // namespace scene_frame
