// The memory manager: node table, series buffers and the tracked heap.
//
// A small buffer is a slot of a size-class page (pages.cpp); any other is one block from the C allocator,
// kept on a list for the sweep. The node table maps node ids to buffers; a free node's entry holds the next
// free id, tagged with bit 0 so it can never look like a buffer address.
#include "memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "exits.h"
#include "gc.h"
#include "pages.h"
#include "platform/platform.h"
#include "system.h"

namespace zol {

Series** g_nodes = nullptr;

namespace {

uint32_t g_node_capacity = 0;
uint32_t g_node_next = 1;  // ids below this have been handed out at least once
uint32_t g_free_head = 0;  // first free node id; 0 when none
MemoryStats g_stats{};
// Buffers replaced while code may still read them: freed at the next collection. They are chained through
// the code word of their headers (its decoded form dropped first), so abandoning one never allocates.
Series* g_abandoned = nullptr;

inline Series* abandoned_next(const Series* s) { return static_cast<Series*>(s->code); }
inline void abandon(Series* s) {
    series_changed(s);
    // A short header has no chain word, and its data must stay readable: no node names it and no mark will
    // reach it, so the sweep after the next collection frees it like any dead buffer (it is never C++'s own).
    if (s->flags & SER_SHORT) return;
    s->code = g_abandoned;
    g_abandoned = s;
    // A sweep of its page before the next collection keeps it: its mark is still set, from that collection
    // or from its placing in a page that waited for its sweep.
}


constexpr uint32_t FIRST_NODE_COUNT = 10000;
constexpr uint32_t MAX_NODES = 0x7FFFFFFF;
constexpr uint32_t MIN_BUFFER_SIZE = 16;

inline bool entry_is_free(const Series* s) { return (reinterpret_cast<uintptr_t>(s) & 1) != 0; }
inline Series* free_entry(uint32_t next) { return reinterpret_cast<Series*>((uintptr_t(next) << 1) | 1); }
inline uint32_t free_next(const Series* s) { return uint32_t(reinterpret_cast<uintptr_t>(s) >> 1); }

inline uint64_t footprint(const Series* s) { return series_footprint(s); }

// Text and binaries of at most this many bytes take a short header (see Series): their data starts where a
// block's header goes on, so a slot holds 8 more bytes of it.
constexpr uint64_t MAX_SHORT = pages::MAX_SMALL + SHORT_SAVED;
inline bool short_unit(uint32_t unit) { return unit == 1 || unit == 2 || unit == 4 || unit == 8; }
// The data size a short buffer of the given bytes asks of the size classes, counted as a full header's: the
// bytes past the 8 the short header gives, in whole steps of 8 (the class reached may be larger). A sanitizer
// build, whose buffers are all blocks of the C allocator, asks for the class's size itself, so that its
// buffers have the sizes they have elsewhere.
inline uint64_t short_slot_size(uint64_t bytes) {
    uint64_t size = round_up(bytes > SHORT_SAVED ? bytes - SHORT_SAVED : 0, 8);
    if (!pages::ENABLED) size = pages::CLASS_SIZES[pages::class_of(uint32_t(size))];
    return size;
}
// Whether a short buffer takes a tiny header instead (see Series): its units fit a 4-byte alignment.
inline bool tiny(uint64_t bytes, uint32_t unit) { return bytes <= TINY_DATA && unit <= 4; }

// The slot a copy of text of n bytes (n at most MAX_SHORT) takes, by n: its class (pages::TINY for a tiny one),
// the place bits and data size its header gets, and its footprint. Tabled once, so that a piece split off a
// text finds all it needs of its slot in one line of the table, without a branch on its kind.
struct TextSlot {
    uint32_t flags;  // SER_PAGED, SER_SHORT, SER_TINY for a tiny one, SER_IN_USE
    uint32_t size;
    uint16_t klass;
    uint16_t footprint;
    uint32_t data_at;  // the data's offset in the slot (and a line of 16 bytes: the index is a shift)
};
static_assert(sizeof(TextSlot) == 16);
TextSlot g_text_slots[MAX_SHORT + 1];

void table_text_slots() {
    for (uint32_t n = 0; n <= MAX_SHORT; n++) {
        uint32_t klass = tiny(n, 1) ? pages::TINY : pages::class_of(uint32_t(short_slot_size(n)));
        uint32_t flags = SER_PAGED | SER_SHORT | SER_IN_USE | (klass == pages::TINY ? SER_TINY : 0);
        uint32_t size = klass == pages::TINY ? TINY_DATA : pages::CLASS_SIZES[klass] + SHORT_SAVED;
        g_text_slots[n] = {flags, size, uint16_t(klass), uint16_t(size + BUFFER_OVERHEAD - header_saved(flags)),
                           uint32_t(sizeof(Series) - header_saved(flags))};
    }
}

// What a new buffer keeps when it takes a source's flags: where it lives, and the mark it was born with while
// a collection marks (a big buffer's mark is its flag), without which the sweep would free the copy.
constexpr uint32_t SER_BORN_FLAGS = SER_PLACE_FLAGS | SER_MARK;

// The buffers of the C allocator, chained through a link in front of each, for the sweep to walk.
struct BigLink {
    BigLink* prev;
    BigLink* next;
};
static_assert(sizeof(BigLink) == 16);  // keeps the buffer 16-byte aligned
BigLink g_big{&g_big, &g_big};

inline BigLink* link_of(Series* s) { return reinterpret_cast<BigLink*>(s) - 1; }
inline Series* series_of(BigLink* l) { return reinterpret_cast<Series*>(l + 1); }

// The next buffer of the C allocator the lazy sweep looks at (null when none waits). A program of many
// mid-sized blocks has a hundred thousand of them, whose walk in the pause that ends a collection would take tens
// of milliseconds: they are swept a few at each of their allocations and in slices before the next collection
// starts. Buffers made meanwhile go in front of the list, where the sweep has been.
BigLink* g_big_sweep = nullptr;

void big_unlink(Series* s) {
    BigLink* l = link_of(s);
    if (l == g_big_sweep) g_big_sweep = l->next;
    l->prev->next = l->next;
    l->next->prev = l->prev;
}

[[noreturn]] void out_of_memory() { fire(ERR_INTERNAL_NO_MEMORY); }

// The reserve freed when memory runs out, so that raising no-memory and handling it have room. It is
// address space taken from the system beside the C allocator (never touched, so it costs no memory), big
// enough for the allocator to extend its heap by another mapping (it maps at least 1 MB at a time);
// releasing it gives the room back to every kind of allocation.
constexpr size_t RESERVE_BYTES = 4u << 20;
void* g_reserve = nullptr;

// While a failure is to be injected or the reserve is out, every allocation takes the full path: its fast
// paths test this one flag, which those two settle, instead of both.
bool g_full_path = true;
uint64_t g_fail_at = 0;  // allocation count at which an injected failure happens; 0 for none
inline void settle_full_path() { g_full_path = g_fail_at != 0 || !g_reserve; }

// Takes the reserve back when the system has room for it and as much again: taken back while memory is
// still short, it would take from the code handling no-memory the room it was freed for.
void take_reserve() {
    if (g_reserve) return;
    void* probe = platform::map_pages(2 * RESERVE_BYTES);
    if (!probe) return;
    platform::unmap_pages(probe, 2 * RESERVE_BYTES);
    g_reserve = platform::map_pages(RESERVE_BYTES);
    settle_full_path();
}

// While the reserve is out, every RESERVE_BYTES of buffers allocated try to take it back, so that memory
// running out again finds it there even when no collection came in between.
uint64_t g_reserve_countdown = 0;

inline void count_toward_reserve(uint64_t bytes) {
    if (g_reserve) return;
    if (g_reserve_countdown > bytes) {
        g_reserve_countdown -= bytes;
        return;
    }
    g_reserve_countdown = RESERVE_BYTES;
    take_reserve();
}

bool free_reserve() {
    if (!g_reserve) return false;
    platform::unmap_pages(g_reserve, RESERVE_BYTES);
    g_reserve = nullptr;
    settle_full_path();
    return true;
}

uint64_t g_injected = 0;

// Counts an allocation; true when this one is to fail.
inline bool injected_failure() {
    if (++g_stats.allocations != g_fail_at) return false;
    g_fail_at = 0;
    settle_full_path();
    g_injected++;
    return true;
}

// The C allocator's answer; a failure retries after what the runtime holds has been given back (collect
// tells whether a collection may run here). Null means there is nothing left: the reserve is then freed,
// not spent on this request, so that raising no-memory and the code that catches it find room.
template <typename Alloc>
void* system_alloc(Alloc alloc, bool collect) {
    void* p = alloc();
    if (p) return p;
    if (collect && g_gc_enabled) gc_collect();
    pages::release_empty();
    p = alloc();
    if (!p) free_reserve();
    return p;
}

// Grows the node table: doubled, or by a quarter when twice the table is more than the system will give.
// A small table is a block of the C heap; from MAPPED_TABLE_BYTES on it has pages of its own, which the
// system moves as it grows without a copy. Grown in the heap, each older table would be left there as free
// room that stays resident, a few megabytes once a load makes some hundred thousand values.
constexpr uint64_t MAPPED_TABLE_BYTES = 128 << 10;
bool g_nodes_mapped = false;

Series** resize_node_table(uint64_t capacity) {
    uint64_t bytes = sizeof(Series*) * capacity;
    if (g_nodes_mapped) {
        auto* table = static_cast<Series**>(platform::remap_pages(g_nodes, sizeof(Series*) * uint64_t(g_node_capacity), bytes));
        if (table) platform::advise_large_pages(table, bytes);
        return table;
    }
    if (bytes < MAPPED_TABLE_BYTES) return static_cast<Series**>(std::realloc(g_nodes, bytes));
    auto* table = static_cast<Series**>(platform::map_pages(bytes));
    if (!table) return nullptr;
    platform::advise_large_pages(table, bytes);
    std::memcpy(table, g_nodes, sizeof(Series*) * g_node_next);  // entries past the next id are not set yet
    std::free(g_nodes);
    g_nodes_mapped = true;
    return table;
}

bool try_grow_node_table() {
    for (uint64_t step : {uint64_t(g_node_capacity), uint64_t(g_node_capacity) / 4 + 1}) {
        uint64_t bigger = std::min<uint64_t>(uint64_t(g_node_capacity) + step, MAX_NODES);
        if (auto* table = resize_node_table(bigger)) {
            g_nodes = table;
            g_node_capacity = uint32_t(bigger);
            g_stats.node_capacity = g_node_capacity;
            return true;
        }
    }
    return false;
}

// Makes sure node_alloc has a node to give: a free one, or room at the end of the table. When the table
// cannot grow, a collection may give nodes back instead. Called where a collection may run.
void reserve_node() {
    if (g_free_head || g_node_next < g_node_capacity) return;
    if (g_node_capacity >= MAX_NODES || injected_failure()) out_of_memory();
    if (try_grow_node_table()) return;
    if (g_gc_enabled) gc_collect();
    if (g_free_head) return;
    pages::release_empty();
    if (try_grow_node_table()) return;
    free_reserve();
    out_of_memory();
}

// A slot of a size class; a failure retries as system_alloc does.
Series* small_alloc(uint32_t klass) {
    Series* s = pages::alloc(klass);
    if (s) return s;
    if (g_gc_enabled) gc_collect();
    pages::release_empty();
    if ((s = pages::alloc(klass))) return s;
    free_reserve();
    return nullptr;
}

void release_dead(Series* s);

// Sweeps at most count buffers of the C allocator that wait for it; answers whether none is left.
bool sweep_big(uint64_t count) {
    while (g_big_sweep) {
        if (g_big_sweep == &g_big) {
            g_big_sweep = nullptr;
            break;
        }
        if (count-- == 0) return false;
        BigLink* l = g_big_sweep;
        g_big_sweep = l->next;
        Series* s = series_of(l);
        if (s->flags & (SER_MARK | SER_HEAP)) {
            s->flags &= ~SER_MARK;
        } else {
            release_dead(s);
            big_unlink(s);
            std::free(l);
        }
    }
    return true;
}
// Buffers swept at each allocation of one while they wait, and in each slice.
constexpr uint64_t BIG_SWEEP_EACH = 8;
constexpr uint64_t BIG_SWEEP_SLICE = 2048;

constexpr uint64_t LARGE_PAGED_BYTES = 4 << 20;

// A block of the C allocator for a buffer of size data bytes, on the list of such buffers.
Series* big_alloc(uint64_t size) {
    if (g_big_sweep) sweep_big(BIG_SWEEP_EACH);
    auto* l = static_cast<BigLink*>(system_alloc([&] { return std::malloc(sizeof(BigLink) + sizeof(Series) + size); }, true));
    if (!l) return nullptr;
    // A buffer this big is filled soon (a long text's pieces, a file read whole): large pages take a fault
    // each where small ones would take hundreds.
    if (size >= LARGE_PAGED_BYTES) platform::advise_large_pages(l, sizeof(BigLink) + sizeof(Series) + size);
    l->next = g_big.next;
    l->prev = &g_big;
    g_big.next->prev = l;
    g_big.next = l;
    Series* s = series_of(l);
    s->flags = 0;
    s->size = uint32_t(size);
    return s;
}

// A buffer of count units with no node yet (heap: one the collector never frees). This is where the
// collector may run.
Series* alloc_buffer(uint64_t count, uint32_t unit, int32_t head_offset, bool heap = false) {
    // Without a division: a count within the limit times a 32-bit unit cannot overflow 64 bits.
    if (unit == 0 || count > MAX_BUFFER_SIZE || count * unit > MAX_BUFFER_SIZE) out_of_memory();
    ZOL_ASSERT((unit & (unit - 1)) == 0 && unit <= SER_UNIT_MASK);  // Series::used() shifts by it
    uint64_t bytes = count * unit;
    // Short text and binaries take a short header: their size counts as a full header's 8 bytes smaller.
    // (A sanitizer build gives them blocks of the C allocator of the same sizes, so that it checks them too.)
    bool is_short = !heap && short_unit(unit) && bytes <= MAX_SHORT;
    bool is_tiny = is_short && tiny(bytes, unit);
    uint64_t size = is_short ? short_slot_size(bytes) : round_up(bytes, 16);
    // An empty block (a leaf of a tree, a block to be filled later) takes no data area: most stay empty,
    // and the first append grows it like any full block.
    if (size < MIN_BUFFER_SIZE && unit != sizeof(Cell) && !is_short) size = MIN_BUFFER_SIZE;
    if (g_stats.allocated_since_gc + size + BUFFER_OVERHEAD >= g_gc_due) gc_entry(size + BUFFER_OVERHEAD);
    if (injected_failure()) out_of_memory();
    Series* s = !heap && pages::small(size) ? small_alloc(is_tiny ? pages::TINY : pages::class_of(uint32_t(size)))
                                            : big_alloc(size);
    if (!s) out_of_memory();
    size = s->size;  // a slot may be larger than asked
    s->flags = (s->flags & SER_PAGED) | unit | SER_IN_USE | SER_ALLOCATED | (heap ? SER_HEAP : 0);
    if (is_tiny) {
        s->flags |= SER_SHORT | SER_TINY;
        size = TINY_DATA;
    } else if (is_short) {
        s->flags |= SER_SHORT;
        size += SHORT_SAVED;
    }
    if (size + BUFFER_OVERHEAD >= MAX_FRAME_SIZE) s->flags |= SER_BIG;
    uint32_t offset;
    if (head_offset == HEAD_MIDDLE) {
        s->flags |= SER_MID_HEAD;
        offset = uint32_t(size / 2) & ~(unit - 1);  // keep units aligned
    } else {
        offset = uint32_t(head_offset);
    }
    if (!(s->flags & SER_PAGED)) s->node = 0;  // a slot keeps the node it had, if any
    s->size = uint32_t(size);
    s->head = s->tail = offset;
    if (!is_tiny) s->code = nullptr;  // a tiny slot ends before it
    // Born black while marking: marking need not scan what it holds (a slot had its mark and stamp as it was
    // taken from its page).
    if (!(s->flags & SER_PAGED)) {
        if (g_gc_marking) s->flags |= SER_MARK;
        s->mark_next = g_gc_stamp;
    }
    g_stats.live_bytes += footprint(s);
    g_stats.allocated_since_gc += footprint(s);
    count_toward_reserve(footprint(s));
    return s;
}

void free_buffer(Series* s) {
    series_changed(s);
    g_stats.live_bytes -= footprint(s);
    if (s->flags & SER_PAGED) {
        pages::free(s);
        return;
    }
    big_unlink(s);
    std::free(link_of(s));
}

// A dead buffer of the C allocator the sweep found: its node goes too.
void release_dead(Series* s) {
    series_changed(s);
    g_stats.live_bytes -= footprint(s);
    if (s->node) node_free(s->node);
}

// What the sweep of a page freed. A dead slot keeps its node for its next buffer (the node table's entry
// already names the slot), so that neither the sweep nor the next allocation there touches the node table.
void page_swept(uint64_t bytes, uint32_t named) {
    g_stats.live_bytes -= bytes;
    g_stats.nodes_in_use -= named;
}

// Gives back a node that names no buffer, kept by a slot that now takes another one's buffer.
void node_unbind(uint32_t node) {
    g_nodes[node] = free_entry(g_free_head);
    g_free_head = node;
}

// A slot of a page being freed: the node it kept, if any, goes back.
void forget_slot(Series* s) {
    if (s->node) node_unbind(s->node);
}

// Gives the node a new buffer of new_size bytes (0: twice the old size) and returns it; the old buffer is
// handed back through old_out, untouched.
Series* replace_buffer(uint32_t node, uint64_t new_size, Series** old_out, bool keeps_cells) {
    Series* old = g_nodes[node];
    if (new_size == 0) new_size = old->size ? uint64_t(old->size) * 2 : MIN_BUFFER_SIZE;
    uint32_t unit = old->unit();
    Series* fresh = alloc_buffer(new_size / unit, unit, 0, old->flags & SER_HEAP);
    if (fresh->node) node_unbind(fresh->node);
    old = g_nodes[node];
    // The node's new buffer starts without a decoded form, but with the block's history. One that will hold
    // the cells as they are needs no write barrier: it takes the old one's mark, place on the collector's list
    // and stamp, and marking scans it as it would have the old one.
    if (keeps_cells) {
        series_code_changed(old);
    } else {
        series_changed(old);
    }
    uint32_t used = old->tail - old->head;
    if (used > fresh->size) used = fresh->size;
    // A block on the collector's list stays there under its new buffer (the list runs through the headers).
    fresh->flags = (old->flags & ~(SER_PLACE_FLAGS | SER_MID_HEAD | SER_MARK)) |
                   (fresh->flags & (SER_PLACE_FLAGS | SER_MARK));
    if (!(fresh->flags & SER_TINY)) fresh->mark_next = old->mark_next;  // a tiny buffer's data lies there
    if (old->flags & SER_INDEXED) fresh->code = old->code;  // the table goes with the cells
    // During marking the new buffer takes the old one's mark rather than the one it was born with: a buffer
    // of references that marking has not reached yet (a hash table's, its chains, a block's cells) must still be
    // walked when it is reached.
    if (g_gc_marking && !series_marked(old)) {
        if (fresh->flags & SER_PAGED) {
            pages::unmark(fresh);
        } else {
            fresh->flags &= ~SER_MARK;
        }
    }
    fresh->node = node;
    fresh->head = 0;
    fresh->tail = used;
    g_nodes[node] = fresh;
    old->node = 0;
    old->flags &= ~SER_IN_USE;
    *old_out = old;
    return fresh;
}

}  // namespace

const MemoryStats& memory_stats() { return g_stats; }

void memory_init() {
    pages::init(page_swept, forget_slot);
    table_text_slots();
    g_node_capacity = FIRST_NODE_COUNT;
    // Not cleared: an entry is read only once node_alloc has handed its id out and set it, so the table's
    // pages are touched as nodes are used, not all at start-up.
    g_nodes = static_cast<Series**>(std::malloc(sizeof(Series*) * g_node_capacity));
    if (!g_nodes) runtime_error(94, 0);
    g_nodes[0] = nullptr;
    g_node_next = 1;
    g_free_head = 0;
    g_stats = MemoryStats{};
    g_stats.node_capacity = g_node_capacity;
    take_reserve();
}

void memory_release_all() {
    for (uint32_t id = 1; id < g_node_next; id++) {
        if (node_in_use(id)) series_changed(g_nodes[id]);
    }
    g_abandoned = nullptr;  // each is a page's slot or on the list of the others
    for (BigLink* l = g_big.next; l != &g_big;) {
        BigLink* next = l->next;
        std::free(l);
        l = next;
    }
    g_big.next = g_big.prev = &g_big;
    g_big_sweep = nullptr;
    pages::release_all();
    free_reserve();
    if (g_nodes_mapped) {
        platform::unmap_pages(g_nodes, sizeof(Series*) * uint64_t(g_node_capacity));
    } else {
        std::free(g_nodes);
    }
    g_nodes_mapped = false;
    g_nodes = nullptr;
    g_node_capacity = 0;
    g_node_next = 1;
    g_free_head = 0;
    uint64_t tracked = g_stats.tracked_bytes;
    g_stats = MemoryStats{};
    g_stats.tracked_bytes = tracked;
}

// A node once reserve_node has made sure there is one.
inline uint32_t node_take() {
    uint32_t id;
    if (g_free_head) {
        id = g_free_head;
        g_free_head = free_next(g_nodes[id]);
    } else {
        id = g_node_next++;
    }
    g_stats.nodes_in_use++;
    return id;
}

uint32_t node_alloc() {
    reserve_node();
    uint32_t id = node_take();
    g_nodes[id] = nullptr;
    return id;
}

void node_free(uint32_t node) {
    g_nodes[node] = free_entry(g_free_head);
    g_free_head = node;
    g_stats.nodes_in_use--;
}

bool node_in_use(uint32_t node) {
    if (node == 0 || node >= g_node_next || !g_nodes[node] || entry_is_free(g_nodes[node])) return false;
    // A node kept by a free slot of a page still names it: the slot says whether it holds a buffer.
    const Series* s = g_nodes[node];
    return !(s->flags & SER_PAGED) || (s->flags & SER_IN_USE);
}

uint32_t node_table_size() { return g_node_next; }

// The node of a new buffer: the one its slot kept, or a new one (reserve_node made sure there is one, and
// the buffer's allocation only ever gives nodes back).
inline uint32_t name_buffer(Series* s) {
    if (s->node) {
        ZOL_ASSERT(g_nodes[s->node] == s);
        g_stats.nodes_in_use++;
        return s->node;
    }
    ZOL_ASSERT(g_free_head || g_node_next < g_node_capacity);
    uint32_t node = node_take();
    s->node = node;
    g_nodes[node] = s;
    return node;
}

// The common allocation, in line: a small buffer whose class's current page has a slot, a node at hand,
// no collection due, no failure to inject and the reserve in place. Null (nothing changed) otherwise.
// Always inlined, so that a caller whose unit is a constant (copies of text in bytes) gets its size class
// worked out without the tests for the other units.
[[gnu::always_inline]] inline Series* alloc_small_now(uint64_t count, uint32_t unit) {
    if (!pages::ENABLED || count > pages::MAX_SMALL) return nullptr;
    // A count this low times a unit cannot overflow.
    bool is_short = short_unit(unit) && count * unit <= MAX_SHORT;
    bool is_tiny = is_short && tiny(count * unit, unit);
    uint32_t size = uint32_t(is_short ? short_slot_size(count * unit) : round_up(count * unit, 16));
    if (size > pages::MAX_SMALL || (size == 0 && unit != sizeof(Cell) && !is_short)) return nullptr;
    if (g_stats.allocated_since_gc + size + BUFFER_OVERHEAD >= g_gc_due) return nullptr;
    if (g_full_path) return nullptr;
    if (!g_free_head && g_node_next == g_node_capacity) return nullptr;
    Series* s = pages::take_current(is_tiny ? pages::TINY : pages::class_of(size));
    if (!s) return nullptr;
    g_stats.allocations++;
    s->head = s->tail = 0;
    if (is_tiny) {
        s->flags = SER_PAGED | unit | SER_IN_USE | SER_ALLOCATED | SER_SHORT | SER_TINY;
        s->size = TINY_DATA;
    } else {
        s->flags = SER_PAGED | unit | SER_IN_USE | SER_ALLOCATED | (is_short ? SER_SHORT : 0);
        s->size += is_short ? SHORT_SAVED : 0;
        s->code = nullptr;
    }
    // Born black while marking: take_current marked it and gave it the cycle's stamp.
    uint64_t bytes = footprint(s);
    g_stats.live_bytes += bytes;
    g_stats.allocated_since_gc += bytes;
    return s;
}

uint32_t series_alloc(uint64_t count, uint32_t unit, int32_t head_offset) {
    if (head_offset == 0) {
        if (Series* s = alloc_small_now(count, unit)) return name_buffer(s);
    }
    // The node first: a failure to find one then leaves no buffer behind, and the buffer's allocation
    // (which may collect) only ever gives nodes back.
    reserve_node();
    return name_buffer(alloc_buffer(count, unit, head_offset));
}

uint32_t series_alloc_heap(uint64_t count, uint32_t unit, int32_t head_offset) {
    reserve_node();
    return name_buffer(alloc_buffer(count, unit, head_offset, true));
}

// Cell series are most of what a load makes: their fast path is worked out for the one unit.
uint32_t series_alloc_cells(uint64_t n) {
    if (Series* s = alloc_small_now(n, sizeof(Cell))) return name_buffer(s);
    return series_alloc(n, sizeof(Cell), 0);
}
uint32_t series_alloc_cells_now(uint64_t n) {
    Series* s = alloc_small_now(n, 16);
    return s ? name_buffer(s) : 0;
}

uint32_t series_alloc_cells_unset(uint64_t n) {
    uint32_t node = series_alloc_cells(n ? n : 1);
    Series* s = g_nodes[node];
    auto* cells = reinterpret_cast<Cell*>(s->data());
    for (uint32_t i = 0; i < s->size / 16; i++) set_unset(&cells[i]);
    return node;
}

uint32_t series_alloc_bytes(uint64_t n) { return series_alloc(n, 1, 0); }

uint32_t series_alloc_units(uint64_t n, uint32_t unit) { return series_alloc(n, unit, 0); }

uint32_t series_alloc_bytes_filled(uint64_t n, uint8_t byte) {
    uint32_t node = series_alloc_bytes(n);
    Series* s = g_nodes[node];
    std::memset(s->data(), byte, s->size);
    return node;
}

void series_set_flags(uint32_t node, uint32_t bits) { g_nodes[node]->flags |= bits; }

void series_free_heap(uint32_t node) {
    Series* s = g_nodes[node];
    // A block the write barrier scanned is no longer grey but may still be on the marking list.
    if ((s->flags & SER_GREY) || (g_gc_marking && series_marked(s))) gc_forget_grey(node);
    s->node = 0;  // a slot given back this way keeps no node
    free_buffer(s);
    node_free(node);
}

void series_forget_finding(Series* s) {
    s->flags &= ~SER_NO_SET_OR_BLOCK;
    if (s->code) series_drop_code(s);
}

void series_release(uint32_t node) { series_free_heap(node); }

void series_abandon(Series* s) { abandon(s); }

Series* series_cut_tail(uint32_t node, uint32_t index) {
    Series* s = g_nodes[node];
    uint32_t unit = s->unit();
    if (index >= s->used()) {
        series_code_changed(s);
        return s;
    }
    if (g_series_watches) [[unlikely]] series_watch_drop(node, index, s->used() - index);
    if (gc_barrier_due(s) && gc_cut_moves(s, index)) {
        // The new buffer takes the block's mark, list link and stamp as it stands once allocating it (which may
        // step the marking, or end it) is done; the collector then settles what marking still owes the old one.
        Series* old;
        Series* fresh = replace_buffer(node, std::max<uint64_t>(uint64_t(index) * unit, MIN_BUFFER_SIZE), &old, true);
        std::memcpy(fresh->data(), old->head_ptr(), uint64_t(index) * unit);
        fresh->tail = index * unit;
        gc_keep_remnant(node, old);
        return fresh;
    }
    series_units_to_remove(s, index, s->used() - index, false);
    s->tail = s->head + index * unit;
    return s;
}

Series* series_grow_buffer(uint32_t node, uint64_t new_size) {
    Series* old;
    Series* fresh = replace_buffer(node, new_size, &old, false);
    abandon(old);
    return fresh;
}

namespace {

// A buffer of the C allocator that grows from its head keeps its memory: the allocator extends or moves the
// block (a large one by remapping its pages, without a copy), so a text built by appends neither copies its
// earlier sizes nor touches fresh memory for each of them. Null when the allocator has no room.
Series* grow_big(uint32_t node, uint64_t new_size) {
    uint32_t unit = g_nodes[node]->unit();
    uint64_t count = new_size / unit;
    if (count > MAX_BUFFER_SIZE / unit) out_of_memory();
    uint64_t size = round_up(count * unit, 16);
    if (g_stats.allocated_since_gc + size + BUFFER_OVERHEAD >= g_gc_due) gc_entry(size + BUFFER_OVERHEAD);
    if (injected_failure()) out_of_memory();
    Series* old = g_nodes[node];
    if (size <= old->size) return old;
    series_code_changed(old);  // the cells stay as they are: no write barrier
    uint64_t before = footprint(old);
    BigLink* link = link_of(old);
    BigLink* prev = link->prev;
    BigLink* next = link->next;
    // A failed attempt leaves the block as it was, on the list, for a collection to keep. (Its allocation
    // sweeps no buffer: the lazy sweep's place may be this one.)
    auto* moved = static_cast<BigLink*>(system_alloc(
        [&] { return std::realloc(link, sizeof(BigLink) + sizeof(Series) + size); }, true));
    if (!moved) return nullptr;
    if (g_big_sweep == link) g_big_sweep = moved;
    // Neighbours read again: a collection in a retry may have freed them.
    prev = moved->prev;
    next = moved->next;
    prev->next = moved;
    next->prev = moved;
    Series* s = series_of(moved);
    s->size = uint32_t(size);
    s->flags &= ~SER_MID_HEAD;  // the run history stays: it belongs to the block, not to its buffer
    if (size + BUFFER_OVERHEAD >= MAX_FRAME_SIZE) s->flags |= SER_BIG;
    g_nodes[node] = s;
    g_stats.live_bytes += footprint(s) - before;
    g_stats.allocated_since_gc += footprint(s) - before;
    count_toward_reserve(footprint(s) - before);
    return s;
}

}  // namespace

Series* series_expand(uint32_t node, uint64_t new_size) {
    Series* big = g_nodes[node];
    // (A short header stays with a small buffer: one growing out of it takes a full header.)
    if (!(big->flags & (SER_PAGED | SER_SHORT)) && big->head == 0) {
        if (new_size == 0) new_size = big->size ? uint64_t(big->size) * 2 : MIN_BUFFER_SIZE;
        if (new_size > big->size) {
            if (Series* grown = grow_big(node, new_size)) return grown;
            out_of_memory();
        }
    }
    Series* old;
    Series* fresh = replace_buffer(node, new_size, &old, true);
    uint64_t n = uint64_t(old->size) - old->head;
    if (n > fresh->size) n = fresh->size;
    std::memcpy(fresh->data(), old->data() + old->head, n);
    free_buffer(old);
    return fresh;
}

Series* series_expand_front(uint32_t node, uint64_t new_size, uint32_t front) {
    Series* old;
    Series* fresh = replace_buffer(node, new_size, &old, true);
    uint32_t used = old->tail - old->head;
    ZOL_ASSERT(uint64_t(front) + used <= fresh->size);
    std::memcpy(fresh->data() + front, old->head_ptr(), used);
    fresh->head = front;
    fresh->tail = front + used;
    free_buffer(old);
    return fresh;
}

Series* series_front_room(uint32_t node, uint64_t bytes, uint32_t align) {
    Series* s = g_nodes[node];
    if (s->head >= bytes) return s;
    uint64_t have = s->tail - s->head;
    uint64_t needed = have + bytes;
    uint64_t room = s->size >= needed ? s->size - needed : 0;
    if (room >= have / 4) {
        auto front = uint32_t(room / 2 / align * align + bytes);
        std::memmove(s->data() + front, s->head_ptr(), have);
        s->head = front;
        s->tail = front + uint32_t(have);
        return s;
    }
    uint64_t size = std::min<uint64_t>(needed * 2, MAX_BUFFER_SIZE);
    return series_expand_front(node, size, uint32_t((size - needed) / 2 / align * align + bytes));
}

void series_fit(uint32_t node) {
    Series* s = g_nodes[node];
    uint64_t size = std::max<uint64_t>(round_up(s->tail, 16), MIN_BUFFER_SIZE);
    if ((s->flags & (SER_PAGED | SER_SHORT)) || s->head != 0 || pages::small(size) || size >= s->size) return;
    series_code_changed(s);  // the cells stay as they are: no write barrier
    uint64_t before = footprint(s);
    // Shrinking keeps the block's start or moves it whole; a refusal leaves it as it was, which is no loss.
    BigLink* link = link_of(s);
    auto* moved = static_cast<BigLink*>(std::realloc(link, sizeof(BigLink) + sizeof(Series) + size));
    if (!moved) return;
    if (g_big_sweep == link) g_big_sweep = moved;
    moved->prev->next = moved;
    moved->next->prev = moved;
    s = series_of(moved);
    s->size = uint32_t(size);
    if (size + BUFFER_OVERHEAD < MAX_FRAME_SIZE) s->flags &= ~SER_BIG;
    g_nodes[node] = s;
    g_stats.live_bytes -= before - footprint(s);
}

Series* series_expand_filled(uint32_t node, uint64_t new_size, uint8_t byte) {
    uint32_t old_size = g_nodes[node]->size;
    Series* fresh = series_expand(node, new_size);
    if (fresh->size > old_size) std::memset(fresh->data() + old_size, byte, fresh->size - old_size);
    return fresh;
}

uint32_t series_copy_buffer(uint32_t node) {
    uint32_t unit = g_nodes[node]->unit();
    uint32_t copy = series_alloc(g_nodes[node]->size / unit, unit, 0);
    Series* src = g_nodes[node];
    Series* dst = g_nodes[copy];
    dst->flags = (src->flags & ~SER_SYSTEM_FLAGS) | (dst->flags & SER_BORN_FLAGS) | SER_IN_USE;
    std::memcpy(dst->data(), src->data() + src->head, src->size - src->head);
    dst->tail = src->tail - src->head;
    return copy;
}

namespace {

// Copies n bytes of text: up to 16 in at most two pairs of overlapping moves, more in moves of 16 and a last
// one that overlaps, all without a call. A copy of a word, a field or a log line's piece is a few
// instructions; a call to the C library's copy, or the string move a compiler makes of it here, costs
// more than the copy for these sizes.
inline void copy_bytes(uint8_t* to, const uint8_t* from, uint64_t n) {
    if (n > 16) {
        unsigned __int128 v;
        for (uint64_t i = 0; i < n - 16; i += 16) {
            std::memcpy(&v, from + i, 16);
            std::memcpy(to + i, &v, 16);
        }
        std::memcpy(&v, from + n - 16, 16);
        std::memcpy(to + n - 16, &v, 16);
    } else if (n >= 8) {
        uint64_t a, b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + n - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + n - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &b, 4);
    } else if (n) {
        uint8_t first = from[0], middle = from[n / 2], last = from[n - 1];
        to[0] = first, to[n / 2] = middle, to[n - 1] = last;
    }
}

// A copy of short text in bytes, the commonest copy (a piece split off, a key kept by a map), made in line from
// its class's current page when nothing else is due: alloc_small_now's tests, what the header takes of the
// slot read from the table, the source's flags and bytes found before the slot is taken (the compiler cannot
// tell the slot's stores from the source's) and the header written once. Null (nothing changed) otherwise.
[[gnu::always_inline]] inline Series* copy_text_now(const Series* src, uint32_t start, uint32_t count) {
    if (!pages::ENABLED || count > MAX_SHORT) return nullptr;
    // The line read whole, before the slot's stores (which could be the table's, for all the compiler knows).
    TextSlot slot = g_text_slots[count];
    uint64_t since_gc = g_stats.allocated_since_gc + slot.footprint;
    if (since_gc >= g_gc_due) return nullptr;
    if (g_full_path) return nullptr;
    if (!g_free_head && g_node_next == g_node_capacity) return nullptr;
    uint32_t flags = (src->flags & ~SER_SYSTEM_FLAGS) | slot.flags;
    const uint8_t* from = src->data() + src->head + start;
    Series* s = pages::take_slot(slot.klass);
    if (!s) return nullptr;
    g_stats.allocations++;
    g_stats.allocated_since_gc = since_gc;
    g_stats.live_bytes += slot.footprint;
    // Born black while marking: take_slot marked it; the cycle's stamp goes where a tiny buffer's data
    // then covers it.
    s->flags = flags;
    s->size = slot.size;
    s->head = 0;
    s->tail = count;
    s->mark_next = g_gc_stamp;
    ZOL_ASSERT(footprint(s) == slot.footprint);
    uint8_t* to = reinterpret_cast<uint8_t*>(s) + slot.data_at;
    ZOL_ASSERT(to == s->data());
    if (count >= 8 || (flags & SER_TINY)) {
        copy_bytes(to, from, count);
    } else {
        // 5 to 7 bytes in a short buffer: its first word is written whole, so what the text leaves of it
        // reads as zeros, as a new buffer's does.
        uint32_t a, b;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + count - 4, 4);
        uint64_t word = a | (uint64_t(b) << (8 * (count - 4)));
        std::memcpy(to, &word, 8);
    }
    return s;
}

