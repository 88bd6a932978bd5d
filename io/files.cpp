// File and directory I/O over the platform layer's descriptors and listings.
#include "io/files.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/file.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"
#include "runtime/values/mold.h"
#include "runtime/values/services.h"

namespace zol::io {

std::string local_path(const Cell* file) {
    std::string path = file_local_path(file);
    if (!platform::path_fits(path)) fire(ERR_ACCESS_CANNOT_OPEN, file);
    return path;
}

namespace {

// Closes a descriptor however the scope ends (an error raised while reading unwinds through here).
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) platform::file_close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now; false when the system reports that data may not have reached the file.
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return platform::file_close(fd);
    }

private:
    int fd_;
};

// A /part or /seek argument as a count: an integer, or a number truncated toward zero. A negative count, or
// one that is no number, raises out-of-range.
int64_t count_of(const Cell* value) {
    if (cell_is(value, TYPE_INTEGER)) {
        if (cell_int(value) < 0) fire(ERR_SCRIPT_OUT_OF_RANGE, value);
        return cell_int(value);
    }
    double d = cell_float(value);
    if (!(d >= 0 && d < 9007199254740992.0)) fire(ERR_SCRIPT_OUT_OF_RANGE, value);
    return int64_t(d);
}

// Moves a file just opened to an offset. Where the system cannot move it there (a pipe, a device that stays
// at its start), the bytes before it are read and dropped: none of them is held.
bool skip_to(int fd, int64_t offset) {
    if (offset == 0 || platform::file_seek(fd, offset)) return true;
    constexpr size_t PIECE = 65536;
    auto piece = std::make_unique_for_overwrite<uint8_t[]>(PIECE);
    while (offset > 0) {
        int64_t n = platform::file_read(fd, piece.get(), size_t(std::min<int64_t>(offset, PIECE)));
        if (n < 0) return false;
        if (n == 0) break;  // at the end already: nothing is left to read
        offset -= n;
    }
    return true;
}

// Bytes of a file from an offset, at most limit of them (-1 for all), into a new binary! in out (rooted).
// A file whose size the system reports is read with that size as the bound; one that reports none (a pipe,
// the files of /proc) is read to its end.
void read_bytes(const Cell* file, int64_t offset, int64_t limit, Cell* out) {
    Descriptor fd(platform::file_open(local_path(file), platform::OpenMode::read));
    if (fd.get() < 0) fire(ERR_ACCESS_CANNOT_OPEN, file);
    int64_t size = platform::file_size(fd.get());
    if (size < 0) fire(ERR_ACCESS_CANNOT_OPEN, file);
    if (size == 0) {
        std::vector<uint8_t> all;
        // Left unfilled: an empty script comes this way too, and zeroing the piece would cost more than
        // reading it.
        constexpr size_t PIECE = 65536;
        auto piece = std::make_unique_for_overwrite<uint8_t[]>(PIECE);
        // Only the bytes from the offset are kept: a far offset in an endless file costs no memory.
        if (!skip_to(fd.get(), offset)) fire(ERR_ACCESS_CANNOT_OPEN, file);
        uint64_t wanted = limit < 0 ? UINT64_MAX : uint64_t(limit);
        while (all.size() < wanted) {
            int64_t n = platform::file_read(fd.get(), piece.get(), PIECE);
            if (n < 0) fire(ERR_ACCESS_CANNOT_OPEN, file);
            if (n == 0) break;
            if (all.size() + uint64_t(n) > MAX_BUFFER_SIZE + PIECE) fire(ERR_INTERNAL_NO_MEMORY);
            all.insert(all.end(), piece.get(), piece.get() + n);
        }
        uint64_t n = std::min<uint64_t>(all.size(), wanted);
        if (n > MAX_BUFFER_SIZE) fire(ERR_INTERNAL_NO_MEMORY);
        binary_load_at(out, all.data(), size_t(n));
        return;
    }
    int64_t n = offset >= size ? 0 : size - offset;
    if (limit >= 0 && limit < n) n = limit;
    if (uint64_t(n) > MAX_BUFFER_SIZE) fire(ERR_INTERNAL_NO_MEMORY);
    if (n > 0 && !platform::file_seek(fd.get(), offset)) fire(ERR_ACCESS_CANNOT_OPEN, file);
    uint8_t* at = binary_make_at(out, uint32_t(n));
    // The file may have shrunk since its size was taken: what was read is what there is.
    int64_t got = n > 0 ? platform::file_read(fd.get(), at, size_t(n)) : 0;
    if (got < 0) fire(ERR_ACCESS_CANNOT_OPEN, file);
    binary_set_length(out, uint32_t(got));
}

