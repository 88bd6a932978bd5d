// The boot image: the stage-0 program writes the same bytes from the same scripts; start-up from the image and
// start-up from the scripts' sources leave the same global words; loading an image appends its root values
// to the root block and numbers them as literals; a bad image ends the process with a message.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdlib.h>
#include <sys/wait.h>
#include <vector>

#include "boot/boot_image.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/values/hashtable.h"
#include "runtime/memory.h"
#include "runtime/values/mold.h"
#include "runtime/values/services.h"
#include "tests/zolbin/support.h"

namespace zol::test {
namespace {

// The value's datatype and mold, or the datatype alone when it cannot be molded.
std::string describe(const Cell& value) {
    std::string text = type_name(cell_type(&value));
    GcRoot keep(value);
    stack_reset();
    Cell error;
    std::string molded;
    if (catch_error([&] { molded = mold_text(keep.get(), true); }, &error) == ERR_COUNT) text += " " + molded;
    stack_reset();
    return text;
}

// Every word of a context that has a value, under its name with the prefix. The system object is listed
// field by field, without `words`: that is the global context itself, listed already, whose words stand in
// the order they were first made, which differs between the two ways of starting.
void describe_context(uint32_t context, const std::string& prefix, std::map<std::string, std::string>* lines) {
    for (uint32_t i = 0; i < context_word_count(context); i++) {
        Cell word = *context_word_at(context, i);
        Cell value = *context_values_at(context, word_index(&word));
        if (cell_is(&value, TYPE_UNSET)) continue;
        std::string name = prefix + symbol_c_string(word_symbol(&word));
        if (name == "system/words") continue;
        if (name == "system" && cell_is(&value, TYPE_OBJECT)) {
            describe_context(value.w1, "system/", lines);
        } else {
            (*lines)[name] = describe(value);
        }
    }
}

// Every global word that has a value, with its value's datatype and mold, one line each, in name order.
std::string global_words() {
    std::map<std::string, std::string> lines;
    describe_context(g_global_context, "", &lines);
    std::string out;
    for (auto& [name, text] : lines) out += name + ": " + text + "\n";
    return out;
}

// Runs this test program with a test filter and environment settings; returns the exit status.
int run_self(const std::string& filter, const std::string& environment) {
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string command = environment + " '" + self + "' --gtest_filter=" + filter + " >/dev/null 2>&1";
    return std::system(command.c_str());
}

// Run by BothWaysLeaveTheSameGlobalWords in a process of its own: writes the global words where
// ZOL_DUMP_GLOBALS says (alone, it only checks that there are some).
TEST(BootModes, DumpGlobalWords) {
    std::string words = global_words();
    EXPECT_GT(std::count(words.begin(), words.end(), '\n'), 200);
    if (const char* path = std::getenv("ZOL_DUMP_GLOBALS")) std::ofstream(path, std::ios::binary) << words;
}

TEST(BootModes, BothWaysLeaveTheSameGlobalWords) {
    std::filesystem::path dump = unique_temporary_path("zol-globals");
    int status = run_self("BootModes.DumpGlobalWords",
                          "ZOL_BOOT_SOURCES='" + std::string(ZOL_SOURCE_DIR) + "' ZOL_DUMP_GLOBALS='" + dump.string() + "'");
    ASSERT_EQ(status, 0);
    std::string from_sources = read_whole(dump);
    std::filesystem::remove(dump);
    ASSERT_FALSE(from_sources.empty());
    EXPECT_EQ(global_words(), from_sources);
}

// The built-in scripts run with every block decoded on its first run: a call site met before the typesets its
// native's spec names exist must not be refused when the block is decoded.
TEST(BootModes, DecodingEveryBlockOnItsFirstRunLeavesTheSameGlobalWords) {
    std::filesystem::path dump = unique_temporary_path("zol-globals");
    int status = run_self("BootModes.DumpGlobalWords", "ZOL_CODE=always ZOL_DUMP_GLOBALS='" + dump.string() + "'");
    ASSERT_EQ(status, 0);
    std::string decoded = read_whole(dump);
    std::filesystem::remove(dump);
    EXPECT_EQ(global_words(), decoded);
}

TEST(BootImage, StageZeroWritesTheSameBytesFromTheSameScripts) {
    std::filesystem::path out = unique_temporary_path("zol-image");
    std::string command = "'" + std::string(ZOL_STAGE0) + "' '" + out.string() + "' '" + ZOL_SOURCE_DIR + "'";
    for (size_t i = 0; i < g_boot_script_count; i++) command += std::string(" ") + g_boot_scripts[i];
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::string text = read_whole(out);
    std::filesystem::remove(out);
    Bytes image(text.begin(), text.end());
    ASSERT_EQ(image.size(), g_boot_image_size);
    auto differ = std::mismatch(image.begin(), image.end(), g_boot_image);
    EXPECT_EQ(differ.first, image.end()) << "first difference at byte " << (differ.first - image.begin());
}

TEST(BootImage, TheImageIsCompactWithASymbolTable) {
    ASSERT_GT(g_boot_image_size, 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g_boot_image), 6), "ZOLBIN");
    EXPECT_EQ(g_boot_image[6], 1);
    // The symbol table gives each name's hash too, and the global words its records make follow it: start-up
    // enters the names without hashing them, and the global words all at once. A native's deferred spec is
    // followed by the shape of its arguments. The symbol table is laid out as start-up enters it.
    EXPECT_EQ(g_boot_image[7],
              ZOLBIN_COMPACT | ZOLBIN_SYMBOLS | ZOLBIN_HASHES | ZOLBIN_GLOBALS | ZOLBIN_SHAPES | ZOLBIN_PLANNED);
}

// The stage-0 program starts as every process does, so the plan it lays out for the image's names and global
// words holds in the program (and in this test program, which starts the same way): start-up enters them
// without probing.
TEST(BootImage, StartUpEntersTheImagesNamesAsTheImageLaysThemOut) {
    EXPECT_TRUE(zolbin_symbols_planned());
}

// Every symbol (its name and alias, by id), the symbol table's buckets, the global context's words in their
// order with their slots, and the global words' values: what the two ways of entering the image's names and
// global words must leave alike.
std::string symbol_table_dump() {
    std::string out = "buckets " + std::to_string(hashtable_bucket_count(g_symbols.w3)) + " digest " +
                      std::to_string(hashtable_fingerprint(g_symbols.w3)) + "\n";
    for (uint32_t id = 1; id <= symbol_count(); id++) {
        out += std::to_string(id) + " " + symbol_c_string(id) + " " + std::to_string(symbol_alias(id)) + "\n";
    }
    for (uint32_t i = 0; i < context_word_count(g_global_context); i++) {
        const Cell* word = context_word_at(g_global_context, i);
        int32_t found = context_find_word(g_global_context, word_symbol(word), true);
        out += "global " + std::to_string(word_symbol(word)) + " slot " + std::to_string(word_index(word)) +
               " found at " + std::to_string(found) + "\n";
    }
    // The globals but the program's path as it was started (relative or not), which a process of its own
    // started by path differs in.
    std::string words = global_words();
    size_t boot = words.find("\n    boot: ");
    if (boot != std::string::npos) words.erase(boot, words.find('\n', boot + 1) - boot);
    return out + words;
}

// Run by APlannedAndAnUnplannedLoadLeaveTheSameSymbols in a process of its own: writes the dump where
// ZOL_DUMP_SYMBOLS says, with whether the load followed the plan.
TEST(BootModes, DumpSymbolTable) {
    std::string dump = symbol_table_dump();
    EXPECT_GT(symbol_count(), 1000u);
    if (const char* path = std::getenv("ZOL_DUMP_SYMBOLS")) {
        std::ofstream(path, std::ios::binary) << (zolbin_symbols_planned() ? "planned\n" : "probed\n") << dump;
    }
}

TEST(BootModes, APlannedAndAnUnplannedLoadLeaveTheSameSymbols) {
    std::filesystem::path dump = unique_temporary_path("zol-symbols");
    int status = run_self("BootModes.DumpSymbolTable", "ZOL_TEST_UNPLANNED=1 ZOL_DUMP_SYMBOLS='" + dump.string() + "'");
    ASSERT_EQ(status, 0);
    std::string probed = read_whole(dump);
    std::filesystem::remove(dump);
    ASSERT_EQ(probed.rfind("probed\n", 0), 0u) << "the other process entered the names one by one";
    ASSERT_TRUE(zolbin_symbols_planned());
    EXPECT_EQ("probed\n" + symbol_table_dump(), probed);
}

// A plan that does not hold for the table leaves it as it was: a place past a bucket it took gives that bucket
// back (the digest tells), and a digest, a count or a bucket count not the table's refuses the plan whole.
TEST(BootImage, APlanThatDoesNotHoldLeavesTheSymbolTableAsItWas) {
    uint32_t table = g_symbols.w3, count = symbol_count();
    symbol_reserve(2);
    uint64_t digest = hashtable_fingerprint(table);
    // A table is at most 77% full, so some of the first 64 buckets are free.
    for (uint32_t bucket = 0; bucket < 64; bucket++) {
        // The first place is a free bucket or not; the second names a symbol the table does not hold.
        uint8_t places[8];
        uint32_t words[2] = {bucket, PLACE_HELD | (count + 5)}, ids[2];
        std::memcpy(places, words, 8);
        KeptName* staged = symbol_kept_staging(2);
        staged[0] = KeptName(reinterpret_cast<const uint8_t*>("bt-planned"), 10);
        EXPECT_FALSE(hashtable_put_symbols_planned(table, 2, places, ids)) << bucket;
        EXPECT_EQ(hashtable_fingerprint(table), digest) << bucket;
        EXPECT_EQ(symbol_count(), count);
    }
    uint32_t buckets = hashtable_bucket_count(table);
    const uint8_t none[4] = {};
    uint32_t ids[1];
    struct Row {
        const char* what;
        uint32_t start, buckets;
        uint64_t digest;
    };
    const Row rows[] = {
        {"another symbol count", count + 1, buckets, digest},
        {"another bucket count", count, buckets * 2, digest},
        {"another digest", count, buckets, digest + 1},
    };
    for (const Row& row : rows) {
        EXPECT_FALSE(symbol_make_planned(row.start, row.buckets, row.digest, 1, none, nullptr, 0, ids)) << row.what;
        EXPECT_EQ(symbol_count(), count) << row.what;
        EXPECT_EQ(hashtable_fingerprint(table), digest) << row.what;
    }
}

