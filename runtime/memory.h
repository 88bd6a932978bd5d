// The memory manager: the node table and the series buffers it points at, plus the tracked heap.
// Values never hold a buffer address: they hold a node id, and the node table holds the buffer's current
// address, so a buffer can be replaced by a larger one by updating one node. Buffers never move otherwise
// (the collector does not compact), but a buffer pointer is only good until the next allocation that may
// grow that series or collect: keep the node, and read the buffer again after anything that allocates.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cell.h"

namespace zol {

// A series buffer: a header followed by the data area. head and tail are byte offsets into the data area;
// size is the data area's size in bytes (a multiple of 16; for a short header 16 or 8 more than a multiple of
// 16; 4 for a tiny one).
//
// A small series of 1-, 2-, 4- or 8-byte units (text, binaries, vectors) has a short header (SER_SHORT): its data starts
// right after mark_next, where a block's header goes on with code, which such a series never has. The data
// stays 8-byte aligned (C++ code keeps records of 64-bit fields in byte series). A string of up to 8 bytes
// then takes a 32-byte slot, where the full header would need 48. One of at most 4 bytes in units of up to 4
// bytes (an empty text, a JSON value or CSV field of a few letters) has a tiny header (SER_SHORT and SER_TINY):
// its data starts where mark_next goes, which only blocks use, and the buffer is a 24-byte slot; its data is
// 4-byte aligned, which its units need, and no record of 8 bytes fits it.
struct Series {
    uint32_t flags;
    uint32_t node;  // the node that refers to this buffer; 0 once the buffer has been abandoned
    uint32_t size;
    uint32_t head;
    uint32_t tail;
    // While a collection marks: the next marked block whose cells wait for a scan (a node; 0 ends the list).
    uint32_t mark_next;
    // The interpreter's decoded form of the block, or null; an abandoned buffer or a freed slot chains through
    // it instead. Any change to the cells drops it first: see series_cells_to_write. The pairs of a map!
    // that outgrew its scan hold the node of their hash table here instead (SER_INDEXED), which no code
    // form ever replaces: the pairs are never run.
    void* code;

    // The data area: after the full header, 8 bytes sooner after a short one and 12 after a tiny one (the
    // SER_SHORT and SER_TINY bits, shifted down, are those bytes: no branch).
    uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1) - ((flags >> 19) & 12); }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this + 1) - ((flags >> 19) & 12); }
    uint32_t unit() const { return flags & 0x1F; }
    uint8_t* head_ptr() { return data() + head; }
    uint8_t* tail_ptr() { return data() + tail; }
    uint8_t* end_ptr() { return data() + size; }
    // Used units from the buffer's head to its tail. A unit is a power of two (1, 2 or 4 bytes a character,
    // up to 8 an element of a vector, 16 a cell; alloc_buffer checks it): a shift rather than a division, which
    // takes the processor many times as long.
    uint32_t used() const { return (tail - head) >> __builtin_ctz(unit()); }
    // Whether a position (in units) is at or past the tail: used() without its shift.
    bool at_or_past_tail(uint32_t index) const { return uint64_t(index) * unit() >= tail - head; }
    // The cells of a cell series, to read: they are written through series_cells_to_write only. A cell
    // series always has the full header.
    const Cell* cells() const { return reinterpret_cast<const Cell*>(reinterpret_cast<const uint8_t*>(this + 1) + head); }
    // Used cells of a cell series (used() without its division).
    uint32_t cell_count() const { return (tail - head) >> 4; }
    const Cell* cell_tail() const { return reinterpret_cast<const Cell*>(reinterpret_cast<const uint8_t*>(this + 1) + tail); }
};
static_assert(sizeof(Series) == 32);