// The bytes read, as UTF-8 text, into a string! in out (rooted), decoded in their own buffer: a file's text is
// held once. A sequence cut by the end of the file is invalid; one cut by a /part limit is left out.
void decode_text(const Cell* bytes, bool limited, Cell* out) {
    set_series(out, TYPE_STRING, unicode_load_utf8_in_place(series_node(bytes), !limited));
}

}  // namespace

// Each line is made from the bytes read, straight into a string of its size: no buffer holds a piece of the
// text, so reading costs the collector only the lines. A line ends at an LF, a CR LF or a lone CR, as reading
// the whole text turns both into LF; the bytes are taken up to the last LF read, so that a CR LF pair and a
// character always lie whole in them, and an invalid sequence names the bytes at it up to that LF.
void read_file_lines(const Cell* file, int64_t offset, Cell* out, size_t piece) {
    Descriptor fd(platform::file_open(local_path(file), platform::OpenMode::read));
    if (fd.get() < 0) fire(ERR_ACCESS_CANNOT_OPEN, file);
    if (!skip_to(fd.get(), offset)) fire(ERR_ACCESS_CANNOT_OPEN, file);
    block_make_at(out, 16);
    std::vector<uint8_t> pending;  // bytes read and not yet made into lines: a line's start at most
    GcRoot line;
    bool first = true, ended = false;
    while (!ended) {
        size_t had = pending.size();
        pending.resize(had + piece);
        int64_t n = platform::file_read(fd.get(), pending.data() + had, piece);
        if (n < 0) fire(ERR_ACCESS_CANNOT_OPEN, file);
        pending.resize(had + size_t(n));
        ended = n == 0;
        // Up to the last LF; at the end of the file, all that is left.
        size_t cut = pending.size();
        if (!ended) {
            auto last = std::find(pending.rbegin(), pending.rend() - ptrdiff_t(had), uint8_t('\n'));
            if (last == pending.rend() - ptrdiff_t(had)) continue;
            cut = size_t(pending.rend() - last);
        }
        const uint8_t* text = pending.data();
        size_t at = 0;
        // A byte order mark counts only at the start: a later line's first U+FEFF is a character.
        if (first && cut > 2 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) at = 3;
        if (cut > 0) first = false;
        // The next LF and CR at or after at (cut when there is none), each sought again once passed.
        auto next_of = [&](uint8_t byte) {
            auto* p = static_cast<const uint8_t*>(std::memchr(text + at, byte, cut - at));
            return p ? size_t(p - text) : cut;
        };
        size_t lf = next_of('\n'), cr = next_of('\r');
        while (at < cut) {
            if (lf < at) lf = next_of('\n');
            if (cr < at) cr = next_of('\r');
            size_t end = std::min(lf, cr);
            size_t next = end + (end == cr && end + 1 < cut && text[end + 1] == '\n' ? 2 : 1);
            if (end - at > MAX_BUFFER_SIZE) fire(ERR_INTERNAL_NO_MEMORY);
            // Up to 4 bytes past the line too: the bytes an invalid sequence at its end names.
            uint32_t available = uint32_t(std::min(cut - at, end - at + 4));
            set_series(line.get(), TYPE_STRING, unicode_load_utf8_line(text + at, uint32_t(end - at), available));
            block_rs_append(out, line.get());  // may collect: text is C++ memory
            at = next;
        }
        pending.erase(pending.begin(), pending.begin() + ptrdiff_t(cut));
    }
}

