// The table of routines.
#include "routines.h"

#include <cstring>
#include <string>

#include "runtime/datatypes/symbol.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/values/hashtable.h"
#include "platform/platform.h"

namespace zol {

namespace {

struct Entry {
    RoutineRow row;
    bool bound;  // a stub named it while the boot image was made
};
std::vector<Entry>& routines() {
    static auto* table = new std::vector<Entry>;
    return *table;
}

// The entries by code number, for the calls: a plain array, read without the guarded first use of the table's
// accessor. Kept in step by routine_register.
std::vector<RoutineFn>& entry_fns() {
    static auto* fns = new std::vector<RoutineFn>;
    return *fns;
}
RoutineFn* g_entry_fns = nullptr;
uint32_t g_entry_count = 0;

// The routines by name: open addressing over routine numbers (0 for an empty slot), at most half full, so
// that registering the hundreds of routines at each start costs a probe each, not a scan of the table.
std::vector<uint32_t>& by_name() {
    static auto* index = new std::vector<uint32_t>;
    return *index;
}

// The slot of name's number in the index, or of the empty slot where it would go.
uint32_t& slot_of(const char* name) {
    std::vector<uint32_t>& index = by_name();
    size_t mask = index.size() - 1;
    size_t i = hash_murmur3(reinterpret_cast<const uint8_t*>(name), std::strlen(name)) & mask;
    for (;; i = (i + 1) & mask) {
        uint32_t n = index[i];
        if (n == 0 || std::strcmp(routines()[n - 1].row.name, name) == 0) return index[i];
    }
}

void grow_index() {
    std::vector<uint32_t>& index = by_name();
    index.assign(index.empty() ? 256 : index.size() * 2, 0);
    for (uint32_t n = 1; n <= routines().size(); n++) slot_of(routines()[n - 1].row.name) = n;
}

// Refuses a stub (only the image's builder checks them): says what is wrong on stderr, then raises
// bad-func-def with the entry's word, whose report shows the stub.
[[noreturn]] void refuse_stub(const Cell* entry_word, const char* name, const std::string& why) {
    std::string line = "The routine stub " + std::string(name) + ": " + why + "\n";
    platform::write_stderr(line.data(), line.size());
    fire(ERR_SCRIPT_BAD_FUNC_DEF, entry_word);
}

}  // namespace

uint32_t routine_register(const RoutineRow& row) {
    if (2 * (routines().size() + 1) > by_name().size()) grow_index();
    uint32_t& slot = slot_of(row.name);
    if (slot) {
        routines()[slot - 1].row = row;
        entry_fns()[slot - 1] = row.fn;
        return slot;
    }
    routines().push_back(Entry{row, false});
    entry_fns().push_back(row.fn);
    g_entry_fns = entry_fns().data();
    g_entry_count = uint32_t(entry_fns().size());
    slot = uint32_t(routines().size());
    return slot;
}

void routines_register(RoutineTable rows) {
    for (const RoutineRow& row : rows) routine_register(row);
}

uint32_t routine_lookup(const char* name) { return by_name().empty() ? 0 : slot_of(name); }

RoutineFn routine_entry(uint32_t n) { return n - 1 < g_entry_count ? g_entry_fns[n - 1] : nullptr; }  // 0 wraps past the count

void routine_check_stub(const Cell* entry_word, uint32_t arity) {
    const char* name = symbol_c_string(word_symbol(entry_word));
    uint32_t n = routine_lookup(name);
    if (n == 0) refuse_stub(entry_word, name, "no routine table registers it");
    Entry& e = routines()[n - 1];
    if (e.row.arity != arity) {
        refuse_stub(entry_word, name,
                    "its spec takes " + std::to_string(arity) + " arguments, its table row " + std::to_string(e.row.arity));
    }
    e.bound = true;
}

std::vector<const RoutineRow*> routines_unbound() {
    std::vector<const RoutineRow*> found;
    for (const Entry& e : routines()) {
        if (!e.bound) found.push_back(&e.row);
    }
    return found;
}

}  // namespace zol
