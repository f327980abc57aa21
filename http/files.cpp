#include "http/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <boost/beast/core/string.hpp>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "http/answers.hpp"
#include "http/file_ranges.hpp"
#include "http/mux.hpp"
#include "os/report.hpp"

namespace http {

namespace {

class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// An open file, or the errno of the open that failed.
struct Opened {
    FileHandle file;
    int error = 0;
};

Opened failed(int error) {
    Opened result;
    result.error = error;
    return result;
}

// O_NONBLOCK keeps a FIFO from holding the request; regular files ignore it.
constexpr int openFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Without openat2 (an old kernel, or a sandbox that hides it): every link is
// resolved by realpath, and the result must still lie below the root.
Opened openBelowByRealpath(int rootFd, const std::string& relative) {
    const std::string rootPath = "/proc/self/fd/" + std::to_string(rootFd);
    char rootReal[PATH_MAX];
    char real[PATH_MAX];
    if (::realpath(rootPath.c_str(), rootReal) == nullptr) return failed(errno);
    const std::string full = std::string(rootReal) + "/" + relative;
    if (::realpath(full.c_str(), real) == nullptr) return failed(errno);
    const std::string_view base(rootReal);
    const std::string_view found(real);
    const bool inside = found == base || (found.starts_with(base) && found.size() > base.size() &&
                                          (base == "/" || found[base.size()] == '/'));
    if (!inside) return failed(EXDEV);
    Opened result;
    result.file = FileHandle(::open(real, openFlags | O_NOFOLLOW));
    if (!result.file) result.error = errno;
    return result;
}

// The directory `root` names now, opened: kept open by each thread for the
// roots it serves and used while `root` still names the same, unchanged
// directory (device, inode and change time, which moves with every entry
// added, removed or renamed in it), so that a request asks one stat of the
// path instead of an open and a close. A directory renamed, replaced or
// changed is opened afresh. -1 with errno set when it cannot be opened.
int rootDirectory(const std::string& root) {
    struct Kept {
        std::string root;
        FileHandle dir;
        struct stat identity {};
    };
    thread_local std::array<Kept, 4> kept;
    thread_local std::size_t nextSlot = 0;
    struct stat now {};
    if (::stat(root.c_str(), &now) != 0) return -1;
    const auto same = [&](const struct stat& known) {
        return known.st_dev == now.st_dev && known.st_ino == now.st_ino &&
               known.st_ctim.tv_sec == now.st_ctim.tv_sec && known.st_ctim.tv_nsec == now.st_ctim.tv_nsec;
    };
    Kept* slot = nullptr;
    for (Kept& entry : kept) {
        if (entry.dir && entry.root == root) slot = &entry;
    }
    if (slot != nullptr && same(slot->identity)) return slot->dir.get();
    if (slot == nullptr) {
        slot = &kept[nextSlot];
        nextSlot = (nextSlot + 1) % kept.size();
    }
    FileHandle dir(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return -1;
    struct stat opened {};
    if (::fstat(dir.get(), &opened) != 0) return -1;
    slot->root = root;
    slot->dir = std::move(dir);
    slot->identity = opened;
    // Kept only when what was opened is what the path named at the stat
    // (not replaced meanwhile); otherwise the next request opens it again.
    if (!same(opened)) slot->identity = {};
    return slot->dir.get();
}

// Opens `name` (a cleaned path that begins with "/") below the directory
// `root`. The kernel resolves the path beneath the root: ".." cannot climb
// above it, and a symbolic link that leads out of it (or is absolute) fails
// with EXDEV instead of being followed.
Opened openBelow(const std::string& root, const std::string& name) {
    // A NUL byte would cut the name short and open another file.
    if (name.find('\0') != std::string::npos) return failed(ENOENT);
    const int dir = rootDirectory(root);
    if (dir < 0) return failed(errno);
    const std::string relative = name.size() > 1 ? name.substr(1) : ".";

    static std::atomic<bool> withoutOpenat2{false};
    if (!withoutOpenat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = openFlags;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        for (int attempt = 0; attempt < 8; ++attempt) {
            const long fd = ::syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how);
            if (fd >= 0) {
                Opened result;
                result.file = FileHandle(static_cast<int>(fd));
                return result;
            }
            // The kernel asks for a retry when a rename raced the lookup.
            if (errno != EAGAIN && errno != EINTR) break;
        }
        if (errno == ENOSYS) {
            withoutOpenat2.store(true, std::memory_order_relaxed);
        } else if (errno != EPERM) {
            // Some sandboxes refuse unknown calls with EPERM; the fallback
            // then tells a real permission failure from that.
            return failed(errno);
        }
    }
    return openBelowByRealpath(dir, relative);
}

// Where a handler's files come from: below a root that no path may leave,
// or the working directory's files as named.
struct FileSystem {
    std::string root;
    bool confined = true;