// Start-up makes room for the image's names from its header before it loads it: the count its symbol
// table holds, or 0 for what is not a compact image with one.
TEST(BootImage, StartUpReadsTheImagesNameCountFromItsHeader) {
    uint32_t count = zolbin_symbol_count(g_boot_image, g_boot_image_size);
    EXPECT_GT(count, 1000u);
    EXPECT_EQ(g_names_expected, count);
    Bytes image(g_boot_image, g_boot_image + 32);
    EXPECT_EQ(zolbin_symbol_count(image.data(), image.size()), count) << "the header alone says it";
    struct Row {
        const char* what;
        size_t keep;
        int byte;
        int value;
    };
    const Row rows[] = {
        {"a wrong magic", 32, 0, 'X'},
        {"a standard image", 32, 7, ZOLBIN_SYMBOLS},
        {"a compressed one", 32, 7, ZOLBIN_COMPACT | ZOLBIN_SYMBOLS | ZOLBIN_COMPRESSED},
        {"no symbol table", 32, 7, ZOLBIN_COMPACT},
        {"a header cut short", 9, 8, 0x80},
    };
    for (const Row& row : rows) {
        Bytes bad(image.begin(), image.begin() + row.keep);
        bad[row.byte] = uint8_t(row.value);
        EXPECT_EQ(zolbin_symbol_count(bad.data(), bad.size()), 0u) << row.what;
    }
}

using BootLoad = ZolbinTest;

// The four varints after an image's first eight bytes, read from *at on; *at is left after them.
void read_header(const Bytes& image, size_t* at, uint32_t header[4]) {
    for (int n = 0; n < 4; n++) {
        header[n] = 0;
        for (uint32_t shift = 0;; shift += 7) {
            uint8_t b = image[(*at)++];
            header[n] |= uint32_t(b & 0x7F) << shift;
            if (!(b & 0x80)) break;
        }
    }
}

// A boot image of the given root values and "set" records, written by the boot writer.
Bytes boot_image(const std::vector<std::pair<const char*, Cell>>& sets, const std::vector<Cell>& roots) {
    BootImageWriter writer;
    for (auto& [name, value] : sets) writer.add_set(symbol_make(name), &value);
    for (const Cell& root : roots) writer.add_root(&root);
    return writer.finish();
}

// The argument cache of a native or action whose spec waits in the program's image is made from the shape
// the image keeps beside the spec: the same cache as its spec, read, gives, for every one of them.
TEST_F(BootLoad, ANativesShapeInTheImageGivesTheCacheItsSpecGives) {
    uint32_t shaped = 0;
    for (TypeId type : {TYPE_NATIVE, TYPE_ACTION}) {
        for (uint32_t index = 1; index < 256; index++) {
            const Cell* known = native_entry_known(type, index);
            if (!known) continue;
            GcRoot fn(*known);
            const Cell* args = function_info(fn.get(), FN_INFO_ARGS);
            if (!(args->header & FN_SPEC_DEFERRED) || !cell_is(args, TYPE_NONE)) continue;
            GcRoot from_shape;
            uint32_t node = g_io.read_deferred_shape(fn.get());
            if (!node) continue;
            set_series(from_shape.get(), TYPE_BINARY, node);
            shaped++;
            GcRoot spec;
            set_series(spec.get(), TYPE_BLOCK, function_spec_node(fn.get()));
            EXPECT_GT(cell_series(spec.get())->used(), 0u) << "the spec is read whole all the same";
            uint32_t locals = 0;
            std::vector<ArgShape> params = arg_shape_of_spec(spec.get(), &locals);
            GcRoot from_spec;
            set_series(from_spec.get(), TYPE_BINARY, arg_cache_from_shape(params.data(), uint32_t(params.size()), locals));
            Series* a = cell_series(from_shape.get());
            Series* b = cell_series(from_spec.get());
            ASSERT_EQ(a->tail - a->head, b->tail - b->head) << type_name(type) << " " << index;
            EXPECT_EQ(std::memcmp(a->head_ptr(), b->head_ptr(), a->tail - a->head), 0) << type_name(type) << " " << index;
        }
    }
    EXPECT_GT(shaped, 100u) << "most natives and actions wait in the image with a shape";
}

// A native first called through its shape keeps its spec waiting, and reads it whole when reflected.
TEST_F(BootLoad, ANativeCalledBeforeItsSpecIsReadStillGivesItsSpec) {
    const Cell* known = native_entry_known(TYPE_NATIVE, NAT_UNLESS);
    ASSERT_TRUE(known);
    if (!(function_info(known, FN_INFO_ARGS)->header & FN_SPEC_DEFERRED)) GTEST_SKIP() << "read already";
    EXPECT_EQ(mold(eval("unless false [1 + 1]")), "2");
    EXPECT_TRUE(cell_is(function_info(known, FN_INFO_ARGS), TYPE_BINARY)) << "the cache is kept";
    EXPECT_TRUE(function_info(known, FN_INFO_ARGS)->header & FN_SPEC_DEFERRED) << "and the spec still waits";
    gc_collect();
    EXPECT_EQ(mold(eval("unless false [2 + 2]")), "4") << "the cache outlives a collection";
    uint32_t cache = function_info(known, FN_INFO_ARGS)->w2;
    std::string spec = mold(eval("spec-of :unless"));
    EXPECT_NE(spec.find("cond"), std::string::npos) << spec;
    // A call under way may be reading the cache while the spec is read (an argument's code reflecting it):
    // the spec read keeps it.
    const Cell* args = function_info(known, FN_INFO_ARGS);
    EXPECT_TRUE(cell_is(args, TYPE_BINARY) && args->w2 == cache) << "the cache outlives the spec's read";
    EXPECT_FALSE(args->header & FN_SPEC_DEFERRED);
    Cell after = eval("unless true [3]");
    EXPECT_TRUE(cell_is(&after, TYPE_NONE)) << "and is called after it as before";
}

// A call holds the cache its native's shape gave while its arguments are evaluated, and their code may read
// that native's spec: the cache stays with the spec read. (It was dropped, so a collection freed it under the
// running call, whose refinements and types were then read from freed memory: round/to stopped on 'round has
// no refinement called to', and a script's end under ZOL_HEADLESS with collector stress on 'set does not
// allow error!'.)
TEST_F(BootLoad, ANativesCacheStaysWhenItsArgumentsReadItsSpec) {
    struct Row {
        TypeId type;
        uint32_t index;
        const char* call;
        const char* result;
    };
    const Row rows[] = {
        {TYPE_ACTION, ACT_ROUND, "round/to (length? spec-of :round) 5", "20"},
        {TYPE_NATIVE, NAT_TO_HEX, "to-hex/size (length? spec-of :to-hex) 4", "#0006"},
    };
    for (const Row& row : rows) {
        const Cell* known = native_entry_known(row.type, row.index);
        ASSERT_TRUE(known) << row.call;
        GcRoot fn(*known);
        if (!(function_info(fn.get(), FN_INFO_ARGS)->header & FN_SPEC_DEFERRED)) {
            ADD_FAILURE() << row.call << ": its spec was read already, so this call would not test the cache";
            continue;
        }
        gc_set_stress(true);
        Cell result = eval(row.call);
        gc_set_stress(false);
        EXPECT_EQ(mold(result), row.result) << row.call;
        const Cell* args = function_info(fn.get(), FN_INFO_ARGS);
        EXPECT_TRUE(cell_is(args, TYPE_BINARY)) << row.call << ": the cache the call took is kept";
        EXPECT_FALSE(args->header & FN_SPEC_DEFERRED) << row.call << ": and the spec is read";
    }
}

TEST_F(BootLoad, LiteralsAreNumberedFromTheFirstValueTheImageAppends) {
    Cell a = eval("[first literal]"), b = eval("\"second\"");
    Bytes image = boot_image({}, {a, b});
    uint32_t before = node_series(g_root_block)->used();
    uint32_t saved = literal_base();
    // Appended with the base kept: literal 0 stays where it was.
    zolbin_load_boot(image.data(), image.size(), true);
    EXPECT_EQ(node_series(g_root_block)->used(), before + 2);
    EXPECT_EQ(literal_base(), saved);
    // Appended again: literal 0 is the first of the new values, at the root block's former length.
    uint32_t base = zolbin_load_boot(image.data(), image.size(), false);
    EXPECT_EQ(base, before + 2);
    EXPECT_EQ(literal_base(), before + 2);
    EXPECT_EQ(mold_text(literal_cell(0)), "[first literal]");
    EXPECT_EQ(mold_text(literal_cell(1)), "\"second\"");
    EXPECT_FALSE(g_zolbin_codec);
    EXPECT_TRUE(g_gc_enabled) << "collection is back on after the load";
}