// Any other copy: its allocation may collect, so the source is read again after it.
[[gnu::noinline]] uint32_t copy_range_made(uint32_t node, uint32_t start_unit, uint32_t count) {
    uint32_t unit = g_nodes[node]->unit();
    uint32_t copy = series_alloc(count, unit, 0);
    Series* src = g_nodes[node];
    Series* dst = g_nodes[copy];
    std::memcpy(dst->data(), src->head_ptr() + uint64_t(start_unit) * unit, uint64_t(count) * unit);
    dst->tail = count * unit;
    dst->flags = (src->flags & ~SER_SYSTEM_FLAGS) | (dst->flags & SER_BORN_FLAGS) | SER_IN_USE;
    return copy;
}

}  // namespace

uint32_t series_copy_range(uint32_t node, uint32_t start_unit, uint32_t count) {
    const Series* src = g_nodes[node];
    if (src->unit() == 1) {
        if (Series* dst = copy_text_now(src, start_unit, count)) return name_buffer(dst);
    }
    return copy_range_made(node, start_unit, count);
}

Cell* series_alloc_tail_growing(uint32_t node) {
    Series* s = series_expand(node, 0);
    auto* cell = reinterpret_cast<Cell*>(s->tail_ptr());
    set_unset(cell);
    s->tail += 16;
    // Past the tail: the cells marking must see are untouched, so no write barrier.
    series_code_changed(s);
    return cell;
}

