// read-clipboard and write-clipboard over the clipboard hook. Files go as a text/uri-list of file:// URIs,
// tried before text when reading (a file manager offers the paths as text too, which would hide the files)
// and taken only when every URI names a local file; images as PNG (PNG, JPEG and GIF read, in that order);
// text as UTF-8 (what is not UTF-8 reading as U+FFFD), whose line ends read as LF (CR LF and a lone CR alike)
// and are written as LF.
#include "io/clipboard.h"

#include "io/natives/process.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/file.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/string.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/stack.h"
#include "runtime/values/arguments.h"

namespace zol {


namespace {

constexpr const char* TEXT = "text/plain;charset=utf-8";
constexpr const char* URI_LIST = "text/uri-list";
constexpr const char* PNG = "image/png";

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The local paths of a text/uri-list, false when a URI is not a local file:// one (or there is none).
bool uri_list_paths(const std::string& list, std::vector<std::string>* paths) {
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find('\n', at);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line.compare(0, 7, "file://") != 0) return false;
        size_t slash = line.find('/', 7);
        if (slash == std::string::npos) return false;
        std::string host = line.substr(7, slash - 7);
        if (!host.empty() && host != "localhost") return false;
        std::string path;
        for (size_t i = slash; i < line.size(); i++) {
            int hi, lo;
            if (line[i] == '%' && i + 2 < line.size() && (hi = hex_digit(line[i + 1])) >= 0 &&
                (lo = hex_digit(line[i + 2])) >= 0) {
                path += char(hi * 16 + lo);
                i += 2;
            } else {
                path += line[i];
            }
        }
        paths->push_back(path);
    }
    return !paths->empty();
}

std::string file_uri(const std::string& path) {
    static const char* digits = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            uri += char(c);
        } else {
            uri += '%';
            uri += digits[c >> 4];
            uri += digits[c & 15];
        }
    }
    return uri;
}

// The clipboard's contents as a value in out: 1, or 0 when none of the formats is there, -1 on failure.
int read_value(Cell* out) {
    std::vector<std::string> types{URI_LIST, TEXT, PNG, "image/jpeg", "image/gif"};
    MimeBytes got;
    int found = g_io.clipboard.read(types, &got);
    std::vector<std::string> paths;
    if (found > 0 && got.type == URI_LIST && !uri_list_paths(got.bytes, &paths)) {
        // Not every URI is a local file: the next format.
        types.erase(types.begin());
        found = g_io.clipboard.read(types, &got);
    }
    if (found <= 0) return found;
    if (got.type == URI_LIST) {
        block_make_at(out, int64_t(paths.size()));
        GcRoot name;
        for (const std::string& path : paths) {
            string_make(name.get(), uint32_t(path.size() + 1));
            file_append_local_name(name.get(), path.data(), path.size());
            cell_set_type(name.get(), TYPE_FILE);
            block_rs_append(out, name.get());
        }
    } else if (got.type == TEXT) {
        // Text from another program may not be UTF-8 throughout: what is not reads as U+FFFD.
        std::string text = io::normalize_line_ends(got.bytes);
        string_make(out, uint32_t(text.size()));
        string_append_utf8(out, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    } else {
        GcRoot bytes;
        binary_load_at(bytes.get(), reinterpret_cast<const uint8_t*>(got.bytes.data()), got.bytes.size());
        image_decode_binary(bytes.get(), out);
    }
    return 1;
}

void read_clipboard(const Cell*) {
    Cell* result = arg(0);
    if (!g_io.clipboard.read) {
        set_logic(result, false);
        return;
    }
    GcRoot value;
    int found = read_value(value.get());
    if (found < 0) {
        set_logic(result, false);
    } else if (found == 0) {
        set_none(result);
    } else {
        *result = *value.get();
    }
}

void write_clipboard(const Cell*) {
    Cell* data = arg(0);
    std::vector<MimeBytes> offers;
    if (cell_is(data, TYPE_STRING)) {
        offers.push_back({TEXT, string_to_output_bytes(data)});
    } else if (cell_is(data, TYPE_BLOCK)) {
        std::string list;
        uint32_t count = cell_series(data)->used();
        for (uint32_t i = series_index(data); i < count; i++) {
            const Cell* item = cell_series(data)->cells() + i;
            if (!cell_is(item, TYPE_FILE) && !cell_is(item, TYPE_STRING)) fire(ERR_SCRIPT_INVALID_ARG, item);
            list += file_uri(file_local_path(item, true));
            list += "\r\n";
        }
        offers.push_back({URI_LIST, list});
    } else if (cell_is(data, TYPE_IMAGE)) {
        if (image_pixel_count(data) > 0) {
            GcRoot encoded;
            image_encode(data, platform::ImageFormat::png, encoded.get());
            uint32_t length = 0;
            const uint8_t* bytes = binary_head(encoded.get(), &length);
            offers.push_back({PNG, std::string(reinterpret_cast<const char*>(bytes), length)});
        }
    } else if (!cell_is(data, TYPE_NONE)) {
        fire(ERR_SCRIPT_INVALID_ARG, data);
    }
    logic_set_result(g_io.clipboard.write && g_io.clipboard.write(offers));
}

const RoutineRow kRoutines[] = {
    {"read-clipboard", read_clipboard, 0},
    {"write-clipboard", write_clipboard, 1},
};

}  // namespace

const RoutineTable g_clipboard_routines = kRoutines;

}  // namespace zol