namespace {

// A directory's entries as file! values, sorted by name, a subdirectory's with "/" after it.
void dir_list(const Cell* dir, Cell* out) {
    std::string path = local_path(dir);
    if (!path.empty() && path.back() == '.') path += '/';
    std::vector<platform::DirEntry> entries;
    if (!platform::list_directory(path, &entries)) fire(ERR_ACCESS_CANNOT_OPEN, dir);
    std::sort(entries.begin(), entries.end(),
              [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
    block_make_at(out, int64_t(entries.size()));
    GcRoot name;
    for (const platform::DirEntry& e : entries) {
        string_make(name.get(), uint32_t(e.name.size() + 1));
        file_append_local_name(name.get(), e.name.data(), e.name.size());
        if (e.directory) string_append_ascii(name.get(), "/");
        cell_set_type(name.get(), TYPE_FILE);
        block_rs_append(out, name.get());
    }
}

const Cell* io_read(Cell* file, const IoArgs& args) {
    Cell* out = stack_push_cell();
    if (file_dir_path_q(file)) {
        dir_list(file, out);
        return out;
    }
    int64_t offset = args.seek ? count_of(args.seek) : 0;
    int64_t limit = args.part ? count_of(args.part) : -1;
    if (args.lines && !args.binary && limit < 0) {
        read_file_lines(file, offset, out);
        return out;
    }
    GcRoot bytes, text;
    read_bytes(file, offset, limit, bytes.get());
    if (args.binary) {
        *out = *bytes;
        return out;
    }
    decode_text(bytes.get(), limit >= 0, text.get());
    if (args.lines) {
        block_make_at(out, 16);
        text_lines_append(text.get(), out);
    } else {
        *out = *text;
    }
    return out;
}

const Cell* io_write(Cell* file, Cell* data, const IoArgs& args) {
    int64_t limit = args.part ? count_of(args.part) : -1;
    int64_t offset = args.seek ? count_of(args.seek) : -1;
    // The bytes are made first: a value that cannot be written leaves the file as it was.
    std::string bytes = value_to_write_bytes(data, limit, args.lines);
    if (!args.append && offset < 0) {
        // A whole new content: the old one stays until the new one is complete (a full disk loses nothing).
        switch (platform::file_replace(local_path(file), bytes.data(), bytes.size())) {
            case platform::ReplaceStatus::ok: return &g_unset_value;
            case platform::ReplaceStatus::cannot_open: fire(ERR_ACCESS_CANNOT_OPEN, file);
            case platform::ReplaceStatus::cannot_write: fire(ERR_ACCESS_CANNOT_WRITE, file);
        }
    }
    // Appending at the end the system finds at each write: another program's appends in between are kept,
    // and a file that may only grow takes them.
    Descriptor fd(platform::file_open(local_path(file),
                                      args.append ? platform::OpenMode::append : platform::OpenMode::write_keep));
    if (fd.get() < 0) fire(ERR_ACCESS_CANNOT_OPEN, file);
    // A write that cannot be whole leaves the file as it was: no part of a record lands in it.
    int64_t at = args.append ? -1 : std::max<int64_t>(offset, 0);
    if (!platform::file_write_at(fd.get(), at, bytes.data(), bytes.size()) || !fd.close()) {
        fire(ERR_ACCESS_CANNOT_WRITE, file);
    }
    return &g_unset_value;
}

// The modification time as a UTC date!, to the millisecond; none for a path that does not exist, or that
// ends in "/" and names no directory.
const Cell* io_query(Cell* file) {
    Cell* out = stack_push_cell();
    platform::PathInfo info;
    std::string path = local_path(file);
    if (!platform::path_info(path, &info)) return out;
    if (!path.empty() && path.back() == '/' && !info.directory) return out;
    int64_t seconds = info.modified_seconds;
    int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    int64_t in_day = seconds - days * 86400;
    int32_t year, month, day;
    date_from_days(int32_t(days + date_to_days(1970, 1, 1)), &year, &month, &day);
    if (year < -16384 || year > 16383) return out;
    double time = double(in_day) + double(info.modified_nanoseconds / 1000000) / 1000.0;
    date_make_at(out, year, month, day, time, 0, true);
    return out;
}

bool io_delete(const Cell* file) {
    std::string path = local_path(file);
    return file_dir_path_q(file) ? platform::remove_directory(path) : platform::remove_file(path);
}

bool io_rename(const Cell* from, const Cell* to) {
    std::string old_path = local_path(from), new_path = local_path(to);
    return platform::rename_no_replace(old_path, new_path);
}

void append_utf8(std::string& out, const Cell* text, int64_t limit) {
    uint32_t head = series_clamped_head(text);
    uint32_t n = string_length(text);
    if (limit >= 0 && limit < n) n = uint32_t(limit);
    uint8_t buf[4];
    for (uint32_t i = 0; i < n; i++) {
        int k = utf8_encode_char_output(string_char_at(text, head + i), buf);
        out.append(reinterpret_cast<char*>(buf), size_t(k));
    }
}

void append_value_bytes(std::string& out, const Cell* value, int64_t limit) {
    if (cell_is(value, TYPE_STRING)) {
        append_utf8(out, value, limit);
    } else if (cell_is(value, TYPE_BINARY)) {
        uint32_t length;
        const uint8_t* p = binary_head(value, &length);
        if (limit >= 0 && limit < length) length = uint32_t(limit);
        out.append(reinterpret_cast<const char*>(p), length);
    } else {
        GcRoot keep(*value), molded;
        string_make(molded.get(), 16);
        mold_value(keep.get(), molded.get(), MoldArgs{}, 0x7FFFFFFF);
        append_utf8(out, molded.get(), limit);
    }
}

}  // namespace

void text_lines_append(const Cell* text, Cell* out) {
    uint32_t node = series_node(text);
    uint32_t used = cell_series(text)->used();
    uint32_t start = 0;
    GcRoot line;
    // Each line end found as find finds a character (memchr in a text of bytes), not one character at a time.
    Cell newline;
    set_char(&newline, '\n');
    while (start < used) {
        uint32_t length;
        int64_t at = string_search_literal(text, start, used, &newline, true, &length);
        uint32_t end = at < 0 ? used : uint32_t(at);
        set_series(line.get(), TYPE_STRING, series_copy_range(node, start, end - start));
        block_rs_append(out, line.get());
        if (at < 0) break;
        start = end + 1;
    }
}

std::string value_to_write_bytes(const Cell* value, int64_t part, bool lines) {
    std::string out;
    if (!lines) {
        append_value_bytes(out, value, part);
        return out;
    }
    if (!cell_is(value, TYPE_BLOCK)) {
        append_value_bytes(out, value, -1);
        out += '\n';
        return out;
    }
    GcRoot block(*value);
    uint32_t head = series_clamped_head(block.get());
    uint32_t n = block_rs_length(block.get());
    if (part >= 0 && part < n) n = uint32_t(part);
    for (uint32_t i = 0; i < n && head + i < cell_series(block.get())->used(); i++) {
        Cell item = cell_series(block.get())->cells()[head + i];  // molding allocates: read through the node
        GcRoot keep(item);
        append_value_bytes(out, keep.get(), -1);
        out += '\n';
    }
    return out;
}

void read_file_bytes(const Cell* file, Cell* out) { read_bytes(file, 0, -1, out); }

// From the path's status, never by opening it: opening a pipe with no writer waits for one, and a file this
// process may not read still has a size.
int64_t file_size_of(const Cell* file) {
    platform::PathInfo info;
    if (file_dir_path_q(file) || !platform::path_info(local_path(file), &info) || info.directory) return -1;
    return info.size;
}

void io_files_init() { g_io.files = FileServices{io_read, io_write, io_query, io_delete, io_rename}; }

}  // namespace zol::io
