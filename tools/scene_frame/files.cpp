// Inputs, outputs written through a temporary file, and the JSON scene stream.
#include "scene_frame.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace scene_frame {
namespace {

// Reads errno, so it must run before any cleanup call that could change it.
std::string error_text()
{
    return std::strerror(errno);
}

bool is_terminal(std::FILE *f)
{
    return isatty(fileno(f)) == 1;
}

} // namespace

// Standard input is borrowed, a named file is owned. A constructor that throws gets no destructor
// call, so the error path below closes the file itself.
Input::Input(const std::string &path)
{
    if (path.empty() || path == "-") {
        file_ = stdin;
        name_ = "standard input";
        if (is_terminal(stdin)) {
            throw UsageError("refusing to read from a terminal; give a file or redirect "
                             "standard input");
        }
        return;
    }
    name_ = "'" + path + "'";
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) {
        throw UsageError("cannot open " + name_ + ": " + error_text());
    }
    struct stat st {};
    // Opening a directory for reading can succeed and fail only at the first read, so it is
    // refused here. If fstat fails, st is still zeroed and the reason comes from errno.
    if (fstat(fileno(file_), &st) != 0 || S_ISDIR(st.st_mode)) {
        const std::string why = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : error_text();
        std::fclose(file_);
        file_ = nullptr;
        throw UsageError("cannot read " + name_ + ": " + why);
    }
}

Input::~Input()
{
    if (file_ != nullptr && file_ != stdin) {
        std::fclose(file_);
    }
}

// Compares device and inode rather than names, so links, other spellings and a redirected standard
// input are recognised. A path that does not exist gives false.
bool Input::is_file(const std::string &path) const
{
    struct stat mine {};
    struct stat other {};
    return fstat(fileno(file_), &mine) == 0 && stat(path.c_str(), &other) == 0 &&
           mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

namespace {

// Where `path` leads once every symbolic link in its last component is
// followed, also to a target that does not exist yet: the file that gets
// the frames, and the directory its temporary file goes to.
std::string follow_links(const std::string &path, const std::string &name)
{
    std::string at = path;
    std::vector<char> target(PATH_MAX);
    // The hop limit ends a cycle of links, which is then reported as ELOOP.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return at;
        }
        const ssize_t n = readlink(at.c_str(), target.data(), target.size());
        // readlink truncates without an error and adds no terminator, so a completely filled
        // buffer counts as too long.
        if (n < 0 || static_cast<size_t>(n) >= target.size()) {
            throw UsageError("cannot open " + name + ": " +
                             (n < 0 ? error_text() : std::strerror(ENAMETOOLONG)));
        }
        std::string next(target.data(), static_cast<size_t>(n));
        const size_t slash = at.rfind('/');
        // A relative target is relative to the link's own directory: the link out/a pointing to b
        // leads to out/b.
        if (next.front() != '/' && slash != std::string::npos) {
            next.insert(0, at, 0, slash + 1);
        }
        at = next;
    }
    throw UsageError("cannot open " + name + ": " + std::strerror(ELOOP));
}

