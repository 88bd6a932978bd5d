// file! values (%dir/name.txt): a string! payload holding a path in POSIX form, whose local form is the
// path itself. file! inherits url!'s actions, molds itself so that the text loads back, and hands its I/O
// actions (read, write, query, delete, rename) to the io layer's file services (runtime/values/services.h).
#pragma once
#include <string>

#include "runtime/cell.h"

namespace zol {

// A name the system gives may hold bytes that are not UTF-8. Each byte that UTF-8 refuses stands in the
// text as a code point of its own, U+DC00 plus the byte (U+DC80 to U+DCFF, which no UTF-8 text decodes
// to), and the local form gives that byte back: a listed name reaches the file it came from.
constexpr uint32_t FILE_RAW_BYTE_BASE = 0xDC00;
inline bool file_raw_byte_q(uint32_t cp) { return cp >= FILE_RAW_BYTE_BASE + 0x80 && cp <= FILE_RAW_BYTE_BASE + 0xFF; }

// The local form of a path (its text from the head, in UTF-8 but for the raw bytes above); with full, a
// relative path follows the current directory and a "/".
std::string file_local_path(const Cell* file, bool full = false);
// The local form of any string's text from its head.
std::string file_local_text(const Cell* text);
// Appends a name as the system gives it, its bytes that UTF-8 refuses as raw-byte code points.
void file_append_local_name(Cell* str, const char* bytes, size_t length);
// Whether a path names a directory by its form: it ends in "/", or is "." or "..", or ends in "/." or "/..".
bool file_dir_path_q(const Cell* file);

}  // namespace zol
