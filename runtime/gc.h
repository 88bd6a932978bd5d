// The garbage collector: non-moving mark and sweep over the node table.
//
// Marking sets a bit in each reachable buffer, with a list (chained through the buffers' headers) of the
// blocks whose cells still have to be scanned, so nesting depth never touches the machine stack and
// marking allocates nothing. Sweeping frees every unmarked buffer and gives its node back. Roots: the root
// block, registered global cells, GcRoot cells on the C++ stack, the argument stack up to its top, the call
// frames, the visited-series stack, the value store and the collector clients that other modules register.
//
// A collection runs only inside an allocation (or recycle, or the event loop's idle time) and only while
// collection is enabled. A collection that allocation starts is incremental (ZOL_GC_INCREMENTAL=0: one pause):
// its marking is spread over later allocations in short steps, kept sound by the write barrier every change
// to a cell series passes (series_changed, memory.h). Under stress (ZOL_GC_STRESS=1) cycles run back to back,
// a step at every allocation, with a full collection every few cycles. C++ code that holds a series no root
// reaches must root it (GcRoot) across anything that allocates.
#pragma once
#include <cstdint>

#include "cell.h"

namespace zol {

struct Series;

extern bool g_gc_enabled;  // off until start-up has loaded its values; recycle/on and /off switch it

// A pause is a stretch of time the collector holds the program up. Each is measured twice: on the wall clock,
// which a loaded machine inflates, and in the processor time the program's thread spent in it, which is what
// the collector's work cost.
struct GcStats {
    uint32_t collections;
    uint64_t freed_last;          // bytes freed by the last collection (before its lazy sweeps)
    uint64_t last_pause_ns;       // how long the last pause held the program up
    uint64_t total_pause_ns;      // the same, summed over every pause
    uint64_t last_pause_cpu_ns;   // processor time of the last pause
    uint64_t total_pause_cpu_ns;  // the same, summed over every pause
    uint64_t longest_pause_ns;    // the longest pause so far, on the wall clock
    uint64_t longest_pause_cpu_ns;  // and in processor time
    uint64_t pauses;              // every pause, a collection's steps included
    // The write barrier's work between pauses: the blocks it scanned (or, long ones, copied for marking to walk
    // in its steps) before their first change during marking, their processor time in all and the longest (it
    // holds the program up like a pause). The collector's whole work is this and the pauses' processor time.
    // A change to one cell in place marks that cell's value alone: it counts as a scan, and its time (a cell's
    // mark) goes untimed. A tail cut that leaves the old buffer to marking (series_cut_tail) counts as a scan of
    // no cell.
    uint64_t barrier_cpu_ns;
    uint64_t longest_barrier_cpu_ns;
    uint64_t barrier_scans;
    uint64_t barrier_copies;  // of the scans, those that copied a long block's cells instead
    // Cells the barrier marked or copied, a change to one cell in place aside: an insert, a remove, a sort or a
    // reverse adds what it drops (or moves past marking's cursor), not what the block holds.
    uint64_t barrier_cells;
};
const GcStats& gc_stats();

void gc_init();
// Called by the allocator before it places a buffer of the given footprint: collects when enabled and
// either the allocation threshold is reached or the stress switch (ZOL_GC_STRESS=1) is on.
void gc_entry(uint64_t request);
// The count of bytes allocated since the last collection from which the allocator calls gc_entry (0 under
// stress): below it no collection is due, and the allocator need not ask.
extern uint64_t g_gc_due;
// One full collection, whatever the enabled flag (recycle uses it directly): it sweeps every buffer it
// found dead before it returns, where the collections that allocation starts leave small buffers to be
// swept as their size classes next need room.
void gc_collect();
bool gc_running();
void gc_set_stress(bool on);
bool gc_stress();
// Whether collections that allocation starts are incremental (the default; ZOL_GC_INCREMENTAL=0 makes each one
// pause).
void gc_set_incremental(bool on);
bool gc_incremental();
// Whether an incremental collection is marking, between two of its steps.
bool gc_marking();
// The event loop's idle time, up to the given nanoseconds: the marking under way goes on (or one starts once
// half the allocation that would start it has been done), so that its steps need not wait for allocations.
void gc_idle(uint64_t nanoseconds);
// An incremental collection started at once (unless one is under way), and one step of its marking over about
// the given number of cells; the step answers whether the collection has ended. For tests and tools.
void gc_start_marking();
bool gc_mark_step(uint64_t cells);
// A cell series that code writes in place without the write barrier (by the node variable that names it,
// which may change): incremental marking scans it whole as it starts and as it ends.
void gc_register_unguarded(uint32_t* node);
// A block on the marking list whose buffer C++ code frees (series_free_heap) leaves the list.
void gc_forget_grey(uint32_t node);

// --- collector clients
// What the collector cannot reach from cells alone, each module above the floor tells it through one client,
// registered as the module starts: the values it keeps in tables of its own, the buffers behind a kind of
// cell that only it can walk (one client each), what it does once marking ends, and the decoded form it
// drops when a block's cells change (series_changed). The collector asks its clients in the order they came.
struct GcClient {
    const char* name;  // registered again under its name, a client replaces its row
    // Marks what the module keeps (gc_mark_series, gc_mark_block, gc_mark_cells ...), after the roots.
    void (*mark)() = nullptr;
    // Once what the roots reach is marked: marks what the module keeps for values marking reached, and for
    // them alone, so that what it keeps for a dead value dies with it. Asked again while it marks more.
    void (*mark_reached)() = nullptr;
    // Once marking is done, before anything is swept; age is false in the collections the stress switch forces.
    void (*after_marking)(bool age) = nullptr;
    // The buffers of a hash table (the values layer's), of an image record (image!'s), and of a block's decoded
    // form (the interpreter's, which answers the form's size: live forms count toward the next threshold).
    void (*mark_hashtable)(uint32_t table) = nullptr;
    void (*mark_image)(uint32_t record) = nullptr;
    uint64_t (*mark_code)(void* code) = nullptr;
    // A block's cells change, or its buffer goes: its decoded form is dropped.
    void (*drop_code)(Series* s) = nullptr;
};
// Adds a client. The list holds 100: one more is refused with internal error limit-hit, never dropped.
void gc_keep_push(const GcClient& client);
void gc_keep_remove(const char* name);

// Marking primitives for callbacks and datatype hooks.
bool gc_mark_series(uint32_t node);  // true when newly marked
void gc_mark_block(uint32_t node);   // the buffer and, once, its cells
void gc_mark_context(uint32_t node);
void gc_mark_cells(const Cell* first, const Cell* last);
// Any series: deep when its units are cells, else the buffer alone.
void gc_mark_node(uint32_t node);

// The root block: values the runtime makes during start-up live here. Created by root_block_init.
extern uint32_t g_root_block;
void root_block_init();
Cell* root_block_append();

// Global cells that stay roots for the whole run.
void gc_register_root(Cell* cell);

// A cell on the C++ stack that the collector treats as a root while it is in scope.
// Roots are kept in a chain and must be destroyed in reverse order of construction (automatic variables).
class GcRoot;
extern GcRoot* g_root_chain;

class GcRoot {
public:
    GcRoot() : prev_(g_root_chain) {
        set_none(&cell_);
        g_root_chain = this;
    }
    explicit GcRoot(const Cell& value) : cell_(value), prev_(g_root_chain) { g_root_chain = this; }
    ~GcRoot() {
        ZOL_ASSERT(g_root_chain == this);  // roots end in the reverse order of their making
        g_root_chain = prev_;
    }
    GcRoot(const GcRoot&) = delete;
    GcRoot& operator=(const GcRoot&) = delete;

    Cell* get() { return &cell_; }
    Cell* operator->() { return &cell_; }
    Cell& operator*() { return cell_; }
    GcRoot* previous() const { return prev_; }

private:
    Cell cell_;
    GcRoot* prev_;
};

}  // namespace zol