TEST_F(BootLoad, ASetRecordAssignsAWordAndLeavesNothingInTheRootBlock) {
    Cell spec = eval("[cond [any-type!] then-blk [block!]]");
    GcRoot native(*native_make(&spec, 1, TYPE_NATIVE));
    stack_reset();
    GcRoot block;
    block_make_at(block.get(), 4);
    Cell w = word_load("boot-test-if");
    Bytes image = boot_image({{"boot-test-if", *native}}, {});
    zolbin_decode_boot(image.data(), image.size(), block.get());
    EXPECT_EQ(block_rs_length(block.get()), 0u) << "a set record leaves nothing, its native's spec neither";
    const Cell* v = word_value_cell(&w);
    ASSERT_TRUE(cell_is(v, TYPE_NATIVE));
    EXPECT_EQ(v->w1, 1u);
    EXPECT_EQ(eval("boot-test-if true [7]").w2, 7u) << "it works as the native";
}

// A value two global words are set to is written once, as a root, and each set record refers to it by its
// root number: both words then hold that very value. A reference that names a root (or a root object's field)
// of another type than its own, a root not read yet, itself or a field past the object's is a bad image.
TEST_F(BootLoad, ARootReferredToByItsNumberIsThatRootAndOnlyOfItsType) {
    Cell spec = eval("[value [any-type!]]");
    GcRoot native(*native_make(&spec, 33, TYPE_NATIVE));
    GcRoot fn(eval("func [x] [x + 1]"));
    stack_reset();
    Bytes image = boot_image({{"bt-ref-n1", *native}, {"bt-ref-f1", *fn}, {"bt-ref-n2", *native}, {"bt-ref-f2", *fn}}, {});
    GcRoot block;
    block_make_at(block.get(), 4);
    zolbin_decode_boot(image.data(), image.size(), block.get());
    struct Row {
        const char* first;
        const char* second;
        TypeId type;
    };
    const Row rows[] = {{"bt-ref-n1", "bt-ref-n2", TYPE_NATIVE}, {"bt-ref-f1", "bt-ref-f2", TYPE_FUNCTION}};
    for (const Row& row : rows) {
        Cell a = word_load(row.first), b = word_load(row.second);
        Cell va = *word_value_cell(&a), vb = *word_value_cell(&b);
        ASSERT_TRUE(cell_is(&va, row.type)) << row.first;
        EXPECT_TRUE(va.header == vb.header && va.w1 == vb.w1 && va.w2 == vb.w2 && va.w3 == vb.w3)
            << row.second << " holds the value " << row.first << " holds";
    }
    EXPECT_EQ(eval("bt-ref-f2 41").w2, 42u);

    // Hand-made: root 0 the integer 5, root 1 a reference (0xC1) of a datatype to a root number (a path of one).
    auto refer = [](uint8_t type, uint8_t root) {
        Bytes records = bytes_of({0x85, 0xC1, type, 0x01, root});
        return text_bytes("ZOLBIN") + bytes_of({1, 1, 2, int(records.size())}) + records;
    };
    struct Bad {
        const char* what;
        Bytes image;
    };
    const Bad bad[] = {
        {"a native's reference to an integer", refer(TYPE_NATIVE, 0)},
        {"a function's reference to an integer", refer(TYPE_FUNCTION, 0)},
        {"a routine's reference to itself", refer(TYPE_ROUTINE, 1)},
        {"an action's reference past the roots", refer(TYPE_ACTION, 9)},
    };
    // Root 0 an object whose one word, a, holds 5; root 1 a reference to a field of it (a path of two).
    auto field = [](uint8_t type, uint8_t index) {
        Bytes records = bytes_of({0x20, 0x00, 0x0E, 0x10, 0x01, 0x00, 0x85, 0xC1, type, 0x02, 0x00, index});
        return text_bytes("ZOLBIN") + bytes_of({1, 5, 2, int(records.size()), 1, 2, 0, 0, 0, 0}) + text_bytes("a") +
               bytes_of({0}) + records;
    };
    const Bad bad_fields[] = {
        {"a function's reference to an integer field", field(TYPE_FUNCTION, 0)},
        {"a native's reference past the fields", field(TYPE_NATIVE, 1)},
    };
    for (const Bad& row : bad) {
        stack_reset();
        EXPECT_EQ(catch_error([&] { zolbin_decode_boot(row.image.data(), row.image.size(), block.get()); }),
                  ERR_SCRIPT_ZB_INVALID_RECORD)
            << row.what;
    }
    for (const Bad& row : bad_fields) {
        stack_reset();
        EXPECT_EQ(catch_error([&] { zolbin_decode_boot(row.image.data(), row.image.size(), block.get()); }),
                  ERR_SCRIPT_ZB_INVALID_RECORD)
            << row.what;
    }
    // The same object alone loads: what is refused above is the reference.
    Bytes object = field(TYPE_FUNCTION, 0);
    object.resize(object.size() - 5);
    object[9] = 7;  // the records' size without the reference
    object[8] = 1;  // one root
    stack_reset();
    EXPECT_EQ(catch_error([&] { zolbin_decode_boot(object.data(), object.size(), block.get()); }), ERR_COUNT);
}

TEST_F(BootLoad, ANativeOutsideASetRecordIsFollowedByItsSpecAsALiteral) {
    Cell spec = eval("[value [any-type!]]");
    GcRoot native(*native_make(&spec, 33, TYPE_NATIVE));
    stack_reset();
    GcRoot block;
    block_make_at(block.get(), 4);
    Bytes image = boot_image({}, {*native, integer(5)});
    zolbin_decode_boot(image.data(), image.size(), block.get());
    ASSERT_EQ(block_rs_length(block.get()), 3u);
    const Cell* c = cell_series(block.get())->cells();
    EXPECT_TRUE(cell_is(&c[0], TYPE_NATIVE));
    EXPECT_TRUE(cell_is(&c[1], TYPE_BLOCK));
    EXPECT_EQ(c[1].w2, c[0].w2) << "the literal is the native's spec";
    EXPECT_EQ(cell_int(&c[2]), 5);
}

TEST_F(BootLoad, VersionTwoLoadsLikeVersionOne) {
    Bytes image = boot_image({}, {integer(42)});
    image[6] = 2;
    GcRoot block;
    block_make_at(block.get(), 4);
    zolbin_decode_boot(image.data(), image.size(), block.get());
    ASSERT_EQ(block_rs_length(block.get()), 1u);
    EXPECT_EQ(cell_int(cell_series(block.get())->cells()), 42);
}

TEST_F(BootLoad, BoundWordsNameTheirContextByRootNumber) {
    // Root 0: a context! of the words a and b; root 1: a block of a word bound to root 0 (index given) and
    // one bound by name (index -1).
    Bytes records = bytes_of({0x0E, 0x10, 0x02, 0x00, 0x01, 0x81, 0x82, 0x05, 0x02, 0x4F, 0x00, 0x00, 0x00, 0x4F,
                              0x01, 0x00, 0x01});
    Bytes image = text_bytes("ZOLBIN") + bytes_of({1, 5, 2, int(records.size()), 2, 4, 0, 0, 0, 0, 2, 0, 0, 0}) +
                  text_bytes("a") + bytes_of({0}) + text_bytes("b") + bytes_of({0}) + records;
    GcRoot block;
    block_make_at(block.get(), 4);
    zolbin_decode_boot(image.data(), image.size(), block.get());
    ASSERT_EQ(block_rs_length(block.get()), 2u);
    Cell object = cell_series(block.get())->cells()[0];
    Cell words = cell_series(block.get())->cells()[1];
    ASSERT_TRUE(cell_is(&object, TYPE_OBJECT));
    for (uint32_t i = 0; i < 2; i++) {
        Cell w = cell_series(&words)->cells()[i];
        EXPECT_EQ(word_context(&w), object.w1);
        EXPECT_EQ(word_index(&w), i);
        EXPECT_EQ(cell_int(word_value_cell(&w)), int32_t(i + 1));
    }
    // A root number past the values read so far, or naming a value that has no context, is refused.
    Bytes bad = image;
    bad[bad.size() - 6] = 0x05;
    stack_reset();
    EXPECT_EQ(catch_error([&] { zolbin_decode_boot(bad.data(), bad.size(), block.get()); }), ERR_SCRIPT_ZB_INVALID_RECORD);
}

