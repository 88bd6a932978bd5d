// Zolbin, the binary value format: values saved and loaded as bytes, and the boot image that start-up loads.
// An image is an 8-byte header ("ZOLBIN", a version byte, a flags byte) and a body: an optional symbol table
// and the root values' records, in the standard encoding (32-bit words) or the compact one (bytes and
// variable-length integers), possibly bit-LZ compressed. The reader runs in boot mode (the boot image: "set"
// records, words bound to root values) or codec mode (every other load and every save).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/cell.h"

namespace zol {

// The reading mode: set by both writers and by every codec decode, cleared only by a boot load.
extern bool g_zolbin_codec;

// Bits of the header's flags byte.
constexpr uint8_t ZOLBIN_COMPACT = 1;
constexpr uint8_t ZOLBIN_COMPRESSED = 2;
constexpr uint8_t ZOLBIN_SYMBOLS = 4;
// The symbol table gives each name's hash (a u32 per symbol after the offsets): loading the program's own
// image enters its names without hashing them again; any other image has them checked.
constexpr uint8_t ZOLBIN_HASHES = 8;
// A boot image lists, after the symbol table's strings, the global words its records make, in the order
// they make them (a varint count, then their symbol indices): the loader enters them all at once.
constexpr uint8_t ZOLBIN_GLOBALS = 16;
// A boot image follows each native's or action's deferred spec mark with the shape of its arguments (a byte
// count, then the parameter count, the local slots, and each parameter's kind, symbol index and accepted
// types as eight bytes): its first call gathers its arguments without reading the spec.
constexpr uint8_t ZOLBIN_SHAPES = 32;
// A boot image made for the program that carries it lays out its symbol table and its global words as that
// program's loader will enter them. After the strings: the count of symbols the loader's table holds by then,
// its bucket count, the digest of its buckets as an 8-byte word, the count of aliases and a varint pair for each
// (a name's index, the id of the alias its new symbol takes), then a 32-bit word per name: a new name's bucket,
// or PLACE_HELD with the id of a symbol the table holds already. After the list of global words: the count of
// global words and of value slots the loader's global context holds by then, its table's bucket count and
// digest, then a 32-bit word per global word: a new word's bucket, or PLACE_HELD with its slot. The loader
// enters them from the plan when its tables are those the plan was made for, as usual otherwise.
constexpr uint8_t ZOLBIN_PLANNED = 64;

// Deepest nesting of containers the reader accepts, and the writer writes.
constexpr uint32_t ZOLBIN_MAX_DEPTH = 10000;

// --- encoders (codec mode)
// A new binary! holding the image of the value, in the standard or the compact encoding, made in out (which
// must be rooted). A routine!, triple!, handle!, port! or event! inside the value raises no-codec. Allocates.
void zolbin_encode(const Cell* value, Cell* out);
void zolbin_encode_compact(const Cell* value, Cell* out);

// --- decoder (codec mode)
// Appends the root values of the image to the block (rooted by the caller). A wrong magic or corrupt
// compressed data raise invalid-data with the payload (the value named in the error); a malformed record
// raises zb-invalid-record with its 1-based byte offset. What was appended before an error stays.
void zolbin_decode(const uint8_t* data, size_t length, const Cell* block, const Cell* payload);
// The codec's decode: a binary! (or a file! or url!, read as bytes) into its single root value, or a block!
// of all of them when there are several or none, in out (rooted). Allocates.
void zolbin_decode_value(const Cell* payload, Cell* out);

// --- the boot image (boot mode)
// Loads an image into the root block with the collector off: "set" records assign words, every other root
// value is appended. Unless keep_base, literal numbers start at the first value this image appended.
// Returns the root-block index of that first value. Malformed data ends the process (start-up cannot
// report errors yet); the caller checks the magic first. With lazy, the image must stay where it is for the
// life of the process: its functions' bodies are read from it when they are first needed.
uint32_t zolbin_load_boot(const uint8_t* image, size_t length, bool keep_base, bool lazy = false);
// The number of names in a compact image's symbol table, read from its header (0 for anything else): what
// start-up makes room for before it loads its image.
uint32_t zolbin_symbol_count(const uint8_t* image, size_t length);
// Whether the last boot image load entered its names and global words as the image laid them out
// (ZOLBIN_PLANNED).
bool zolbin_symbols_planned();
// For tests: boot loads enter their names as though their images had no plan.
extern bool g_zolbin_plans_off;
// What zolbin_load_boot does, into a given block and raising every fault as an error, every body read at
// once: for tests and fuzzing. Returns the block's index of the first value appended.
uint32_t zolbin_decode_boot(const uint8_t* data, size_t length, const Cell* block);
// Literal n of the boot image: the n-th root value it appended (valid until the root block grows).
const Cell* literal_cell(uint32_t n);
// The root-block index of literal 0.
uint32_t literal_base();

// Writes a boot image, in the compact encoding with a symbol table. Its records: first the root values, the
// ones given and then every value the image holds more than once (a series, object, function, routine or
// native met twice, and the owner of every context a word of it is bound to), each written in full at its
// first place and referred to by its root number everywhere else; then one "set" record per global word;
// after the records, the deferred area with the bodies of its functions. Words bound to the global context
// are written unbound; a function's body keeps its own words unbound, to be bound when it is read. Only
// values with a record can be written (a port or a handle raises no-codec), nor the global context's own
// object. Reproducible: the same values give the same bytes.
class BootImageWriter {
public:
    BootImageWriter();
    ~BootImageWriter();
    BootImageWriter(const BootImageWriter&) = delete;
    BootImageWriter& operator=(const BootImageWriter&) = delete;
    // A record that sets the global word of the symbol to the value when the image loads.
    void add_set(uint32_t symbol, const Cell* value);
    // A root value: the next literal.
    void add_root(const Cell* value);
    // The loading process will hold the first `symbols` symbols and `globals` global words (`global_slots`
    // value slots) of this one when it enters the image's names, in the same order (it starts as this one did):
    // the image then lays out where its new names and global words go.
    void plan_names(uint32_t symbols, uint32_t globals, uint32_t global_slots);
    // The image's bytes.
    std::vector<uint8_t> finish();

private:
    struct State;
    State* state_;
};

}  // namespace zol