Cell* block_alloc_tail(const Cell* block) { return series_alloc_tail(series_node(block)); }

void series_reserve_cells(uint32_t node, uint64_t n) {
    uint64_t need = uint64_t(g_nodes[node]->tail) + n * 16;
    if (need > g_nodes[node]->size) series_expand(node, need);
}

uint8_t* series_reserve_tail(uint32_t node, uint64_t n) {
    Series* s = g_nodes[node];
    if (uint64_t(s->tail) + n > s->size) s = series_expand(node, n > s->size ? 2 * n : 0);
    // Past the tail: the cells marking must see are untouched, so no write barrier.
    series_code_changed(s);
    uint8_t* at = s->tail_ptr();
    series_settle_new_cells(s, at, n);
    s->tail += uint32_t(n);
    return at;
}

void memory_fill(uint8_t* start, uint8_t* end, uint8_t byte) {
    if (end > start) std::memset(start, byte, size_t(end - start));
}

void memory_clear_words(uint32_t* first, uint32_t* last) {
    do {
        *first++ = 0;
    } while (first < last);
}

bool series_marked(const Series* s) {
    return (s->flags & SER_PAGED) ? pages::marked(s) : (s->flags & SER_MARK) != 0;
}

void memory_before_marking() {
    pages::finish_sweeps();
    sweep_big(UINT64_MAX);
}