    Opened open(const std::string& name) const {
        if (confined) return openBelow(root, name);
        if (name.find('\0') != std::string::npos) return failed(ENOENT);
        Opened result;
        result.file = FileHandle(::open((root + name).c_str(), openFlags));
        if (!result.file) result.error = errno;
        return result;
    }
};

bool meansNotFound(int error) { return error == ENOENT || error == ENOTDIR || error == EXDEV; }

void removeHeader(Response& response, std::string_view name) {
    std::erase_if(response.headers, [&](const auto& header) { return boost::beast::iequals(header.first, name); });
}

// A plain text error answer; headers that describe the file do not belong
// to it.
void plainError(Response& response, unsigned status, std::string_view text) {
    removeHeader(response, "Last-Modified");
    removeHeader(response, "Content-Range");
    removeHeader(response, "Accept-Ranges");
    plainText(response, status, std::string(text) + "\n");
    response.setHeader("X-Content-Type-Options", "nosniff");
}

void fileError(Response& response, int error) {
    if (meansNotFound(error)) {
        plainError(response, 404, "404 page not found");
    } else if (error == EACCES || error == EPERM) {
        plainError(response, 403, "403 Forbidden");
    } else {
        plainError(response, 500, "500 Internal Server Error");
    }
}

void reportFailure(const std::string& text) { os::report("http: " + text); }

// ---- names and URLs -------------------------------------------------------

// The last element of a slash-separated path: "" gives ".", only slashes "/".
std::string baseName(std::string_view path) {
    if (path.empty()) return ".";
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (const auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
    return path.empty() ? "/" : std::string(path);
}

// The file name for a URL path: cleaned, no trailing slash but for the root.
std::string fileName(std::string_view urlPath) {
    std::string name = cleanPath(urlPath);
    if (name.size() > 1 && name.back() == '/') name.pop_back();
    return name;
}

// The path `name` with bytes other than letters, digits and
// "-_.~$&+,/:;=@" percent-encoded.
std::string escapeUrlPath(std::string_view name) { return escapePath(name, strictPathCharacters); }

// A relative URL for the path `name`: escaped, with "./" in front when a
// colon in the first element would otherwise read as a scheme.
std::string relativeUrl(std::string_view name) {
    std::string url = escapeUrlPath(name);
    const auto colon = url.find(':');
    if (colon != std::string::npos && url.find('/') > colon) url.insert(0, "./");
    return url;
}

// A 301 to a path relative to the request's own, so that it stays under
// whatever prefix the route removed.
void localRedirect(const Request& request, Response& response, std::string target) {
    if (!request.rawQuery.empty()) target += "?" + request.rawQuery;
    response.status = 301;
    response.setHeader("Location", std::move(target));
}

// ---- content type ---------------------------------------------------------

std::string_view typeByExtension(std::string_view fileName) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 34> types = {{
        {".avif", "image/avif"},
        {".bmp", "image/bmp"},
        {".css", "text/css; charset=utf-8"},
        {".csv", "text/csv; charset=utf-8"},
        {".gif", "image/gif"},
        {".htm", "text/html; charset=utf-8"},
        {".html", "text/html; charset=utf-8"},
        {".ico", "image/vnd.microsoft.icon"},
        {".jpeg", "image/jpeg"},
        {".jpg", "image/jpeg"},
        {".js", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".md", "text/markdown; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".mp3", "audio/mpeg"},
        {".mp4", "video/mp4"},
        {".otf", "font/otf"},
        {".pdf", "application/pdf"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".webm", "video/webm"},
        {".webmanifest", "application/manifest+json"},
        {".webp", "image/webp"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {".xml", "text/xml; charset=utf-8"},
        {".xsl", "text/xml; charset=utf-8"},
        {".zip", "application/zip"},
        {".gz", "application/gzip"},
    }};
    const auto slash = fileName.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    const auto dot = last.rfind('.');
    if (dot == std::string_view::npos) return {};
    const std::string_view extension = last.substr(dot);
    // The extension as written first, then in lower case.
    for (const auto& [known, type] : types) {
        if (known == extension) return type;
    }
    for (const auto& [known, type] : types) {
        if (boost::beast::iequals(known, extension)) return type;
    }
    return {};
}

// ---- reading --------------------------------------------------------------

// Appends `length` bytes of `fd` from `offset` to `out`; false when the
// read fails or the file ends early.
bool readAt(int fd, std::uint64_t offset, std::uint64_t length, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + length);
    std::uint64_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, out.data() + start + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) break;
        done += static_cast<std::uint64_t>(n);
    }
    out.resize(start + done);
    return done == length;
}

std::string multipartBoundary() {
    static constexpr char hex[] = "0123456789abcdef";
    std::random_device random;
    std::string boundary;
    for (int i = 0; i < 60; ++i) boundary.push_back(hex[random() & 15]);
    return boundary;
}

bool tooLarge(std::uint64_t bytes, const std::string& what) {
    if (bytes <= maxFileAnswerBytes) return false;
    reportFailure("answer of " + std::to_string(bytes) + " bytes for " + what + " refused: more than " +
                  std::to_string(maxFileAnswerBytes));
    return true;
}

// ---- answers ----------------------------------------------------------------

// The content of an open file that is not a directory: conditions, type,
// ranges. `name` gives the extension.
void serveContent(const Request& request, Response& response, const std::string& name, const struct stat& info,
                  int fd) {
    const std::time_t modified = info.st_mtim.tv_sec;
    if (modified != 0) response.setHeader("Last-Modified", httpDate(modified));
    std::string rangeHeader;
    if (answeredByConditions(request, response, modified, rangeHeader)) return;

    const std::uint64_t size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    std::string type(typeByExtension(name));
    if (type.empty()) {
        std::string head;
        if (!readAt(fd, 0, std::min<std::uint64_t>(size, 512), head)) {
            fileError(response, EIO);
            return;
        }
        type = sniffContentType(head);
    }
    response.setHeader("Content-Type", type);

    std::vector<ByteRange> ranges;
    switch (rangeHeader.empty() ? RangeParse::ok : parseRanges(rangeHeader, size, ranges)) {
        case RangeParse::ok: break;
        case RangeParse::noOverlap:
            // Clients that put a Range on every request still get an empty
            // file whole.
            if (size == 0) {
                ranges.clear();
                break;
            }
            plainError(response, 416, "invalid range: failed to overlap");
            response.setHeader("Content-Range", "bytes */" + std::to_string(size));
            return;
        case RangeParse::invalid: plainError(response, 416, "invalid range"); return;
    }
    std::uint64_t total = 0;
    for (const auto& range : ranges) total += range.length;
    // More bytes than the file holds: a careless or hostile client; the
    // whole file serves it better.
    if (total > size) ranges.clear();

    std::string body;
    if (ranges.empty()) {
        if (tooLarge(size, name) || !readAt(fd, 0, size, body)) {
            plainError(response, 500, "500 Internal Server Error");
            return;
        }
        response.status = 200;
    } else if (ranges.size() == 1) {
        const ByteRange& range = ranges.front();
        if (tooLarge(range.length, name) || !readAt(fd, range.start, range.length, body)) {
            plainError(response, 500, "500 Internal Server Error");
            return;
        }
        response.status = 206;
        response.setHeader("Content-Range", range.contentRange(size));
    } else {
        if (tooLarge(total, name)) {
            plainError(response, 500, "500 Internal Server Error");
            return;
        }
        const std::string boundary = multipartBoundary();
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            body += (i == 0 ? "--" : "\r\n--") + boundary + "\r\n";
            body += "Content-Range: " + ranges[i].contentRange(size) + "\r\n";
            body += "Content-Type: " + type + "\r\n\r\n";
            if (!readAt(fd, ranges[i].start, ranges[i].length, body)) {
                plainError(response, 500, "500 Internal Server Error");
                return;
            }
        }
        body += "\r\n--" + boundary + "--\r\n";
        response.status = 206;
        response.setHeader("Content-Type", "multipart/byteranges; boundary=" + boundary);
    }
    response.setHeader("Accept-Ranges", "bytes");
    response.body = std::move(body);
}