// A short header (see Series): the bit that, shifted down, makes the 8 bytes it saves.
constexpr uint32_t SER_SHORT = 0x400000;
// A finding about a cell series' cells, kept until they change: none of them is a set-word! or a block!
// (block_holds_set_word_or_block). Draw asks it of every block it may pass over unread, and meets the same
// long blocks paint after paint. Every door that writes cells clears it, as it drops the decoded form
// (series_code_changed); a copy starts without it. Only a block with a code word of its own holds it (never
// a short header's or an indexed one's).
constexpr uint32_t SER_NO_SET_OR_BLOCK = 0x800000;
// A cell series whose code word holds the node of the hash table indexing it (a map!'s pairs, see map.h):
// its copies and every cell naming it find the table there, and marking it marks the table.
constexpr uint32_t SER_INDEXED = 0x4000000;
constexpr uint32_t SHORT_SAVED = 8;  // data bytes a short header gives a slot
static_assert(((SER_SHORT >> 19) & 12) == SHORT_SAVED);
static_assert(offsetof(Series, code) == sizeof(Series) - SHORT_SAVED);
// A tiny header (see Series), always set with SER_SHORT: 4 bytes more of its slot are data.
constexpr uint32_t SER_TINY = 0x200000;
constexpr uint32_t TINY_SAVED = 12;
constexpr uint32_t TINY_DATA = 4;  // the data bytes of a tiny buffer
static_assert((((SER_SHORT | SER_TINY) >> 19) & 12) == TINY_SAVED);
static_assert(offsetof(Series, mark_next) == sizeof(Series) - TINY_SAVED);
// Header bytes a buffer's flags say it saves.
inline uint32_t header_saved(uint32_t flags) { return (flags >> 19) & 12; }