// A boot image lists the global words its records make, in the order they make them, and the load enters
// them all before the records: each word the records hold is bound to its name's slot, a name spelt otherwise
// than a global word already there shares that word's slot, and the new words stand in the records' order.
// A list naming a symbol the table lacks is a bad image, and so is the list's flag outside a boot image.
TEST_F(BootLoad, TheGlobalWordsAnImageListsAreEnteredInTheOrderItsRecordsMakeThem) {
    eval("bt-gl-known: 0");
    // A block of words that no context has yet (as the image writer meets them, they are global words).
    GcRoot list;
    block_make_at(list.get(), 3);
    for (const char* name : {"bt-gl-first", "BT-GL-KNOWN", "bt-gl-second"}) {
        set_word(block_alloc_tail(list.get()), TYPE_WORD, 0, symbol_make(name), WORD_UNRESOLVED);
    }
    Bytes image = boot_image({{"bt-gl-holder", *list}, {"bt-gl-second", integer(2)}, {"bt-gl-first", integer(1)}}, {});
    ASSERT_TRUE(image[7] & ZOLBIN_GLOBALS);
    GcRoot block;
    block_make_at(block.get(), 4);
    int32_t known = context_find_word(g_global_context, symbol_make("bt-gl-known"), true);
    ASSERT_GE(known, 0);
    uint32_t count = context_word_count(g_global_context);
    zolbin_decode_boot(image.data(), image.size(), block.get());
    struct Row {
        const char* name;
        int32_t slot;  // the slot each must have: the new ones in the order the records meet them
    };
    const Row rows[] = {
        {"bt-gl-holder", int32_t(count)},
        {"bt-gl-first", int32_t(count) + 1},
        {"bt-gl-known", known},
        {"bt-gl-second", int32_t(count) + 2},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(context_find_word(g_global_context, symbol_make(row.name), true), row.slot) << row.name;
    }
    EXPECT_EQ(context_word_count(g_global_context), count + 3) << "the other spelling adds no word";
    EXPECT_EQ(mold(eval("reduce bt-gl-holder")), "[1 0 2]") << "the block's words are bound to those slots";
    EXPECT_EQ(mold(eval("reduce [bt-gl-first bt-gl-second]")), "[1 2]");
    // The list follows the strings: a count, then symbol indices (one byte each here). Its last index made
    // one past the table.
    size_t at = 8;
    uint32_t header[4];  // the root count, the records' size, the symbol count, the strings' size
    read_header(image, &at, header);
    size_t list_at = at + size_t(header[2]) * 8 + header[3];
    ASSERT_GE(image[list_at], 4) << "the four names at least";
    ASSERT_LT(header[2], 0x80u);
    Bytes bad = image;
    bad[list_at + image[list_at]] = uint8_t(header[2]);
    stack_reset();
    EXPECT_EQ(catch_error([&] { zolbin_decode_boot(bad.data(), bad.size(), block.get()); }), ERR_SCRIPT_ZB_INVALID_RECORD);
    // A codec image with the flag.
    Bytes codec = text_bytes("ZOLBIN") + bytes_of({2, ZOLBIN_COMPACT | ZOLBIN_SYMBOLS | ZOLBIN_GLOBALS, 1, 1, 0, 0, 0x85});
    EXPECT_EQ(decode_error(codec), ERR_SCRIPT_INVALID_DATA);
    stack_reset();
}

// The values the built-in scripts leave, as an image holds them: shared values stay shared, a cycle stays a
// cycle, words keep the contexts they are bound to (an object's method its fields, a block the words of an
// object written after it), and functions get their bodies, bound, when they first need them.
TEST_F(BootLoad, AnImageOfValuesKeepsWhatIsSharedAndWhatWordsAreBoundTo) {
    eval("bt-a: make object! [x: 1 ref: none]  bt-b: make object! [y: 2 ref: none] "
         "bt-a/ref: bind [y] bt-b  bt-b/ref: bind [x] bt-a "
         "bt-o: make object! [n: 10 f: func [k] [k + n] g: func [] [f 1]] "
         "bt-shared: [1 2]  bt-pair: reduce [bt-shared bt-shared] "
         "bt-cycle: copy [] append/only bt-cycle bt-cycle "
         "bt-h: func [s] [rejoin [s \"!\"]]  bt-alias: :bt-h  bt-add: :add  bt-sum: :add "
         "bt-plus: make op! func [a b] [a + b + 1]");
    const char* names[] = {"bt-a", "bt-b", "bt-o", "bt-pair", "bt-cycle", "bt-h", "bt-alias", "bt-add", "bt-sum", "bt-plus"};
    std::vector<std::pair<const char*, Cell>> sets;
    for (const char* name : names) sets.push_back({name, eval((std::string(":") + name).c_str())});
    eval("bt-old: reduce [bt-a bt-o]");
    Bytes image = boot_image(sets, {});
    GcRoot block;
    block_make_at(block.get(), 4);
    zolbin_decode_boot(image.data(), image.size(), block.get());
    // The words now hold new values, made from the image.
    EXPECT_EQ(mold(eval("reduce [same? bt-a first bt-old  same? bt-o second bt-old  bt-a/x]")), "[#(false) #(false) 1]");
    EXPECT_EQ(mold(eval("reduce [get first bt-a/ref  get first bt-b/ref  same? context? first bt-a/ref bt-b]")),
              "[2 1 #(true)]");
    EXPECT_EQ(mold(eval("bt-o/n: 20 reduce [bt-o/f 1 bt-o/g]")), "[21 21]");
    EXPECT_EQ(mold(eval("reduce [same? first bt-pair second bt-pair  same? bt-cycle first bt-cycle]")), "[#(true) #(true)]");
    EXPECT_EQ(mold(eval("reduce [bt-h \"a\" same? :bt-h :bt-alias  same? :bt-add :bt-sum  same? :bt-add :add]")),
              "[\"a!\" #(true) #(true) #(false)]");
    EXPECT_EQ(mold(eval("mold :bt-h")), "{func [s][rejoin [s \"!\"]]}");
    EXPECT_EQ(mold(eval("reduce [2 bt-plus 3 spec-of :bt-plus]")), "[6 [a b]]");
}

// A name's hash in the symbol table is checked in any image but the program's own: a wrong one is a bad
// image, not a second symbol for a name the table has.
TEST_F(BootLoad, AWrongHashInTheSymbolTableIsABadImage) {
    Bytes image = boot_image({{"bt-hashed", eval("[bt-hashed-word]")}}, {});
    ASSERT_EQ(image[7], ZOLBIN_COMPACT | ZOLBIN_SYMBOLS | ZOLBIN_HASHES | ZOLBIN_GLOBALS | ZOLBIN_SHAPES);
    // After the header: the root count, the records' size, the symbol count and the strings' size (varints),
    // then the offsets, then the hashes.
    size_t at = 8;
    uint32_t header[4];
    read_header(image, &at, header);
    ASSERT_GT(header[2], 0u);
    size_t hashes = at + size_t(header[2]) * 4;
    GcRoot block;
    block_make_at(block.get(), 4);
    zolbin_decode_boot(image.data(), image.size(), block.get());
    EXPECT_EQ(mold(eval("bt-hashed")), "[bt-hashed-word]");
    for (uint32_t i = 0; i < header[2]; i++) {
        Bytes bad = image;
        bad[hashes + i * 4] ^= 0x01;
        stack_reset();
        EXPECT_EQ(catch_error([&] { zolbin_decode_boot(bad.data(), bad.size(), block.get()); }),
                  ERR_SCRIPT_ZB_INVALID_RECORD)
            << "symbol " << i;
    }
}

// The program's own image enters all its names as it loads, those that only a body read later uses too: a
// damaged name there ends the load, though no record read so far names it.
TEST_F(BootLoad, ADamagedNameInTheProgramsImageEndsItsLoadBeforeAnyBodyIsRead) {
    Cell fn = eval("func [] [bt-only-in-a-body]");
    Bytes image = boot_image({{"bt-holds-the-function", fn}}, {});
    ASSERT_EQ(image[7], ZOLBIN_COMPACT | ZOLBIN_SYMBOLS | ZOLBIN_HASHES | ZOLBIN_GLOBALS | ZOLBIN_SHAPES);
    size_t at = 8;
    uint32_t header[4];  // the root count, the records' size, the symbol count, the strings' size
    read_header(image, &at, header);
    size_t offsets = at, strings = at + size_t(header[2]) * 8;
    const char name[] = "bt-only-in-a-body";
    auto found = std::search(image.begin() + strings, image.end(), name, name + sizeof name);  // with its NUL
    ASSERT_NE(found, image.end());
    uint32_t offset = uint32_t(found - (image.begin() + strings));
    uint32_t index = header[2];
    for (uint32_t i = 0; i < header[2]; i++) {
        uint32_t o;
        std::memcpy(&o, &image[offsets + i * 4], 4);
        if (o == offset) index = i;
    }
    ASSERT_LT(index, header[2]);
    struct Row {
        const char* what;
        uint32_t offset;
    };
    const Row rows[] = {
        {"an offset past the strings", header[3]},
        {"an empty name (its own NUL)", offset + uint32_t(sizeof name) - 1},
    };
    for (const Row& row : rows) {
        Bytes bad = image;
        std::memcpy(&bad[offsets + index * 4], &row.offset, 4);
        EXPECT_EXIT(zolbin_load_boot(bad.data(), bad.size(), false, true), ::testing::ExitedWithCode(254),
                    "invalid record")
            << row.what;
    }
}

// A body is written with its function's own words bound to it, and needs no binding when it is read; a body
// that shares a block with other values is bound on its first use as any body is, that block with it.
TEST_F(BootLoad, ABodyComesBackBoundAndABodySharingABlockIsBoundOnFirstUse) {
    eval("bt-own: func [y /twice] [either twice [y * 2] [reduce [y]]] "
         "bt-inner: [x + 1]  bt-sharing: func [x] [do]  append/only body-of :bt-sharing bt-inner");
    Bytes image = boot_image({{"bt-own", eval(":bt-own")}, {"bt-sharing", eval(":bt-sharing")},
                              {"bt-inner", eval("bt-inner")}},
                             {});
    eval("bt-own: bt-sharing: bt-inner: none");
    GcRoot block;
    block_make_at(block.get(), 4);
    gc_set_stress(true);
    zolbin_decode_boot(image.data(), image.size(), block.get());
    gc_set_stress(false);
    GcRoot own(eval(":bt-own")), sharing(eval(":bt-sharing"));
    EXPECT_FALSE(function_info(own.get(), FN_INFO_BODY)->header & FN_BODY_UNBOUND);
    EXPECT_TRUE(function_info(sharing.get(), FN_INFO_BODY)->header & FN_BODY_UNBOUND);
    EXPECT_EQ(mold(eval("reduce [bt-own 3 bt-own/twice 4 bt-sharing 1]")), "[[3] 8 2]");
    EXPECT_EQ(mold(eval("same? bt-inner second body-of :bt-sharing")), "#(true)");
}