// A descriptor that writes to an existing file that is not a regular one:
// a device or a FIFO opened for writing, a Unix stream socket connected to.
int open_in_place(const std::string &path, const struct stat &st)
{
    // Without O_CREAT or O_TRUNC nothing is created or emptied, and O_NOCTTY keeps a terminal
    // device from becoming the controlling terminal.
    if (!S_ISSOCK(st.st_mode)) {
        return open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, hence >=. The error goes through errno, as
    // from a system call, so the caller handles all failures alike.
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        // close() may overwrite errno, and the caller reports the reason for the failed connect.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

// For a regular file the data goes to a temporary file that replaces the target only in commit().
// The check against the input comes before anything is opened or created.
Output::Output(const std::string &path, const Input *input)
{
    if (path.empty() || path == "-") {
        file_ = stdout;
        name_ = "standard output";
        return;
    }
    name_ = "'" + path + "'";
    if (input != nullptr && input->is_file(path)) {
        throw UsageError("output file " + name_ + " is the input " + input->name() +
                         "; write to another file");
    }
    const std::string target = follow_links(path, name_);
    // The new file takes the mode of the one it replaces, else 0666 less the umask.
    mode_t mode = 0;
    struct stat st {};
    if (stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            throw UsageError("cannot write " + name_ + ": " + std::strerror(EISDIR));
        }
        if (!S_ISREG(st.st_mode)) {
            // A device, FIFO or socket is written where it is, as it is:
            // replacing it with a regular file would destroy it.
            const int fd = open_in_place(target, st);
            // A failed fdopen leaves the descriptor open, so it is closed by hand below. temp_
            // stays empty on this path, which tells commit() that there is nothing to rename.
            file_ = fd >= 0 ? fdopen(fd, "wb") : nullptr;
            if (file_ == nullptr) {
                const std::string why = error_text();
                if (fd >= 0) {
                    close(fd);
                }
                throw UsageError("cannot open " + name_ + ": " + why);
            }
            return;
        }
        mode = st.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is put back at once. A mask of 022 gives
        // mode 0644.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // The temporary file sits beside the target, because rename works only within one file system:
    // out/frames gives out/.frames.XXXXXX.
    std::string temp = dir + "." + base + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        throw UsageError("cannot open " + name_ + ": " + error_text());
    }
    temp_ = temp;
    path_ = target;
    // mkstemp creates the file with access for the owner only; fchmod sets the final mode,
    // unaffected by the umask.
    file_ = fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr;
    if (file_ == nullptr) {
        const std::string why = error_text();
        close(fd);
        unlink(temp_.c_str());
        temp_.clear();
        throw UsageError("cannot open " + name_ + ": " + why);
    }
}

// Without a completed commit() the temporary file is removed and the old target stays as it was.
Output::~Output()
{
    if (file_ != nullptr && file_ != stdout) {
        std::fclose(file_);
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
    }
}

bool Output::is_terminal() const
{
    return scene_frame::is_terminal(file_);
}

void Output::fail() const
{
    throw DataError("cannot write " + name_ + ": " + error_text());
}

// Success may only mean that the data is buffered; a late error shows up in commit().
void Output::write(const void *data, size_t size)
{
    if (std::fwrite(data, 1, size, file_) != size) {
        fail();
    }
}

// Needed after the last write. It gives up file_, so nothing can be written afterwards except to
// standard output.
void Output::commit()
{
    if (std::fflush(file_) != 0 || std::ferror(file_)) {
        fail();
    }
    if (file_ == stdout) {
        return;
    }
    std::FILE *f = file_;
    // Cleared before closing, so that the destructor cannot close the stream a second time.
    file_ = nullptr;
    if (temp_.empty()) {
        // Written in place: closing reports what the last write left.
        if (std::fclose(f) != 0) {
            fail();
        }
        return;
    }
    // The order matters: the data is synced and the file closed before the rename puts it under
    // the final name. On failure temp_ is still set, so the destructor removes the temporary file.
    if (fsync(fileno(f)) != 0 || std::fclose(f) != 0 ||
        std::rename(temp_.c_str(), path_.c_str()) != 0) {
        fail();
    }
    temp_.clear();
}

void flush_stdout()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        throw DataError("cannot write standard output: " + error_text());
    }
}

// Keeps the whole input in memory, since position() counts lines from its beginning.
SceneStream::SceneStream(std::FILE *in)
{
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
        text_.append(chunk, n);
    }
    if (std::ferror(in)) {
        throw DataError(std::string("read error: ") + error_text());
    }
    in_.str(text_);
}

std::string SceneStream::position(size_t offset) const
{
    offset = std::min(offset, text_.size());
    size_t line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < offset; ++i) {
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(offset - line_start + 1);
}

std::string SceneStream::where() const
{
    return "scene " + std::to_string(index_) + " (" + position(start_) + ")";
}

// Reads one scene per call and returns false at the end; input with no scene at all is an error.
// any_ keeps the first call from advancing index_.
bool SceneStream::next(Json &doc)
{
    if (any_) {
        ++index_;
    }
    // Skipping white space first lets trailing blanks count as the end and makes start_ point at
    // the scene's first character.
    in_ >> std::ws;
    if (in_.peek() == std::char_traits<char>::eof()) {
        if (!any_) {
            throw DataError("no scene in the input");
        }
        return false;
    }
    any_ = true;
    start_ = static_cast<size_t>(in_.tellg());
    try {
        in_ >> doc;
    } catch (const Json::parse_error &e) {
        // The parser counts from the start of this scene; report the place
        // in the input and keep only the parser's explanation.
        std::string what = e.what();
        const size_t column = what.find("column ");
        const size_t colon = what.find(": ", column == std::string::npos ? 0 : column);
        if (colon != std::string::npos) {
            what = what.substr(colon + 2);
        }
        // The parser's byte count starts at 1: byte 5 of a scene starting at offset 100 is offset
        // 104. Zero falls back to the start of the scene.
        const size_t at = start_ + (e.byte > 0 ? e.byte - 1 : 0);
        throw DataError("scene " + std::to_string(index_) + ": invalid JSON at " + position(at) +
                        ": " + what);
    } catch (const Json::exception &e) {
        throw DataError("scene " + std::to_string(index_) + ": invalid JSON at " +
                        position(start_) + ": " + e.what());
    }
    return true;
}

} // namespace scene_frame