// The interpreter keeps a decoded form of blocks it runs again and again; it is good only while their cells
// stay as they were. Every change to the cells of a block (insert, remove, change, poke, sort, bind ...)
// calls series_changed first, which hands the form back to the collector client that made it (gc.h);
// freeing or replacing a buffer does the same.
void series_drop_code(Series* s);
// While a collection marks between allocations (gc.h), a cell series about to change has the values it holds
// now marked first, unless marking has scanned it already: whatever the change overwrites or drops was kept
// alive by the marks, so nothing that was reachable when marking began goes unmarked. A block marking has
// finished with in the cycle running (scanned, or made during it) holds the cycle's stamp in mark_next, which
// no node id equals, so the barrier costs one compare for it.
extern bool g_gc_marking;
extern uint32_t g_gc_stamp;
void gc_write_barrier(Series* s);
void gc_write_barrier_cell(Series* s, uint32_t index);
void gc_barrier_gap(Series* s, uint32_t index, uint32_t count);
void gc_barrier_drop(Series* s, uint32_t index, uint32_t count, bool shifts);
void gc_barrier_permute(Series* s, uint32_t from, uint32_t to, bool reversed);
bool gc_cut_moves(const Series* s, uint32_t index);
void gc_keep_remnant(uint32_t node, Series* old);
inline bool gc_barrier_due(const Series* s) { return g_gc_marking && s->mark_next != g_gc_stamp; }
// The decoded form goes, and nothing else: for changes that leave every cell there was in place (cells added
// past the tail, a buffer grown with its cells), and for code that tells of a change already made.
void series_forget_finding(Series* s);
inline void series_code_changed(Series* s) {
    // A short header has no code word: its data lies there; an indexed one holds its table there. A cell
    // series' finding (SER_NO_SET_OR_BLOCK) is tested with them, so that a change to the cells of a block or a
    // context costs no more for it: those headers are never short.
    if (s->flags & (SER_SHORT | SER_INDEXED | SER_NO_SET_OR_BLOCK)) [[unlikely]] {
        if (s->flags & SER_NO_SET_OR_BLOCK) series_forget_finding(s);
    } else if (s->code) {
        series_drop_code(s);
    }
}
inline void series_changed(Series* s) {
    if (gc_barrier_due(s)) [[unlikely]] gc_write_barrier(s);
    series_code_changed(s);
}
// The one way to write the cells of a cell series (a block's, a context's values): the block's decoded
// form goes first, so no write can leave code running that no longer says what its block says. The cells
// may be written until anything runs code or allocates; ask again after that. series_units_to_write is the
// same door for code that works on units of any series (reverse, move, random): it gives the head's
// first byte. The memory manager's own editing calls (series_alloc_tail, series_reserve_tail, growing and
// freeing) drop the form as well.
[[gnu::always_inline]] inline uint8_t* series_units_to_write(Series* s) {
    series_changed(s);
    return s->head_ptr();
}
inline Cell* series_cells_to_write(Series* s) { return reinterpret_cast<Cell*>(series_units_to_write(s)); }
// The cells of a cell series, from its head, to write where no value marking may still need lies: past the tail,
// or in a gap the caller has just opened (whatever the gap's cells held moved through the door): the decoded
// form goes, and no write barrier is due.
inline uint8_t* series_units_to_fill(Series* s) {
    series_code_changed(s);
    return s->head_ptr();
}
inline Cell* series_cells_to_fill(Series* s) { return reinterpret_cast<Cell*>(series_units_to_fill(s)); }
// Loops that keep their place in a series while their body may edit it (series_watch.h): the edits that
// move units tell them what moved, through the doors below and the own moves of texts, binaries and vectors.
struct SeriesWatch;
extern SeriesWatch* g_series_watches;
void series_watch_gap(uint32_t node, uint32_t index, uint32_t count);
void series_watch_drop(uint32_t node, uint32_t index, uint32_t count);
void series_watch_permute(uint32_t node, uint32_t from, uint32_t to, bool reversed);
// The doors for the edits that move a cell series' cells about without reading them: inserts, removes, sorts,
// reverses. Each tells the barrier (and the watches) what moves where, so that a change to a block of millions
// of cells costs the collector what it drops, not what the block holds.
// A gap of count units about to open at index: the units from there move up by count, none is dropped.
inline void series_gap_opening(Series* s, uint32_t index, uint32_t count) {
    if (g_series_watches) [[unlikely]] series_watch_gap(s->node, index, count);
    if (gc_barrier_due(s)) [[unlikely]] gc_barrier_gap(s, index, count);
    series_code_changed(s);
}
// The count units from index about to go; those past them move down over them (shifts) or nothing moves (the
// tail is cut, or new values are written over them).
inline uint8_t* series_units_to_remove(Series* s, uint32_t index, uint32_t count, bool shifts = true) {
    // Without shifts the units are overwritten where they are, or the tail is cut, which tells the watches itself.
    if (shifts && g_series_watches) [[unlikely]] series_watch_drop(s->node, index, count);
    if (gc_barrier_due(s)) [[unlikely]] gc_barrier_drop(s, index, count, shifts);
    series_code_changed(s);
    return s->head_ptr();
}
// The units from index from to index to (not included) about to change places among themselves (a sort, a
// reverse, a shuffle): none is dropped. Reversed: unit i of the run goes to from + to - 1 - i.
inline uint8_t* series_units_to_permute(Series* s, uint32_t from, uint32_t to, bool reversed = false) {
    if (g_series_watches) [[unlikely]] series_watch_permute(s->node, from, to, reversed);
    if (gc_barrier_due(s)) [[unlikely]] gc_barrier_permute(s, from, to, reversed);
    series_code_changed(s);
    return s->head_ptr();
}
// Cells just made past the tail of a cell series, before their writer sets them: unset while marking has not
// finished with the series, so that a write barrier scanning it before then (its writer's next step through the
// door) reads no stale bits.
inline void series_settle_new_cells(Series* s, uint8_t* first, uint64_t bytes) {
    if (s->unit() != sizeof(Cell) || !gc_barrier_due(s)) return;
    for (Cell* c = reinterpret_cast<Cell*>(first), *end = c + bytes / sizeof(Cell); c < end; c++) set_unset(c);
}
// The one cell at index (from the head) of a cell series, to overwrite in place: only the value it holds now
// is marked first, so a change to one cell of a long block costs the same as one to a short block.
inline Cell* series_cell_to_write(Series* s, uint32_t index) {
    if (gc_barrier_due(s)) [[unlikely]] gc_write_barrier_cell(s, index);
    series_code_changed(s);
    return reinterpret_cast<Cell*>(s->head_ptr()) + index;
}