bool memory_sweep_some(uint32_t page_count) { return sweep_big(BIG_SWEEP_SLICE) && pages::sweep_some(page_count); }

void memory_sweep(bool lazy) {
    // Abandoned buffers first: no node names them, and no mark reached them.
    for (Series* s = g_abandoned; s;) {
        Series* next = abandoned_next(s);
        s->code = nullptr;  // the chain, not a decoded form
        free_buffer(s);
        s = next;
    }
    g_abandoned = nullptr;
    sweep_big(UINT64_MAX);  // none waits: marking began by finishing them
    g_big_sweep = g_big.next;
    if (!lazy) sweep_big(UINT64_MAX);
    pages::sweep(lazy);
    g_stats.allocated_since_gc = 0;
    take_reserve();
}

bool memory_release_reserve() {
    bool had_pages = pages::release_empty();
    return free_reserve() || had_pages;
}

void memory_attached(int64_t bytes) {
    g_stats.attached_bytes += uint64_t(bytes);
    if (bytes > 0) g_stats.allocated_since_gc += uint64_t(bytes);
}

void memory_fail_allocation(uint64_t n) {
    g_fail_at = n ? g_stats.allocations + n : 0;
    settle_full_path();
}

uint64_t memory_injected_failures() { return g_injected; }

// --- tracked heap

