// File and directory I/O: reading a file into a string!, binary! or block of lines, listing a directory,
// writing values to a file or to standard output, querying, deleting and renaming. file!'s actions reach
// these through the io services' files (runtime/values/services.h), which io_files_init fills in at start-up.
// Text is UTF-8 with LF line ends; reading skips a byte order mark and turns CR LF and a lone CR into LF.
#pragma once
#include <cstddef>
#include <string>

#include "runtime/cell.h"

namespace zol::io {

void io_files_init();

// The file's local path, for the system's calls. A path the system cannot take (too long, or a name in it too
// long) raises cannot-open naming the file before anything is done: answered as a missing file, exists?
// would say false and delete would report nothing deleted.
std::string local_path(const Cell* file);

// The bytes that writing a value puts out: a string!'s text as UTF-8, a binary!'s bytes, any other value
// molded; with lines a block gives each element and an LF, any other value itself and an LF. part (-1 for
// all) counts characters of a text, bytes of a binary, elements of a block written as lines. Allocates.
std::string value_to_write_bytes(const Cell* value, int64_t part, bool lines);

// The whole content of a file into a new binary! in out (rooted); cannot-open naming the file when it cannot
// be read.
void read_file_bytes(const Cell* file, Cell* out);

// The size of a file (0 for a pipe or a device), or -1 for a directory or a path that names nothing.
int64_t file_size_of(const Cell* file);

// The lines of a file from an offset to its end, into a new block in out (rooted): read/lines. The file is read
// piece bytes at a time, and only the lines are kept; tests give a small piece, so that lines, CR LF pairs and
// characters lie across the pieces' ends.
constexpr size_t READ_LINES_PIECE = size_t(1) << 20;
void read_file_lines(const Cell* file, int64_t offset, Cell* out, size_t piece = READ_LINES_PIECE);

// The text's lines appended as strings to the block in out (rooted), each without its LF; a last line without
// LF counts when it is not empty.
void text_lines_append(const Cell* text, Cell* out);

}  // namespace zol::io