// The node of the hash table an indexed cell series keeps in its code word (SER_INDEXED), or 0.
inline uint32_t series_index_table(const Series* s) {
    return (s->flags & SER_INDEXED) ? uint32_t(reinterpret_cast<uintptr_t>(s->code)) : 0;
}
// Gives the cell series its hash table, or with 0 takes it away (the table is then left to the collector).
inline void series_set_index_table(Series* s, uint32_t table) {
    series_changed(s);
    s->flags = table ? s->flags | SER_INDEXED : s->flags & ~SER_INDEXED;
    s->code = reinterpret_cast<void*>(uintptr_t(table));
}

// Flags word of a series buffer.
constexpr uint32_t SER_UNIT_MASK = 0x1F;
constexpr uint32_t SER_OWNED = 0x20000;      // the series has an owner record
constexpr uint32_t SER_HEAP = 0x100000;      // owned by C++ code: the collector never frees it
constexpr uint32_t SER_BIG = 0x1000000;      // footprint at least MAX_FRAME_SIZE
constexpr uint32_t SER_PAGED = 0x2000000;    // a slot of a size-class page (pages.h)
// The interpreter's count of a block's evaluations before it is decoded, and of its decoded forms dropped
// (interpreter/code/).
constexpr uint32_t SER_RUNS_MASK = 0xFFE0;
constexpr uint32_t SER_RUNS_SHIFT = 5;
constexpr uint32_t SER_AGED = 0x10000;       // set on each block a collection scans: it outlived one
constexpr uint32_t SER_MARK = 0x8000000;     // collector mark
constexpr uint32_t SER_MID_HEAD = 0x10000000;  // allocated with its head in the middle
constexpr uint32_t SER_ALLOCATED = 0x20000000;  // set on every buffer at allocation
constexpr uint32_t SER_GREY = 0x40000000;      // marked, its cells not scanned yet (on the collector's list)
constexpr uint32_t SER_IN_USE = 0x80000000;    // cleared when the buffer is replaced by a larger one
// Bits the memory manager and collector own; a copy of a series takes none of them from its source.
constexpr uint32_t SER_SYSTEM_FLAGS = SER_OWNED | SER_HEAP | SER_BIG | SER_MARK | SER_MID_HEAD | SER_PAGED |
                                     SER_RUNS_MASK | SER_AGED | SER_GREY | SER_SHORT | SER_TINY | SER_INDEXED |
                                     SER_NO_SET_OR_BLOCK;
// The flags that say where and how a buffer lives, which stay with the buffer whatever series it is given to.
constexpr uint32_t SER_PLACE_FLAGS = SER_BIG | SER_PAGED | SER_SHORT | SER_TINY;

constexpr uint32_t MAX_FRAME_SIZE = 0x200000;  // footprint from which a buffer counts as big
constexpr uint32_t BUFFER_OVERHEAD = 24;        // header bytes counted in a buffer's footprint
// What a buffer counts for in the live total: its data and its header's share of the slot.
inline uint64_t series_footprint(const Series* s) {
    return uint64_t(s->size) + BUFFER_OVERHEAD - header_saved(s->flags);
}
// The largest data area a buffer may have: sizes and offsets are 32-bit.
constexpr uint64_t MAX_BUFFER_SIZE = 0x7FFFFFF0;
// A head offset of -1 places the head in the middle of the data area.
constexpr int32_t HEAD_MIDDLE = -1;