TEST_F(BootLoad, RoutinesAndObjectsWithChangeHandlersComeBackWhole) {
    eval("bt-watched: make object! [seen: 0 v: 1 on-change*: func [word old new] [set-quiet 'seen seen + 1]] "
         "bt-shift: :shift-left");
    Bytes image = boot_image({{"bt-watched", eval(":bt-watched")}, {"bt-shift", eval(":bt-shift")}}, {});
    GcRoot block;
    block_make_at(block.get(), 4);
    zolbin_decode_boot(image.data(), image.size(), block.get());
    EXPECT_EQ(mold(eval("bt-watched/v: 5 bt-watched/v: 6 bt-watched/seen")), "2");
    EXPECT_EQ(mold(eval("reduce [routine? :bt-shift bt-shift 1 4]")), "[#(true) 16]");
}

// Loads an image lazily, as start-up loads the program's: the image stays where it is for what waits in it,
// so its bytes are kept for the rest of the process.
void load_lazily(const Bytes& image) {
    static std::vector<Bytes>* kept = new std::vector<Bytes>;
    kept->push_back(image);
    zolbin_load_boot(kept->back().data(), kept->back().size(), true, true);
}

bool values_wait(const Cell& object) { return context_values_waiting(context_cell(object.w1)); }

// Objects with change handlers wait in the image as other objects do, and hear every change as the objects
// the scripts made do: the first change through one reads its values; one with an on-deep-change* handler
// owns its series from then on; one whose series another value holds too is read with the image, so a
// change through that other value is heard before anything uses the object.
TEST_F(BootLoad, ObjectsWithChangeHandlersWaitInTheImageAndHearEveryChange) {
    eval("bt-log: copy [] "
         "bt-on-change: make object! [v: 1 on-change*: func [word old new] [append bt-log reduce ['change word old new]]] "
         "bt-on-deep: make object! [b: [1 2] inner: make object! [c: [x]] "
         "    on-deep-change*: func [owner word target action new index part] [append bt-log reduce ['deep word action]]] "
         "bt-held: [a b] "
         "bt-sharing: make object! [b: bt-held "
         "    on-deep-change*: func [owner word target action new index part] [append bt-log reduce ['shared word action]]]");
    const char* names[] = {"bt-on-change", "bt-on-deep", "bt-held", "bt-sharing"};
    std::vector<std::pair<const char*, Cell>> sets;
    for (const char* name : names) sets.push_back({name, eval((std::string(":") + name).c_str())});
    Bytes image = boot_image(sets, {});
    const char* changes = "append bt-held 'c bt-on-change/v: 2 append bt-on-deep/b 3 append bt-on-deep/inner/c 'y "
                          "bt-on-change/v: 3 append bt-sharing/b 'd "
                          "mold reduce [bt-log bt-on-change/v bt-held bt-on-deep]";
    // What the objects the scripts made give, then the same from the image's.
    std::string made = mold(eval(changes));
    eval("bt-on-change: bt-on-deep: bt-held: bt-sharing: none bt-log: copy []");
    load_lazily(image);
    EXPECT_TRUE(values_wait(eval(":bt-on-change")));
    EXPECT_TRUE(values_wait(eval(":bt-on-deep")));
    EXPECT_FALSE(values_wait(eval(":bt-sharing"))) << "its series is held elsewhere too";
    gc_set_stress(true);
    std::string loaded = mold(eval(changes));
    gc_set_stress(false);
    EXPECT_EQ(loaded, made);
    EXPECT_NE(made.find("shared b append"), std::string::npos) << made;
    EXPECT_NE(made.find("deep c append"), std::string::npos) << made;
}

// A handler's field index in an object's record is checked against its word when the values wait: an index
// that names another field ends the load of the program's image.
TEST_F(BootLoad, AHandlersIndexThatNamesAnotherFieldEndsTheLoad) {
    Cell object = eval("make object! [v: 1 on-change*: func [word old new] []]");
    Bytes image = boot_image({{"bt-watched-field", object}}, {});
    const char name[] = "on-change*";
    auto found = std::search(image.begin(), image.end(), name, name + sizeof name);  // with its NUL
    ASSERT_NE(found, image.end());
    Bytes bad = image;
    bad[size_t(found - image.begin())] = 'x';  // xn-change*: no handler's name
    EXPECT_EXIT(load_lazily(bad), ::testing::ExitedWithCode(254), "invalid record");
}

// An object that waits for its first use while its values still wait in the image leaves them there: the
// first use reads them and calls the function once, and they are those a plain read gives.
TEST_F(BootLoad, AnObjectWaitingInTheImageCanWaitForItsFirstUse) {
    std::string name;
    Cell object{};
    for (uint32_t i = 0; i < context_word_count(g_global_context) && name.empty(); i++) {
        Cell word = *context_word_at(g_global_context, i);
        const Cell* value = context_values_at(g_global_context, word_index(&word));
        if (cell_is(value, TYPE_OBJECT) && values_wait(*value) && context_word_count(value->w1) > 2) {
            name = symbol_c_string(word_symbol(&word));
            object = keep(*value);
        }
    }
    ASSERT_FALSE(name.empty()) << "no library object waits in the image";
    std::filesystem::path dump = unique_temporary_path("zol-globals");
    ASSERT_EQ(run_self("BootModes.DumpGlobalWords", "ZOL_DUMP_GLOBALS='" + dump.string() + "'"), 0);
    std::string plain = read_whole(dump);
    std::filesystem::remove(dump);
    eval("bt-uses: 0 bt-first-use: func [] [bt-uses: bt-uses + 1]");
    GcRoot word(eval("'bt-first-use"));
    object_wait_for_first_use(&object, word.get());
    EXPECT_TRUE(context_waits_for_first_use(context_cell(object.w1)));
    gc_set_stress(true);
    gc_collect();
    std::string line = name + ": " + describe(object) + "\n";
    EXPECT_EQ(mold(eval("bt-uses")), "1");
    EXPECT_EQ(describe(eval((":" + name).c_str())) + mold(eval("bt-uses")), describe(object) + "1");
    gc_set_stress(false);
    EXPECT_NE(plain.find(line), std::string::npos) << line;
}

// The program's own image: a library function's body stays in the image until something needs it, and
// reading it then is safe with a collection at every allocation.
TEST_F(BootLoad, ALibraryFunctionsBodyIsReadWhenFirstNeeded) {
    Cell fn = eval(":split-path");
    ASSERT_TRUE(cell_is(&fn, TYPE_FUNCTION));
    const Cell* body = function_info(&fn, FN_INFO_BODY);
    EXPECT_TRUE(body->header & FN_BODY_DEFERRED) << "nothing has needed it yet";
    gc_set_stress(true);
    std::string molded = mold(fn);
    EXPECT_NE(molded.find("Splits a file or URL path"), std::string::npos) << molded;
    EXPECT_EQ(mold(eval("split-path %/a/b/c.txt")), "[%/a/b/ %c.txt]");
    gc_set_stress(false);
    body = function_info(&fn, FN_INFO_BODY);
    EXPECT_TRUE(cell_is(body, TYPE_BLOCK));
    EXPECT_EQ(molded.rfind("func [", 0), 0u);
    EXPECT_EQ(mold(fn), molded) << "the body molds the same before and after a call";
}

// Code with no directive, as most scripts are, is preprocessed without reading the preprocessor's values:
// while they wait in the image no macro is defined, as reading them shows; code with a directive reads them.
TEST_F(BootLoad, CodeWithNoDirectiveLeavesThePreprocessorInTheImage) {
    GcRoot preprocessor(eval(":preprocessor"));
    ASSERT_TRUE(values_wait(*preprocessor)) << "nothing has read it yet";
    EXPECT_EQ(mold(eval("expand-directives [a [b (c)] d/e]")), "[a [b (c)] d/e]");
    EXPECT_EQ(mold(eval("expand-directives next [#if a/#b [c (d [e])] #{00}]")), "[a/#b [c (d [e])] #{00}]");
    EXPECT_TRUE(values_wait(*preprocessor));
    EXPECT_EQ(mold(eval("expand-directives [a [#if true [b]]]")), "[a [b]]");
    EXPECT_FALSE(values_wait(*preprocessor));
    EXPECT_EQ(mold(eval("preprocessor/macros")), "[<none>]");
}

// A hook field of an object whose values wait in the image is none there, and read without them (the
// console's engine asks for the lexer's pre-load hook so before it loads a script). Once set, the hook is
// what load calls.
TEST_F(BootLoad, AHookFieldIsReadWithoutTheObjectsOtherValues) {
    GcRoot lexer(eval("system/lexer"));
    ASSERT_TRUE(values_wait(*lexer)) << "nothing has read it yet";
    EXPECT_EQ(mold(eval("reduce [hook-of system/lexer 'pre-load hook-of system/lexer 'no-such-field]")), "[#(none) #(none)]");
    EXPECT_TRUE(values_wait(*lexer));
    EXPECT_EQ(mold(eval("system/lexer/pre-load: func [src len] [insert src \"0 \"] load copy \"1\"")), "[0 1]");
    EXPECT_FALSE(values_wait(*lexer));
    EXPECT_EQ(mold(eval("function? hook-of system/lexer 'pre-load")), "#(true)");
    EXPECT_EQ(mold(eval("system/lexer/pre-load: none hook-of system/lexer 'pre-load")), "#(none)");
}