struct Entry {
    std::string name;
    bool directory = false;
};

bool readEntries(int fd, std::vector<Entry>& entries) {
    const int copy = ::dup(fd);
    if (copy < 0) return false;
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        ::close(copy);
        return false;
    }
    ::rewinddir(dir);
    bool ok = true;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            ok = errno == 0;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool directory = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            directory = ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISDIR(info.st_mode);
        }
        entries.push_back({std::string(name), directory});
    }
    ::closedir(dir);
    return ok;
}

void listDirectory(Response& response, int fd) {
    std::vector<Entry> entries;
    if (!readEntries(fd, entries)) {
        reportFailure("error reading directory: " + std::string(std::strerror(errno)));
        plainError(response, 500, "Error reading directory");
        return;
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    std::string html =
        "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
    for (const Entry& entry : entries) {
        const std::string name = entry.directory ? entry.name + "/" : entry.name;
        html += "<a href=\"" + relativeUrl(name) + "\">" + htmlEscape(name) + "</a>\n";
    }
    html += "</pre>\n";
    response.setHeader("Content-Type", "text/html; charset=utf-8");
    response.body = std::move(html);
}

// Serves `name` of `files`, already opened as `opened`. `urlPath` is the
// request path as the handler saw it (with "/" in front), which decides the
// redirects.
void serveFile(const Request& request, Response& response, const FileSystem& files, const std::string& name,
               const std::string& urlPath, bool redirect, Opened opened) {
    if (urlPath.ends_with("/index.html")) {
        localRedirect(request, response, "./");
        return;
    }
    if (!opened.file) {
        fileError(response, opened.error);
        return;
    }
    struct stat info {};
    if (::fstat(opened.file.get(), &info) != 0) {
        fileError(response, errno);
        return;
    }
    const bool trailingSlash = urlPath.ends_with('/');
    if (S_ISDIR(info.st_mode)) {
        if (!trailingSlash) {
            localRedirect(request, response, relativeUrl(baseName(urlPath)) + "/");
            return;
        }
    } else if (redirect && trailingSlash) {
        localRedirect(request, response, "../" + escapeUrlPath(baseName(urlPath)));
        return;
    }

    std::string servedName = name;
    if (S_ISDIR(info.st_mode)) {
        const std::string index = (name == "/" ? "" : name) + "/index.html";
        Opened indexFile = files.open(index);
        struct stat indexInfo {};
        if (indexFile.file && ::fstat(indexFile.file.get(), &indexInfo) == 0) {
            opened = std::move(indexFile);
            info = indexInfo;
            servedName = index;
        }
    }
    if (S_ISDIR(info.st_mode)) {
        const std::time_t modified = info.st_mtim.tv_sec;
        if (answeredNotModified(request, response, modified)) return;
        if (modified != 0) response.setHeader("Last-Modified", httpDate(modified));
        listDirectory(response, opened.file.get());
        return;
    }
    serveContent(request, response, baseName(servedName), info, opened.file.get());
}

// Removes `prefix` from the request path before `next` sees it; a path
// without it gets a plain 404.
Handler stripPrefix(std::string prefix, Handler next) {
    return [prefix = std::move(prefix), next = std::move(next)](const Request& request,
                                                                 Response& response) {
        if (!request.path.starts_with(prefix)) {
            plainNotFound(response);
            return;
        }
        Request inner = request;
        inner.path.erase(0, prefix.size());
        next(inner, response);
    };
}

}  // namespace

Handler handleFileServer(std::string root) {
    return [files = FileSystem{std::move(root), true}](const Request& request, Response& response) {
        const std::string urlPath = request.path.starts_with('/') ? request.path : "/" + request.path;
        const std::string name = fileName(urlPath);
        Opened opened = files.open(name);
        if (!opened.file && meansNotFound(opened.error)) {
            notFound(request, response);
            return;
        }
        serveFile(request, response, files, name, urlPath, true, std::move(opened));
    };
}

Route files(std::string pattern, std::string root) {
    std::string prefix = pattern;
    return {.pattern = std::move(pattern), .handler = stripPrefix(std::move(prefix), handleFileServer(std::move(root)))};
}

void serveSingleFile(const Request& request, Response& response, const std::string& path) {
    const auto slash = path.rfind('/');
    FileSystem files;
    files.confined = false;
    files.root = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = fileName("/" + (slash == std::string::npos ? path : path.substr(slash + 1)));
    const std::string urlPath = request.path.starts_with('/') ? request.path : "/" + request.path;
    serveFile(request, response, files, name, urlPath, false, files.open(name));
}

}  // namespace http