// The node table. Node 0 is never handed out; it means "no series".
extern Series** g_nodes;
bool node_in_use(uint32_t node);
inline Series* node_series(uint32_t node) {
    ZOL_ASSERT(node_in_use(node));
    return g_nodes[node];
}
inline Series* cell_series(const Cell* c) { return g_nodes[c->w2]; }

struct MemoryStats {
    uint64_t live_bytes;        // footprints of the buffers in use
    uint64_t allocated_since_gc;
    uint64_t tracked_bytes;     // bytes on the tracked heap
    uint64_t attached_bytes;    // bytes the interpreter keeps beside buffers (see memory_attached)
    uint32_t nodes_in_use;
    uint32_t node_capacity;
    uint64_t allocations;       // buffers, node-table growths and tracked blocks asked for since start-up
};
const MemoryStats& memory_stats();

void memory_init();
void memory_release_all();

// When the C allocator has nothing left, the runtime raises no-memory: it collects and gives back the
// buffers it keeps for reuse first, then frees a reserve it holds from start-up so that raising the error
// and the code that catches it have room; the reserve is taken again after a collection that freed room.
// For C++ allocations (containers, strings): gives back what the runtime holds and answers whether there
// was anything to give, so operator new may try again.
bool memory_release_reserve();

// What the interpreter keeps beside a buffer and frees with it (a block's decoded form), given in bytes as
// it is taken (positive) and given back (negative): taking counts toward the next collection as a buffer
// of that size would, so memory held this way cannot grow unseen by the collector.
void memory_attached(int64_t bytes);

// Fault injection for tests: the n-th allocation from now (1 the next) fails as if the system had no memory
// left, retries included; 0 switches it off. Counts what MemoryStats::allocations counts.
void memory_fail_allocation(uint64_t n);
uint64_t memory_injected_failures();

// Nodes.
uint32_t node_alloc();
void node_free(uint32_t node);
bool node_in_use(uint32_t node);
uint32_t node_table_size();  // highest node id handed out so far, plus one

// Buffers. Every allocating call here is a point where the collector may run. Small buffers are slots of
// size-class pages (pages.h), larger ones and those C++ code owns (heap) blocks of the C allocator.
uint32_t series_alloc(uint64_t count, uint32_t unit, int32_t head_offset = 0);
uint32_t series_alloc_heap(uint64_t count, uint32_t unit, int32_t head_offset = 0);
uint32_t series_alloc_cells(uint64_t n);
// A small block buffer when it can be had at once, without collecting or raising: its node, else 0.
uint32_t series_alloc_cells_now(uint64_t n);
uint32_t series_alloc_cells_unset(uint64_t n);
uint32_t series_alloc_bytes(uint64_t n);
uint32_t series_alloc_units(uint64_t n, uint32_t unit);
uint32_t series_alloc_bytes_filled(uint64_t n, uint8_t byte);
void series_set_flags(uint32_t node, uint32_t bits);
void series_free_heap(uint32_t node);

// Cuts a series' tail at index (a clear, a remove to the end); answers its buffer, which may be a new one. While
// marking has a long run of the dropped cells of a cell series still to scan, and the series keeps fewer cells
// than it drops, the kept cells go to a new buffer and the old one stays as it was, for marking to scan in its
// steps (gc_keep_remnant): the cut then costs what it keeps, not what it drops. It may allocate.
Series* series_cut_tail(uint32_t node, uint32_t index);
// A buffer no node names any more, left readable until the next collection frees it.
void series_abandon(Series* s);