// Most of the library's objects (the toolkit's, the console's) keep their values in the image until something
// uses them: reading a field reads them all then, safely with a collection at every allocation, one value
// for each word.
TEST_F(BootLoad, AnObjectsValuesAreReadWhenFirstUsed) {
    std::vector<std::string> waiting;
    for (uint32_t i = 0; i < context_word_count(g_global_context); i++) {
        Cell word = *context_word_at(g_global_context, i);
        const Cell* value = context_values_at(g_global_context, word_index(&word));
        if (cell_is(value, TYPE_OBJECT) && context_values_waiting(context_cell(value->w1))) {
            waiting.push_back(symbol_c_string(word_symbol(&word)));
        }
    }
    EXPECT_GT(waiting.size(), 10u);
    gc_set_stress(true);
    uint32_t read = 0;
    for (const std::string& name : waiting) {
        GcRoot object(eval((":" + name).c_str()));
        uint32_t context = object->w1;
        if (!context_values_waiting(context_cell(context))) continue;  // reading another's read it too
        read++;
        Cell first = *context_word_at(context, 0);
        std::string field = symbol_c_string(word_symbol(&first));
        // The first field through a path, which reads them all.
        GcRoot through_path(eval(("get/any in " + name + " '" + field + "").c_str()));
        EXPECT_FALSE(context_values_waiting(context_cell(context))) << name;
        EXPECT_EQ(node_series(context_values_node(context))->used(), context_word_count(context)) << name;
        EXPECT_EQ(std::memcmp(through_path.get(), context_values_at(context, word_index(&first)), sizeof(Cell)), 0) << name;
    }
    gc_set_stress(false);
    EXPECT_GT(read, 5u);
}

// The names of the symbols the program's image brings stay in the image, which lasts as long as the process
// (as the program's own names stay in its data): such a symbol has no name buffer of its own, and every way of reading its name finds it there, through
// collections, with a spelling in another case made an alias of it.
TEST_F(BootLoad, TheImagesSymbolsReadTheirNamesInTheImage) {
    const uint8_t* image_end = g_boot_image + g_boot_image_size;
    uint32_t kept = 0, first_in_image = 0, last_elsewhere = 0;
    for (uint32_t id = 1; id <= symbol_count(); id++) {
        if (symbol_cell(id)->w3) continue;
        uint32_t length;
        const uint8_t* name = symbol_bytes(id, &length);
        ASSERT_EQ(std::strlen(symbol_c_string(id)), length) << id;
        if (name >= g_boot_image && name + length < image_end) {
            kept++;
            if (!first_in_image) first_in_image = id;
        } else {
            last_elsewhere = id;
        }
    }
    EXPECT_GT(kept, 1000u);
    // The other names read where they are are the program's own (the predefined words, the datatypes'),
    // all entered before the image loads.
    EXPECT_LT(last_elsewhere, first_in_image);
    uint32_t also = symbol_make("also");
    ASSERT_EQ(symbol_cell(also)->w3, 0u) << "a library function's name, first met in the image";
    gc_set_stress(true);
    gc_collect();
    uint32_t upper = symbol_make_flagged("ALSO");
    EXPECT_NE(upper, also);
    EXPECT_EQ(symbol_resolve(upper), also);
    EXPECT_EQ(symbol_make("Also"), also);
    EXPECT_EQ(hash_cell(symbol_cell(also), false), hash_symbol_name(reinterpret_cast<const uint8_t*>("also"), 4));
    EXPECT_EQ(mold(eval("to string! 'also")), "\"also\"");
    EXPECT_EQ(mold(eval("to word! \"ALSO\"")), "ALSO");
    EXPECT_EQ(mold(eval("equal? 'also 'ALSO")), "#(true)");
    gc_set_stress(false);
}

// A library object of more words than a scan is worth gets its word table when first looked into, not as the
// image loads: until then its words stand in their block; the table then finds each at its slot, and words
// added later join it, the order of its words unchanged.
TEST_F(BootLoad, AnObjectsWordTableIsMadeWhenFirstLookedInto) {
    std::vector<std::string> waiting;
    for (uint32_t i = 0; i < context_word_count(g_global_context); i++) {
        Cell word = *context_word_at(g_global_context, i);
        const Cell* value = context_values_at(g_global_context, word_index(&word));
        if (!cell_is(value, TYPE_OBJECT)) continue;
        const Cell* c = context_cell(value->w1);
        if (!context_has_table(c) && context_word_count(value->w1) > CONTEXT_SCAN_WORDS) {
            waiting.push_back(symbol_c_string(word_symbol(&word)));
        }
    }
    EXPECT_GT(waiting.size(), 5u);
    gc_set_stress(true);
    for (const std::string& name : waiting) {
        GcRoot object(eval((":" + name).c_str()));
        uint32_t context = object->w1;
        if (context_has_table(context_cell(context))) continue;  // a look-up into another one made it
        std::vector<Cell> words;
        for (uint32_t i = 0; i < context_word_count(context); i++) words.push_back(*context_word_at(context, i));
        for (const Cell& word : words) {
            EXPECT_EQ(context_find_word(context, word_symbol(&word), true), int32_t(word_index(&word))) << name;
        }
        EXPECT_TRUE(context_has_table(context_cell(context))) << name;
        for (uint32_t i = 0; i < words.size(); i++) {
            EXPECT_EQ(word_symbol(context_word_at(context, i)), word_symbol(&words[i])) << name;
        }
    }
    // A word added to such a context (one made here, the library's are left as they are) comes after the others.
    GcRoot block;
    set_series(block.get(), TYPE_BLOCK, series_alloc_cells(12));
    for (uint32_t i = 0; i < 12; i++) {
        uint32_t symbol = symbol_make(("later-w" + std::to_string(i)).c_str());
        set_word(block_alloc_tail(block.get()), TYPE_SET_WORD, 0, symbol);
    }
    uint32_t context = context_make(12, false, false, series_node(block.get()), CONTEXT_KIND_OBJECT, true);
    GcRoot keep(context_holder(context));
    EXPECT_FALSE(context_has_table(context_cell(context)));
    uint32_t added = context_add_word(context, symbol_make("later-w12"));
    EXPECT_EQ(added, 12u);
    EXPECT_TRUE(context_has_table(context_cell(context)));
    ASSERT_EQ(context_word_count(context), 13u);
    for (uint32_t i = 0; i <= 12; i++) {
        uint32_t symbol = symbol_make(("LATER-W" + std::to_string(i)).c_str());
        EXPECT_EQ(context_find_word(context, symbol, true), int32_t(i)) << i;
        EXPECT_EQ(symbol_resolve(word_symbol(context_word_at(context, i))), symbol_resolve(symbol)) << i;
    }
    gc_set_stress(false);
}

// So does its spec (one without an attribute block, which loading reads for the function's flags): the
// spec block every copy of the function names waits empty, and is filled in place.
TEST_F(BootLoad, ALibraryFunctionsSpecIsReadWhenFirstNeeded) {
    GcRoot fn(eval(":also")), copy(eval(":also"));
    ASSERT_TRUE(cell_is(fn.get(), TYPE_FUNCTION));
    EXPECT_TRUE(function_info(fn.get(), FN_INFO_ARGS)->header & FN_SPEC_DEFERRED) << "nothing has needed it yet";
    EXPECT_EQ(node_series(fn->w2)->used(), 0u);
    gc_set_stress(true);
    EXPECT_EQ(mold(eval("spec-of :also")),
              "[\n    {Returns the first value, but also evaluates the second}\n    value1 [any-type!] value2 [any-type!]\n]");
    gc_set_stress(false);
    EXPECT_FALSE(function_info(fn.get(), FN_INFO_ARGS)->header & FN_SPEC_DEFERRED);
    EXPECT_EQ(node_series(copy->w2)->used(), 5u);
    EXPECT_EQ(mold(eval("also 1 2")), "1");
}

// A native's or routine's spec waits in the image as a function's does (a routine's words with it), and so
// does that of an operator over a native.
TEST_F(BootLoad, NativeAndRoutineSpecsAreReadWhenFirstNeeded) {
    struct Row {
        const char* name;
        TypeId type;
        const char* spec;
        const char* words;  // a routine's context, made from its spec
        const char* call;
        const char* result;
    };
    const Row rows[] = {
        {"log-10", TYPE_NATIVE, "[\"Returns the base-10 logarithm\" value [float! integer! percent!]]", nullptr,
         "log-10 100", "2.0"},
        {"shift-left", TYPE_ROUTINE, "[\"Shift bits to the left\" data [integer!] bits [integer!]]", "[data bits]",
         "shift-left 1 4", "16"},
    };
    for (const Row& row : rows) {
        GcRoot fn(eval((std::string(":") + row.name).c_str()));
        ASSERT_TRUE(cell_is(fn.get(), row.type)) << row.name;
        ASSERT_TRUE(function_info(fn.get(), FN_INFO_ARGS)->header & FN_SPEC_DEFERRED) << row.name << ": nothing has needed it";
        EXPECT_EQ(node_series(fn->w2)->used(), 0u) << row.name;
        if (row.words) {
            EXPECT_EQ(context_word_count(fn->w1), 0u) << row.name;
        }
        gc_set_stress(true);
        EXPECT_EQ(mold(eval((std::string("spec-of :") + row.name).c_str())), row.spec);
        gc_set_stress(false);
        EXPECT_FALSE(function_info(fn.get(), FN_INFO_ARGS)->header & FN_SPEC_DEFERRED) << row.name;
        if (row.words) {
            EXPECT_EQ(mold(eval((std::string("words-of :") + row.name).c_str())), row.words);
        }
        EXPECT_EQ(mold(eval(row.call)), row.result);
    }
    Cell routine = eval(":shift-left");
    EXPECT_EQ(routine_get_arity(&routine), 2u) << "the arity the spec gives";
    EXPECT_EQ(mold(eval("reduce [1 + 2 length? spec-of :+]")), "[3 5]");
}