namespace {
struct TrackedHeader {
    size_t size;
    size_t pad;  // keeps the caller's part 16-byte aligned
};
}  // namespace

void* tracked_alloc(size_t bytes) {
    if (injected_failure()) out_of_memory();
    auto* h = static_cast<TrackedHeader*>(system_alloc([&] { return std::malloc(sizeof(TrackedHeader) + bytes); }, false));
    if (!h) out_of_memory();
    h->size = bytes;
    g_stats.tracked_bytes += bytes;
    return h + 1;
}

void* tracked_realloc(void* block, size_t bytes) {
    if (!block) return tracked_alloc(bytes);
    TrackedHeader* h = static_cast<TrackedHeader*>(block) - 1;
    size_t old = h->size;
    if (injected_failure()) out_of_memory();
    auto* nh = static_cast<TrackedHeader*>(system_alloc([&] { return std::realloc(h, sizeof(TrackedHeader) + bytes); }, false));
    if (!nh) out_of_memory();
    nh->size = bytes;
    g_stats.tracked_bytes += bytes - old;
    return nh + 1;
}

void tracked_free(void* block) {
    if (!block) return;
    TrackedHeader* h = static_cast<TrackedHeader*>(block) - 1;
    g_stats.tracked_bytes -= h->size;
    std::free(h);
}

}  // namespace zol