// Replaces the node's buffer by one of new_size bytes (twice the old size when 0) and returns it.
// The new buffer keeps the flags, the node and the used length; its content is not copied, and the
// old buffer stays readable (abandoned) until the next collection.
Series* series_grow_buffer(uint32_t node, uint64_t new_size = 0);
// As series_grow_buffer, then copies the old content from its head to the new data start and frees the old
// buffer at once: a pointer into it is dangling on return.
Series* series_expand(uint32_t node, uint64_t new_size = 0);
// As series_expand, with the used units placed front bytes from the new data start: room before the head, for
// a series that grows at its head. front and the used bytes must fit new_size.
Series* series_expand_front(uint32_t node, uint64_t new_size, uint32_t front);
// Series of at least this many units get room before their head when a gap opens nearer the head.
constexpr uint32_t SERIES_FRONT_ROOM_FROM = 64;
// Room of at least bytes before the head of a series that grows there: a series that has less gets as much
// before its head as after its tail, from the free room of its buffer when that is a quarter of what it holds
// or more (no new memory for one insert into a long series made with room), else by growing into a buffer twice
// the size needed; the head stays a multiple of align bytes. The units keep their indexes. Returns the buffer.
Series* series_front_room(uint32_t node, uint64_t bytes, uint32_t align);
// As series_expand, then fills the new bytes past the old size with the byte.
Series* series_expand_filled(uint32_t node, uint64_t new_size, uint8_t byte);
// A new byte series with the node's buffer content, flags (less the system ones) and used length.
uint32_t series_copy_buffer(uint32_t node);
// A new series holding count units from the given unit index; same unit size and flags (less the system ones).
uint32_t series_copy_range(uint32_t node, uint32_t start_unit, uint32_t count);

// Gives back the room past the tail of a buffer of the C allocator whose head is at its start (a series built
// by appends, now complete); a small buffer keeps its slot. A pointer into the buffer is dangling on return.
void series_fit(uint32_t node);

// Appends one unset cell at the buffer's tail, growing it when full; returns the cell. In line: loads and
// appends nearly always find room.
Cell* series_alloc_tail_growing(uint32_t node);
inline Cell* series_alloc_tail(uint32_t node) {
    Series* s = node_series(node);
    if (uint64_t(s->tail) + sizeof(Cell) > s->size) [[unlikely]] return series_alloc_tail_growing(node);
    auto* cell = reinterpret_cast<Cell*>(s->tail_ptr());
    set_unset(cell);
    s->tail += uint32_t(sizeof(Cell));
    // Past the tail: the cells marking must see are untouched, so no write barrier.
    series_code_changed(s);
    return cell;
}
Cell* block_alloc_tail(const Cell* block);
// Reserves n bytes at the tail (growing the buffer when needed) and returns where they start.
uint8_t* series_reserve_tail(uint32_t node, uint64_t n);
// Grows the buffer, when needed, so that n more cells fit after its tail without growing again.
void series_reserve_cells(uint32_t node, uint64_t n);

// Helpers over raw memory.
void memory_fill(uint8_t* start, uint8_t* end, uint8_t byte);
void memory_clear_words(uint32_t* first, uint32_t* last);
inline uint64_t round_up(uint64_t value, uint64_t multiple) { return (value + multiple - 1) & ~(multiple - 1); }

// The collector's mark of a buffer: a bit of its page for a small buffer, a flag of its header otherwise
// (series_mark, which answers whether the buffer was not marked before, is in line in pages.h).
bool series_marked(const Series* s);
// The collector's sweep, after marking: frees the buffers abandoned by growth, then every buffer no mark
// reached (with lazy set, small ones page by page when their size class next needs room, the C allocator's a
// few at each of their allocations), and restarts the count of bytes allocated since the last collection.
// memory_sweep_some sweeps a slice of what still waits (at most the given pages) and answers whether nothing
// does;
// memory_before_marking finishes the sweeps that still wait since the last collection.
void memory_before_marking();
void memory_sweep(bool lazy);
bool memory_sweep_some(uint32_t page_count);
// Frees an unmarked buffer and its node; used by the sweep.
void series_release(uint32_t node);

// The tracked heap: the runtime's general allocator for its own tables. Failure ends the process
// with runtime error 94 "out of memory".
void* tracked_alloc(size_t bytes);
void* tracked_realloc(void* block, size_t bytes);
void tracked_free(void* block);

}  // namespace zol