// A routine's words come with its spec: asking for them (words-of, in) before anything read the spec reads it.
TEST_F(BootLoad, ARoutinesWordsAreThereBeforeItsSpecIsRead) {
    struct Row {
        const char* name;
        const char* ask;
        const char* result;
    };
    const Row rows[] = {
        {"shift-left", "words-of :shift-left", "[data bits]"},
        {"shift-right", "in :shift-right 'bits", "bits"},
    };
    for (const Row& row : rows) {
        GcRoot fn(eval((std::string(":") + row.name).c_str()));
        ASSERT_TRUE(function_info(fn.get(), FN_INFO_ARGS)->header & FN_SPEC_DEFERRED) << row.name;
        gc_set_stress(true);
        Cell result = eval(row.ask);
        gc_set_stress(false);
        EXPECT_EQ(mold(result), row.result) << row.ask;
        if (cell_is(&result, TYPE_WORD)) {
            EXPECT_EQ(word_context(&result), fn->w1) << row.ask;
        }
    }
}

// A function whose spec waits in the image takes its words from the spec: before anything reads the spec,
// its context has none, and whatever asks for them (in, bind, reflection) reads the spec first.
TEST_F(BootLoad, ALibraryFunctionsWordsComeWithItsSpec) {
    GcRoot fn(eval(":also"));
    ASSERT_TRUE(function_info(fn.get(), FN_INFO_ARGS)->header & FN_SPEC_DEFERRED);
    EXPECT_EQ(context_word_count(fn->w1), 0u);
    gc_set_stress(true);
    Cell word = eval("in :also 'value2");
    gc_set_stress(false);
    EXPECT_EQ(word_context(&word), fn->w1);
    EXPECT_EQ(word_index(&word), 1u);
    EXPECT_EQ(mold(eval("words-of :also")), "[value1 value2]");
    Cell bound = eval("first bind [value1] :also");
    EXPECT_EQ(word_context(&bound), fn->w1);
    EXPECT_EQ(word_index(&bound), 0u);
    EXPECT_EQ(mold(eval("also 1 2")), "1");
}

// The parameter names of a spec block, each once (any spelling), as a function's context holds them.
std::vector<uint32_t> spec_parameters(uint32_t spec) {
    std::vector<uint32_t> names;
    Series* s = node_series(spec);
    for (uint32_t i = 0; i < s->used(); i++) {
        const Cell* c = s->cells() + i;
        uint32_t t = cell_type(c);
        if (t != TYPE_WORD && t != TYPE_GET_WORD && t != TYPE_LIT_WORD && t != TYPE_REFINEMENT) continue;
        uint32_t name = symbol_resolve(word_symbol(c));
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

// Each word of a block (nested blocks and paths too) whose name the context has is bound to the context at
// that name's slot, as binding the block to it leaves it; returns how many are.
uint32_t expect_bound_as_binding_would(uint32_t node, uint32_t context, const char* name, std::vector<uint32_t>& seen) {
    if (std::find(seen.begin(), seen.end(), node) != seen.end()) return 0;
    seen.push_back(node);
    uint32_t bound = 0;
    for (uint32_t i = 0; i < node_series(node)->used(); i++) {
        Cell c = node_series(node)->cells()[i];
        uint32_t t = cell_type(&c);
        if (type_in(FAMILY_ANY_BLOCK, t)) {
            bound += expect_bound_as_binding_would(series_node(&c), context, name, seen);
        } else if (t == TYPE_WORD || t == TYPE_SET_WORD || t == TYPE_LIT_WORD || t == TYPE_GET_WORD || t == TYPE_REFINEMENT) {
            int32_t slot = context_find_word(context, word_symbol(&c), true);
            if (slot < 0) continue;
            EXPECT_TRUE(word_context(&c) == context && word_index(&c) == uint32_t(slot))
                << name << ": " << symbol_c_string(word_symbol(&c));
            bound++;
        }
    }
    return bound;
}

// Every spec and body still in the image reads back under collection at every allocation, and each spec is
// its own function's: its parameters are the words of its context (which, for most, the spec gives when it
// is read). Each body comes back bound to its function.
TEST_F(BootLoad, EveryLibrarySpecAndBodyReadsBackUnderCollectorStress) {
    gc_set_stress(true);
    uint32_t read = 0, specs = 0, words_from_specs = 0, bound = 0;
    for (uint32_t i = 0; i < context_word_count(g_global_context); i++) {
        Cell word = *context_word_at(g_global_context, i);
        GcRoot value(*context_values_at(g_global_context, word_index(&word)));
        if (!cell_is(value.get(), TYPE_FUNCTION)) continue;
        const char* name = symbol_c_string(word_symbol(&word));
        bool deferred = function_info(value.get(), FN_INFO_ARGS)->header & FN_SPEC_DEFERRED;
        specs += deferred;
        words_from_specs += deferred && context_word_count(value->w1) == 0;
        std::vector<uint32_t> parameters = spec_parameters(function_spec_node(value.get()));
        std::vector<uint32_t> context;
        for (uint32_t k = 0; k < context_word_count(value->w1); k++) {
            context.push_back(symbol_resolve(word_symbol(context_word_at(value->w1, k))));
        }
        EXPECT_EQ(parameters, context) << name;
        read += (function_info(value.get(), FN_INFO_BODY)->header & FN_BODY_DEFERRED) != 0;
        EXPECT_TRUE(cell_is(function_body(value.get()), TYPE_BLOCK)) << name;
        std::vector<uint32_t> seen;
        bound += expect_bound_as_binding_would(series_node(function_body(value.get())), value->w1, name, seen);
    }
    gc_set_stress(false);
    EXPECT_GT(read, 50u);
    EXPECT_GT(specs, 50u);
    EXPECT_GT(words_from_specs, 50u);
    EXPECT_GT(bound, 500u);
}

// Whether a block holds an unset! value, in it or in a block inside it.
bool holds_unset(uint32_t node) {
    for (uint32_t i = 0; i < node_series(node)->used(); i++) {
        const Cell* c = node_series(node)->cells() + i;
        if (cell_is(c, TYPE_UNSET)) return true;
        if (type_in(FAMILY_ANY_BLOCK, cell_type(c)) && holds_unset(series_node(c))) return true;
    }
    return false;
}

// A spec read from the image on a function's first use, cut short by an allocation that fails (at each point
// of the read in turn), is read again whole on the next use: no spec is left holding what the read had not
// reached yet.
TEST_F(BootLoad, ASpecReadCutShortByAFailedAllocationIsReadAgainWhole) {
    uint32_t walked = 0;
    for (uint32_t i = 0; i < context_word_count(g_global_context) && walked < 40; i++) {
        Cell word = *context_word_at(g_global_context, i);
        GcRoot value(*context_values_at(g_global_context, word_index(&word)));
        if (!cell_is(value.get(), TYPE_FUNCTION)) continue;
        if (!(function_info(value.get(), FN_INFO_ARGS)->header & FN_SPEC_DEFERRED)) continue;
        const char* name = symbol_c_string(word_symbol(&word));
        walked++;
        for (uint64_t n = 1; n < 10000; n++) {
            uint64_t injected = memory_injected_failures();
            memory_fail_allocation(n);
            ErrorId id = catch_error([&] { function_spec_node(value.get()); });
            memory_fail_allocation(0);
            if (memory_injected_failures() == injected) break;  // read whole
            EXPECT_EQ(id, ERR_INTERNAL_NO_MEMORY) << name;
            stack_reset();
        }
        uint32_t spec = function_spec_node(value.get());
        EXPECT_FALSE(holds_unset(spec)) << name << ": " << mold_text(function_info(value.get(), FN_INFO_ARGS));
        std::vector<uint32_t> parameters = spec_parameters(spec);
        std::vector<uint32_t> context;
        for (uint32_t k = 0; k < context_word_count(value->w1); k++) {
            context.push_back(symbol_resolve(word_symbol(context_word_at(value->w1, k))));
        }
        EXPECT_EQ(parameters, context) << name;
    }
    EXPECT_GT(walked, 20u);
}

// A library object's word table made on its first look-up, with an allocation failing at each point of the
// making in turn: the next look-up finds every word at its slot.
TEST_F(BootLoad, AnObjectsWordTableCutShortByAFailedAllocationFindsEveryWord) {
    uint32_t walked = 0;
    for (uint32_t i = 0; i < context_word_count(g_global_context) && walked < 10; i++) {
        Cell word = *context_word_at(g_global_context, i);
        GcRoot object(*context_values_at(g_global_context, word_index(&word)));
        if (!cell_is(object.get(), TYPE_OBJECT)) continue;
        uint32_t context = object->w1;
        if (context_has_table(context_cell(context)) || context_word_count(context) <= CONTEXT_SCAN_WORDS) continue;
        walked++;
        const char* name = symbol_c_string(word_symbol(&word));
        uint32_t last = word_symbol(context_word_at(context, context_word_count(context) - 1));
        uint64_t n = 1;
        for (; n < 10000; n++) {
            uint64_t injected = memory_injected_failures();
            memory_fail_allocation(n);
            catch_error([&] { context_find_word(context, last, true); });
            memory_fail_allocation(0);
            stack_reset();
            if (memory_injected_failures() == injected) break;
        }
        EXPECT_GT(n, 1u) << name << ": the making allocated nothing";
        for (uint32_t k = 0; k < context_word_count(context); k++) {
            Cell w = *context_word_at(context, k);
            EXPECT_EQ(context_find_word(context, word_symbol(&w), true), int32_t(k)) << name;
        }
    }
    EXPECT_GT(walked, 3u);
}

// A directory of the test's own, removed with what it holds.
struct TemporaryDirectory {
    std::filesystem::path path;
    TemporaryDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zol-stage0-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TemporaryDirectory() { std::filesystem::remove_all(path); }
};

// Runs the stage-0 program over the built-in scripts and one more script; returns its exit status and what
// it wrote to stderr.
int stage0_with(const std::string& script, std::string* errors) {
    TemporaryDirectory dir;
    std::filesystem::path extra = dir.path / "extra.zol", image = dir.path / "image", log = dir.path / "log";
    std::ofstream(extra) << script;
    std::string command = "'" + std::string(ZOL_STAGE0) + "' '" + image.string() + "' '" + ZOL_SOURCE_DIR + "'";
    for (size_t i = 0; i < g_boot_script_count; i++) command += std::string(" ") + g_boot_scripts[i];
    command += " '" + extra.string() + "' 2>'" + log.string() + "'";
    int status = std::system(command.c_str());
    *errors = read_whole(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the stage-0 program over the built-in scripts with a scratch copy of library/routines.zol in its
// place, edited; returns its exit status and what it wrote to stderr.
int stage0_with_routines_script(const std::function<void(std::string&)>& edit, std::string* errors) {
    TemporaryDirectory dir;
    std::filesystem::path copy = dir.path / "routines.zol", image = dir.path / "image", log = dir.path / "log";
    std::string text = read_whole(std::filesystem::path(ZOL_SOURCE_DIR) / "library/routines.zol");
    edit(text);
    std::ofstream(copy) << text;
    std::string command = "'" + std::string(ZOL_STAGE0) + "' '" + image.string() + "' '" + ZOL_SOURCE_DIR + "'";
    bool replaced = false;
    for (size_t i = 0; i < g_boot_script_count; i++) {
        bool routines = std::string(g_boot_scripts[i]) == "library/routines.zol";
        replaced = replaced || routines;
        command += " '" + (routines ? copy.string() : std::string(g_boot_scripts[i])) + "'";
    }
    EXPECT_TRUE(replaced) << "library/routines.zol is no built-in script";
    command += " 2>'" + log.string() + "'";
    int status = std::system(command.c_str());
    *errors = read_whole(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The image carries no stub that no C++ table backs, nor a table row that no stub binds: each fails the
// build and names the routine.
TEST(StageZero, AStubAndTheRoutineTablesMustAgree) {
    std::string errors;
    // As copied, the scripts build.
    EXPECT_EQ(stage0_with_routines_script([](std::string&) {}, &errors), 0) << errors;
    // A stub naming a routine no table registers.
    EXPECT_EQ(stage0_with_routines_script(
                  [](std::string& text) { text += "\nbt-stub: make routine! [[value [integer!]] [bt-no-such-routine]]\n"; },
                  &errors),
              254);
    EXPECT_NE(errors.find("The routine stub bt-no-such-routine: no routine table registers it"), std::string::npos) << errors;
    // A stub whose spec takes other arguments than its routine's row says.
    EXPECT_EQ(stage0_with_routines_script(
                  [](std::string& text) { text += "\nbt-stub: make routine! [[a [integer!] b [integer!]] [as-color]]\n"; },
                  &errors),
              254);
    EXPECT_NE(errors.find("The routine stub as-color: its spec takes 2 arguments, its table row 3"), std::string::npos) << errors;
    // A routine registered that no stub binds any more.
    EXPECT_EQ(stage0_with_routines_script(
                  [](std::string& text) {
                      size_t at = text.find("shift-logical: make routine!");
                      ASSERT_NE(at, std::string::npos);
                      text.erase(at, text.find('\n', at) - at);
                  },
                  &errors),
              1);
    EXPECT_NE(errors.find("the routine shift-logical is registered, but no built-in script binds it"), std::string::npos)
        << errors;
}

TEST(StageZero, AScriptThatRaisesFailsTheBuildWithItsReport) {
    std::string errors;
    EXPECT_EQ(stage0_with("Zol []\nbt-fine: 1\nbt-bad: 1 / 0\n", &errors), 254);
    EXPECT_NE(errors.find("*** Math Error: attempt to divide by zero"), std::string::npos) << errors;
}

TEST(StageZero, AValueNoRecordCarriesFailsTheBuild) {
    std::string errors;
    EXPECT_EQ(stage0_with("Zol []\nbt-words: system/words\n", &errors), 254);
    EXPECT_NE(errors.find("no codec"), std::string::npos) << errors;
}

// What reads the process that builds the image would be fixed in every process: refused at build time,
// and left to start-up work, which the build does not run.
TEST(StageZero, ReadingTheProcessIsStartUpWork) {
    std::string errors;
    for (const char* reader : {"get-env \"HOME\"", "now", "get-current-dir", "list-env"}) {
        EXPECT_EQ(stage0_with(std::string("Zol []\nbt-read: ") + reader + "\n", &errors), 254) << reader;
        EXPECT_NE(errors.find("reads the process that runs it"), std::string::npos) << errors;
    }
    EXPECT_EQ(stage0_with("Zol []\nat-start [bt-home: get-env \"HOME\"]\n", &errors), 0) << errors;
}

// What start-up work reads is this process's own, from the image as from the sources: the directory it was
// started in, its command line, and an environment the build never saw (the cache area under its HOME; the
// refusals of the build are not left on in the image).
TEST(StartUp, EachProcessReadsItsOwnDirectoryCommandLineAndEnvironment) {
    TemporaryDirectory dir;
    std::filesystem::path script = dir.path / "s.zol", out = dir.path / "out";
    std::ofstream(script) << "Zol []\nprint [mold system/options/path mold system/options/boot mold system/options/args "
                             "mold system/options/cache mold get-env \"ZOL_TEST_MARK\" now/year > 2000]\n";
    std::string home = dir.path.string();
    std::string expected = "%" + home + "/ \"" + ZOL_EXE + "\" [\"x\" \"y z\"] %" + home + "/.cache/zol/ \"here\" true\n";
    for (std::string mode : {std::string(), "ZOL_BOOT_SOURCES='" + std::string(ZOL_SOURCE_DIR) + "' "}) {
        std::string command = "cd '" + home + "' && env -u XDG_CACHE_HOME HOME='" + home + "' ZOL_TEST_MARK=here " +
                              mode + "'" + ZOL_EXE + "' '" + script.string() + "' x 'y z' >'" + out.string() + "' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command << "\n" << read_whole(out);
        EXPECT_EQ(read_whole(out), expected) << (mode.empty() ? "from the image" : "from the sources");
    }
}

// `source` of every library function, before any of them is called, prints the same text from the image
// (specs and bodies read from it on demand) as from the sources; and a function's source is what its
// definition in its file makes.
TEST(StartUp, SourceOfEveryLibraryFunctionIsTheSameFromTheImageAsFromTheSources) {
    TemporaryDirectory dir;
    std::filesystem::path script = dir.path / "s.zol", out = dir.path / "out";
    std::ofstream(script) << "Zol []\nn: 0\nforeach w sort words-of system/words [\n"
                             "    if all [value? w function? get w] [n: n + 1 do reduce ['source w]]\n]\n"
                             "print n\nsource also\n"
                             "print [\"also:\" mold do copy/part next find load %"
                          << ZOL_SOURCE_DIR << "/library/base.zol first [also:] 3]\n";
    std::string texts[2];
    int k = 0;
    for (std::string mode : {std::string(), "ZOL_BOOT_SOURCES='" + std::string(ZOL_SOURCE_DIR) + "' "}) {
        std::string command = mode + "'" + ZOL_EXE + "' '" + script.string() + "' >'" + out.string() + "' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command << "\n" << read_whole(out);
        texts[k++] = read_whole(out);
    }
    EXPECT_EQ(texts[0], texts[1]);
    // The count printed, then `source also` and the function its file's definition makes.
    std::string& text = texts[0];
    size_t count_end = text.rfind("\nalso: func [", text.rfind("\nalso: func [") - 1);
    ASSERT_NE(count_end, std::string::npos) << text;
    size_t count_start = text.rfind('\n', count_end - 1) + 1;
    EXPECT_GT(std::stoi(text.substr(count_start, count_end - count_start)), 100);
    std::string tail = text.substr(count_end + 1);
    size_t half = tail.size() / 2;
    EXPECT_EQ(tail.substr(0, half), tail.substr(half)) << tail;
    EXPECT_NE(tail.find("value1 [any-type!] value2 [any-type!]"), std::string::npos) << tail;
}

TEST(BootFaults, AWrongMagicEndsTheProcessWithAMessage) {
    static const uint8_t image[] = {'Z', 'O', 'L', 'B', 'I', 'X', 1, 5, 0, 0};
    EXPECT_EXIT(zolbin_load_boot(image, sizeof image, false), ::testing::ExitedWithCode(1), "Not a Zolbin file");
}

TEST(BootFaults, CorruptCompressedDataEndTheProcessWithAMessage) {
    static const uint8_t image[] = {'Z', 'O', 'L', 'B', 'I', 'N', 1, 7, 4, 0, 0, 0, 9, 0, 0, 0, 1, 2, 3, 4};
    EXPECT_EXIT(zolbin_load_boot(image, sizeof image, false), ::testing::ExitedWithCode(1), "compressed data corrupted");
}

TEST(BootFaults, AMalformedRecordEndsTheProcessAsAnUncaughtError) {
    static const uint8_t image[] = {'Z', 'O', 'L', 'B', 'I', 'N', 1, 1, 1, 1, 0xC5};
    EXPECT_EXIT(zolbin_load_boot(image, sizeof image, false), ::testing::ExitedWithCode(254),
                "ZOLBIN - invalid record at index 11");
}

}  // namespace
}  // namespace zol::test
