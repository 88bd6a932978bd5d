// The garbage collector.
#include "gc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cycles.h"
#include "exits.h"
#include "externals.h"
#include "memory.h"
#include "pages.h"
#include "platform/platform.h"
#include "stack.h"
#include "system.h"
#include "valuestore.h"

namespace zol {

GcRoot* g_root_chain = nullptr;

bool g_gc_enabled = false;
uint64_t g_gc_due = 0;
uint32_t g_root_block = 0;
bool g_gc_marking = false;
// Stamps have the top bit set, which no node id has: a block's mark_next holds one or the other.
uint32_t g_gc_stamp = 0x80000000;

namespace {

// Bytes allocated before the first collection, and the least between two: small enough that a program with
// little live data stays small (its heap is the live data and this much garbage), large enough that a
// collection, which costs about its live data, stays rare.
constexpr uint64_t MIN_THRESHOLD = 4u << 20;
constexpr int MAX_CLIENTS = 100;
constexpr uint32_t ROOT_BLOCK_CELLS = 9696;

bool g_collecting = false;
bool g_stress = false;
// Under stress, the allocations between two collections: 1 but for a table whose every case opens windows
// (ZOL_GC_STRESS_PERIOD), which at one collection an allocation would take most of an hour.
uint32_t g_stress_period = 1;
uint32_t g_stress_count = 0;
bool g_incremental = true;  // spreads the collections allocation starts (ZOL_GC_INCREMENTAL=0: one pause each)
uint64_t g_threshold = MIN_THRESHOLD;
// An incremental cycle's marking is paced to end while the program allocates this share of the threshold
// (1/MARKING_SHARE). The cycle starts before the threshold, by twice that, so that what is allocated during the
// cycle (kept until the next, as it is born marked) and before its end together come to the threshold: the heap
// then peaks where a collection in one pause at the threshold would. Cycles come every threshold less that
// share, and each marks what is live: a small share keeps their count near that of collections in one pause,
// at the price of steps that come more often, each no longer.
constexpr uint64_t MARKING_SHARE = 16;
uint64_t start_point() { return g_incremental ? g_threshold - 2 * (g_threshold / MARKING_SHARE) : g_threshold; }

void set_due() { g_gc_due = g_stress ? 0 : start_point(); }
GcStats g_stats{};

// ZOL_GC_TRACE=1: every pause and every stop of the write barrier writes a line to standard error, with its
// processor time, the page faults it took (first touches of fresh memory are processor time too) and the time
// of each of its phases, to find what makes one long. Off, a phase costs one test.
bool g_trace = false;
struct Phase {
    const char* name;
    uint64_t cpu;
};
constexpr int MAX_PHASES = 32;
Phase g_phases[MAX_PHASES];
int g_phase_count = 0;

void note_phase(const char* name) {
    if (g_phase_count < MAX_PHASES) g_phases[g_phase_count++] = {name, platform::thread_cpu_nanoseconds()};
}
inline void phase(const char* name) {
    if (g_trace) note_phase(name);
}

void trace_line(const char* kind, uint64_t cpu_start, uint64_t cpu, uint64_t wall, uint64_t faults, uint64_t cells) {
    char line[1024];
    int n = std::snprintf(line, sizeof line, "gc %s cpu_us %.1f wall_us %.1f faults %llu cells %llu", kind,
                          double(cpu) / 1000, double(wall) / 1000, static_cast<unsigned long long>(faults),
                          static_cast<unsigned long long>(cells));
    uint64_t last = cpu_start;
    for (int i = 0; i < g_phase_count && n < int(sizeof line) - 64; i++) {
        // A client's name may hold spaces: the line stays pairs of words and figures.
        char name[32];
        std::snprintf(name, sizeof name, "%s", g_phases[i].name);
        for (char& ch : name) ch = ch == ' ' ? '-' : ch;
        n += std::snprintf(line + n, sizeof line - size_t(n), " %s %.1f", name, double(g_phases[i].cpu - last) / 1000);
        last = g_phases[i].cpu;
    }
    n += std::snprintf(line + n, sizeof line - size_t(n), "\n");
    platform::write_stderr(line, size_t(n));
    g_phase_count = 0;
}

void trace_barrier(uint64_t cpu, uint64_t cells) {
    g_phase_count = 0;
    trace_line("barrier", 0, cpu, 0, 0, cells);
}

// Times one pause, on both clocks, into the stats.
struct Pause {
    const char* kind;
    uint64_t wall = platform::monotonic_nanoseconds();
    uint64_t cpu = platform::thread_cpu_nanoseconds();
    uint64_t faults = g_trace ? platform::thread_minor_faults() : 0;
    uint64_t cells = 0;  // for the trace: the cells it scanned
    explicit Pause(const char* what) : kind(what) { g_phase_count = 0; }
    void end() {
        uint64_t w = platform::monotonic_nanoseconds() - wall;
        uint64_t c = platform::thread_cpu_nanoseconds() - cpu;
        if (g_trace) trace_line(kind, cpu, c, w, platform::thread_minor_faults() - faults, cells);
        g_stats.last_pause_ns = w;
        g_stats.total_pause_ns += w;
        g_stats.last_pause_cpu_ns = c;
        g_stats.total_pause_cpu_ns += c;
        g_stats.longest_pause_ns = std::max(g_stats.longest_pause_ns, w);
        g_stats.longest_pause_cpu_ns = std::max(g_stats.longest_pause_cpu_ns, c);
        g_stats.pauses++;
    }
};
uint64_t g_marked_bytes = 0;  // footprints of the buffers marked by the collection running
// Of those, the bytes of texts and binaries past their first TEXT_COUNTED: marking and sweeping a buffer of
// bytes costs one bit whatever its length, so a long line costs a collection what a short one does, and a
// file read whole no more than either. A buffer's mark costs about what a cell's scan does, and its header
// is counted already: 16 bytes of its text, as a cell, make the rest of what it costs. (Counting 32 put the
// next collection off by a third more for a log's lines kept than for the same count of short strings.)
constexpr uint32_t TEXT_COUNTED = 16;
uint64_t g_marked_text_beyond = 0;
uint64_t g_survived_last = 0;  // what the last collection found live: with what was made since, what could die
// Up to this basis the garbage let pile up between two collections may come to the whole basis; past it, while
// most of what is made dies, to half of it, never less than this (see finish).
constexpr uint64_t FULL_ALLOWANCE = 16u << 20;
uint64_t g_cycle_cells = 0;   // cells the steps of the cycle running have scanned
uint64_t g_last_cells = 0;    // and of the last cycle that ended: the next one's likely work
// Runtime state lives until the process ends: never destroyed, so nothing is freed under code still running
// at exit and leak checkers see every buffer as reachable.
std::vector<Cell*>& g_global_roots = *new std::vector<Cell*>;
GcClient g_clients[MAX_CLIENTS];
int g_client_count = 0;
// The markers of the kinds of cells that only a client can walk, gathered from the list whenever it
// changes, so marking a cell costs no search. Each kind has one client.
GcClient g_markers{"markers"};

template <typename Fn>
void take_marker(Fn* gathered, Fn client) {
    if (!client) return;
    ZOL_ASSERT(!*gathered);  // a second client for a kind of cell
    *gathered = client;
}

void find_markers() {
    g_markers = GcClient{"markers"};
    for (int i = 0; i < g_client_count; i++) {
        const GcClient& c = g_clients[i];
        take_marker(&g_markers.mark_hashtable, c.mark_hashtable);
        take_marker(&g_markers.mark_image, c.mark_image);
        take_marker(&g_markers.mark_code, c.mark_code);
        take_marker(&g_markers.drop_code, c.drop_code);
    }
}

// Marked blocks whose cells wait for a scan, chained through their buffers' headers: a collection runs when
// memory is short and must end whatever is left, so marking takes no memory of its own.
uint32_t g_mark_list = 0;

inline void mark_push(uint32_t node) {
    Series* s = g_nodes[node];
    s->mark_next = g_mark_list;
    s->flags |= SER_GREY;
    g_mark_list = node;
}

// A block whose scan a step of incremental marking left half done, and the cells not scanned yet: from
// g_scan_at to g_scan_end, or to its tail while that is UINT32_MAX (edits during marking may move the run of
// cells left to scan, which a reverse can bring to the block's head). A block of a million cells is scanned over
// several steps.
uint32_t g_scanning = 0;
uint32_t g_scan_at = 0;
uint32_t g_scan_end = UINT32_MAX;
// Cells that permutations have sent the scan back over in the cycle running: a few times the block's own, or a
// program that sorts a long block again and again while it allocates little would keep its marking from ending.
uint64_t g_sent_back = 0;
constexpr uint64_t SEND_BACK_TIMES = 4;


// Marking a buffer reads its header, which is seldom in the cache: the buffers that cells reach wait a few
// steps in a ring, their headers fetched meanwhile, and are marked when the ring comes round to them.
constexpr uint32_t AHEAD = 8;
constexpr uint32_t AHEAD_BYTES = 0x80000000;  // with a node in the ring: its units are not cells
uint32_t g_ahead[AHEAD];
uint32_t g_ahead_at = 0;

inline void mark_now(uint32_t entry) {
    if (entry & AHEAD_BYTES) {
        gc_mark_series(entry & ~AHEAD_BYTES);
    } else {
        gc_mark_block(entry);
    }
}

inline void mark_ahead(uint32_t entry, uint32_t node) {
    __builtin_prefetch(g_nodes[node], 1);
    uint32_t at = g_ahead_at;
    g_ahead_at = (at + 1) % AHEAD;
    uint32_t due = g_ahead[at];
    g_ahead[at] = entry;
    if (due) mark_now(due);
}

// Marks what the ring still holds; answers whether it held anything.
bool flush_ahead() {
    bool any = false;
    for (uint32_t& entry : g_ahead) {
        if (!entry) continue;
        uint32_t due = entry;
        entry = 0;
        mark_now(due);
        any = true;
    }
    return any;
}

inline void mark_buffer(uint32_t node) {
    if (node) mark_ahead(node | AHEAD_BYTES, node);
}

inline void mark_deep(uint32_t node) {
    if (node) mark_ahead(node, node);
}

// How each datatype's cell reaches its buffers is its row's mark kind in types.def.
void mark_cell(const Cell* c) {
    switch (type_mark(cell_type(c))) {
        case MARK_NONE: break;
        case MARK_CELLS: mark_deep(c->w2); break;
        case MARK_BYTES: mark_buffer(c->w2); break;
        case MARK_BYTES_CACHED:
            mark_buffer(c->w2);
            mark_buffer(c->w3);
            break;
        case MARK_WORD:
            // A context is a two-cell block (its context! cell and its owner), so a bound `self` word,
            // which reaches the owner, and any other bound word mark the same way.
            mark_deep(c->w1);
            break;
        case MARK_CONTEXT:
            if (c->header & HDR_CONTEXT_WORDS) {
                mark_deep(c->w1);
            } else {
                g_markers.mark_hashtable(c->w1);
            }
            if (!(c->header & HDR_STACK_CONTEXT)) mark_deep(c->w2);
            break;
        case MARK_NATIVE: {
            mark_deep(c->w2);
            mark_deep(c->w3);
            uint32_t source = (c->header & HDR_OP_SOURCE_MASK) >> HDR_OP_SOURCE_SHIFT;
            if (cell_type(c) == TYPE_OP && (source == TYPE_FUNCTION || source == TYPE_ROUTINE)) mark_deep(c->w1);
            break;
        }
        case MARK_FUNCTION:
            mark_deep(c->w1);
            mark_deep(c->w2);
            mark_deep(c->w3);
            break;
        case MARK_OBJECT:
            mark_deep(c->w1);
            mark_buffer(c->w3);
            break;
        case MARK_HASHED:
            mark_deep(c->w2);
            if (c->w3) g_markers.mark_hashtable(c->w3);
            break;
        case MARK_HANDLE:
            if (int32_t(c->w3) >= 0) externals_mark(c->w3, nullptr);
            break;
        case MARK_IMAGE:
            if (c->w2) g_markers.mark_image(c->w2);
            break;
        case MARK_FLAGGED_CELLS:
            if ((c->header & type_mark_flag(cell_type(c))) && c->w2) mark_deep(c->w2);
            break;
    }
}

// What a block's code word holds once its cells are marked: its decoded form, or the hash table indexing it.
void mark_attached(Series* s) {
    if (s->flags & SER_INDEXED) {
        g_markers.mark_hashtable(series_index_table(s));
    } else {
        g_marked_bytes += g_markers.mark_code(s->code);
    }
}

// A grey block whose cells are marked (or left to a copy marking walks) turns black, and what its code word
// holds is marked with it.
[[gnu::always_inline]] inline void blacken(Series* s) {
    s->flags = (s->flags & ~SER_GREY) | SER_AGED;
    if (s->code) mark_attached(s);
}

// Marks every cell of a grey block at once, as a collection's pause does, and blackens it; answers the cells
// scanned, the block's own counted as one.
[[gnu::always_inline]] inline uint64_t scan_whole(Series* s) {
    uint32_t count = s->cell_count();
    for (const Cell *c = s->cells(), *last = c + count; c < last; c++) mark_cell(c);
    blacken(s);
    return uint64_t(count) + 1;
}

// Scans at most limit cells of a grey block from the cell at up to the cell stop (or its tail); answers how many
// it scanned. A block scanned to there is black: its decoded form is marked too, and it leaves the list.
uint32_t scan_block(uint32_t node, uint32_t at, uint32_t limit, uint32_t stop = UINT32_MAX) {
    Series* s = g_nodes[node];
    uint32_t count = std::min(s->cell_count(), stop);
    if (at > count) at = count;  // cells dropped from its tail since the last step
    uint32_t end = count - at > limit ? at + limit : count;
    for (const Cell *c = s->cells() + at, *last = s->cells() + end; c < last; c++) mark_cell(c);
    s = g_nodes[node];  // marking allocates nothing, but read it as the rest of this unit does
    if (end < count) {
        g_scanning = node;
        g_scan_at = end;
        g_scan_end = stop;
        return end - at;
    }
    if (g_scanning == node) g_scanning = 0;
    blacken(s);
    return end - at + 1;
}

// The write barrier's copies of long blocks. A block not scanned yet (or half scanned) whose cells are about to
// change has its cells marked first; for a long block that would hold the program up for as long as marking all
// it reaches (a million cells take a tenth of a second), so the barrier copies the cells not scanned yet into
// pieces beside the heap instead, the block counts as scanned, and marking walks the pieces in its steps,
// setting each aside for reuse as it ends. The copy holds what the block held before its change, which is what
// marking must see; cells that shift under the scan's cursor (an insert, a remove, a sort) are past caring.
struct Snapshot {
    Snapshot* next;
    uint32_t count;  // cells held
    uint32_t at;     // the first not marked yet
    const Cell* cells() const { return reinterpret_cast<const Cell*>(this + 1); }
};
static_assert(sizeof(Snapshot) == sizeof(Cell));
// Copies wait in a queue of pieces: marking walks the first, the barrier fills the last, copies of many blocks
// one after the other in a piece.
Snapshot* g_snapshots = nullptr;
Snapshot* g_snapshot_tail = nullptr;
// Cells left to scan from which the barrier copies rather than scans (a scan of a few thousand cells is
// short), and the cells of a piece: a large page, mapped for it, so that its first touch costs one fault.
constexpr uint32_t SNAPSHOT_FROM = 4096;
constexpr uint64_t PIECE_BYTES = 2u << 20;
constexpr uint32_t PIECE_CELLS = PIECE_BYTES / sizeof(Cell) - 1;
uint32_t g_snapshot_from = SNAPSHOT_FROM;
// Pieces walked to their end wait here for the next copies: memory touched for the first time costs faults,
// on some machines more than the copy itself. A cycle's end keeps as many as it used, and gives back the rest.
Snapshot* g_spare_pieces = nullptr;
uint32_t g_spares = 0;
uint32_t g_pieces_out = 0;   // pieces holding copies
uint32_t g_pieces_used = 0;  // the most out at once in the cycle running

void free_piece(Snapshot* p) {
    g_pieces_out--;
    p->next = g_spare_pieces;
    g_spare_pieces = p;
    g_spares++;
}

Snapshot* new_piece() {
    Snapshot* p = g_spare_pieces;
    if (p) {
        g_spare_pieces = p->next;
        g_spares--;
    } else {
        p = static_cast<Snapshot*>(platform::map_aligned_pages(PIECE_BYTES, PIECE_BYTES));
        if (!p) return nullptr;
    }
    g_pieces_out++;
    g_pieces_used = std::max(g_pieces_used, g_pieces_out);
    return p;
}

// At a cycle's end: the spare pieces beyond what the cycle used go back to the system.
void trim_pieces() {
    while (g_spares > g_pieces_used) {
        Snapshot* p = g_spare_pieces;
        g_spare_pieces = p->next;
        g_spares--;
        platform::unmap_pages(p, PIECE_BYTES);
    }
    g_pieces_used = 0;
}

// Copies count cells to the queue's end; false when the system has no room for another piece (the barrier then
// scans the block whole: marking never needs memory to end; what was copied already is marked twice).
bool take_snapshot(const Cell* cells, uint32_t count) {
    while (count) {
        Snapshot* p = g_snapshot_tail;
        if (!p || p->count == PIECE_CELLS) {
            p = new_piece();
            if (!p) return false;
            p->next = nullptr;
            p->count = p->at = 0;
            if (g_snapshot_tail) {
                g_snapshot_tail->next = p;
            } else {
                g_snapshots = p;
            }
            g_snapshot_tail = p;
        }
        uint32_t n = std::min(count, PIECE_CELLS - p->count);
        std::memcpy(reinterpret_cast<uint8_t*>(p + 1) + uint64_t(p->count) * sizeof(Cell), cells,
                    uint64_t(n) * sizeof(Cell));
        p->count += n;
        cells += n;
        count -= n;
    }
    return true;
}

// Marks at most limit cells of the first piece; answers how many (one more when it ends the piece, which goes).
uint32_t scan_snapshot(uint32_t limit) {
    Snapshot* p = g_snapshots;
    uint32_t n = std::min(p->count - p->at, limit);
    const Cell* c = p->cells() + p->at;
    for (const Cell* last = c + n; c < last; c++) mark_cell(c);
    p->at += n;
    if (p->at < p->count) return n;
    g_snapshots = p->next;
    if (!g_snapshots) g_snapshot_tail = nullptr;
    free_piece(p);
    return n + 1;
}

// Buffers a tail cut took from their blocks (series_cut_tail) with cells marking has not scanned: each stays as
// it was, its head and tail narrowed to those cells, and marking scans it in slices, moving its head up, then
// abandons it (freed with the cycle's sweep). Chained through their code words.
Series* g_remnants = nullptr;

// Marks at most limit cells of the first remnant; answers how many (one more when it ends the remnant).
uint32_t scan_remnant(uint32_t limit) {
    Series* r = g_remnants;
    uint32_t n = std::min(r->cell_count(), limit);
    const Cell* c = r->cells();
    for (const Cell* last = c + n; c < last; c++) mark_cell(c);
    r->head += n * uint32_t(sizeof(Cell));
    if (r->head < r->tail) return n;
    g_remnants = static_cast<Series*>(r->code);
    r->code = nullptr;  // the chain, not a decoded form
    series_abandon(r);
    return n + 1;
}

// Scans grey blocks and the barrier's copies until none is left or about budget cells have been scanned;
// answers whether none is left. Full collections give no limit: marking never recurses, and ends whatever is
// left. A step of incremental marking also ends once its processor time reaches the deadline (on a loaded
// machine a cell's scan, which waits for memory, takes several times as long). The thread's processor clock is
// a system call, dearer than a thousand cells' marks: the wall clock, which is not and runs at least as fast
// since the pause began, is looked at first, and the processor clock only once it has passed the deadline.
constexpr uint32_t CHUNK_CELLS = 256;  // cells between two looks at the clock

struct Deadline {
    uint64_t wall = 0;  // none when 0
    uint64_t cpu = 0;
    bool passed() const {
        return platform::monotonic_nanoseconds() >= wall && platform::thread_cpu_nanoseconds() >= cpu;
    }
};

// Scans blocks off the marking list until done reaches stop (the next look at the clock, which a block may pass)
// or the list is empty, or a block too long for what the budget leaves (or for a slice) is left half scanned;
// answers done, grown by the cells scanned. Most blocks are short and scanned here whole, as a whole
// collection's pause scans them, with no look at the step's other work.
uint64_t scan_list(uint64_t done, uint64_t stop, uint64_t budget, uint64_t slice) {
    const uint32_t stamp = g_gc_stamp;
    while (done < stop) {
        uint32_t node = g_mark_list;
        if (!node) break;
        Series* s = g_nodes[node];
        g_mark_list = s->mark_next;
        // The list is chained through headers, each seldom in the cache by the time it comes up: the next one's
        // is fetched while this block is scanned, or each pop would wait for memory.
        if (g_mark_list) __builtin_prefetch(g_nodes[g_mark_list], 1);
        // Off the list, a block marking has finished takes the cycle's stamp (on the list its mark_next is the
        // list's link): the write barrier then passes it with one compare. One the barrier scanned is passed.
        if (s->flags & SER_GREY) {
            uint32_t count = s->cell_count();
            if (count >= slice || count >= budget - done) {
                done += scan_block(node, 0, uint32_t(std::min(budget - done, slice)));
                if (g_scanning == node) break;
            } else {
                done += scan_whole(s);
            }
        }
        s->mark_next = stamp;
    }
    return done;
}

bool drain(uint64_t budget = UINT64_MAX, Deadline deadline = {}) {
    uint64_t done = 0;
    // The next look at the clock, in cells scanned; a long block is scanned in slices between looks.
    uint64_t look_at = deadline.wall ? CHUNK_CELLS : UINT64_MAX;
    uint64_t slice = deadline.wall ? CHUNK_CELLS : UINT32_MAX - 1;
    do {
        while (done < budget) {
            if (done >= look_at) {
                look_at = done + CHUNK_CELLS;
                if (deadline.passed()) budget = done;
                continue;
            }
            uint32_t limit = uint32_t(std::min(budget - done, slice));
            if (g_snapshots) {
                done += scan_snapshot(limit);
                continue;
            }
            if (g_remnants) {
                done += scan_remnant(limit);
                continue;
            }
            if (uint32_t node = g_scanning) {
                g_scanning = 0;
                if (!(g_nodes[node]->flags & SER_GREY)) continue;  // the write barrier finished it (and stamped it)
                done += scan_block(node, g_scan_at, limit, g_scan_end);
                if (g_scanning != node) g_nodes[node]->mark_next = g_gc_stamp;
                continue;
            }
            if (!g_mark_list) break;
            done = scan_list(done, std::min(budget, look_at), budget, slice);
        }
        // The ring is emptied at the end of every step: a buffer waiting there is not marked yet.
        if (done >= budget) {
            flush_ahead();
            g_cycle_cells += done;
            return false;
        }
    } while (flush_ahead());
    g_cycle_cells += done;
    return !g_mark_list && !g_scanning && !g_snapshots && !g_remnants;
}

// Marking in one pause scans every grey block whole, with no step to stop it and no write barrier running before
// it ends: it keeps none of the steps' books (a half-scanned block's place, the barrier's copies and remnants,
// the stamps that let the barrier pass a block), which would cost it a few percent.
void drain_whole() {
    uint64_t done = 0;
    do {
        while (uint32_t node = g_mark_list) {
            Series* s = g_nodes[node];
            g_mark_list = s->mark_next;
            if (g_mark_list) __builtin_prefetch(g_nodes[g_mark_list], 1);
            done += scan_whole(s);
        }
    } while (flush_ahead());
    g_cycle_cells += done;
}

// Marks the roots, leaving what they reach grey.
void mark_roots() {
    mark_deep(g_root_block);
    for (Cell* c : g_global_roots) mark_cell(c);
    for (GcRoot* r = g_root_chain; r; r = r->previous()) mark_cell(r->get());
    stack_mark_roots();
    cycles_mark();
    valuestore_mark();
    phase("roots");
    for (int i = 0; i < g_client_count; i++) {
        if (!g_clients[i].mark) continue;
        g_clients[i].mark();
        phase(g_clients[i].name);
    }
    flush_ahead();
}

// What the clients keep for values marking reached, round after round until one marks nothing more: what it
// marks may reach more such values. A collection in one pause drains as it marks.
void mark_reached(bool whole) {
    for (;;) {
        for (int i = 0; i < g_client_count; i++) {
            if (g_clients[i].mark_reached) g_clients[i].mark_reached();
        }
        flush_ahead();
        if (!g_mark_list && !g_scanning && !g_snapshots && !g_remnants) return;
        if (whole) {
            drain_whole();
        } else {
            drain();
        }
    }
}

// Cell series that code writes without the write barrier (the global context's values, which the interpreter
// sets in place): incremental marking scans them as it starts, and rescans them as it ends.
std::vector<uint32_t*>& g_unguarded = *new std::vector<uint32_t*>;

void scan_unguarded() {
    for (uint32_t* node : g_unguarded) {
        if (!*node) continue;
        gc_mark_series(*node);
        g_nodes[*node]->flags |= SER_GREY;
        scan_block(*node, 0, UINT32_MAX - 1);
    }
    flush_ahead();
}

}  // namespace

const GcStats& gc_stats() { return g_stats; }

void gc_init() {
    auto stress = platform::get_env("ZOL_GC_STRESS");
    g_stress = stress && *stress == "1";
    auto period = platform::get_env("ZOL_GC_STRESS_PERIOD");
    if (period) g_stress_period = uint32_t(std::clamp(std::atoi(period->c_str()), 1, 1 << 20));
    // Collections that allocation starts are incremental; ZOL_GC_INCREMENTAL=0 makes each one pause.
    auto incremental = platform::get_env("ZOL_GC_INCREMENTAL");
    auto trace = platform::get_env("ZOL_GC_TRACE");
    g_trace = trace && *trace == "1";
    g_incremental = !(incremental && *incremental == "0");
    g_threshold = MIN_THRESHOLD;
    g_survived_last = 0;
    set_due();
}

void gc_set_stress(bool on) {
    g_stress = on;
    g_snapshot_from = SNAPSHOT_FROM;
    set_due();
}
bool gc_stress() { return g_stress; }

void gc_set_incremental(bool on) {
    g_incremental = on;
    if (!g_gc_marking) set_due();
}
bool gc_incremental() { return g_incremental; }
bool gc_marking() { return g_gc_marking; }

namespace {

// The end of a collection, marking done: external resources and the clients' forms no mark reached go, the
// buffers are swept (lazy: the pages' sweeps wait for their size classes' next allocations, the larger
// buffers' for theirs and the next cycle's start) and the next threshold is set. A collection ages what the clients keep (every one but those the stress switch forces),
// unless a whole one follows at once: a cycle that a collection asked for ends first is not a second tick.
void finish(bool lazy, uint64_t before, uint64_t survived, bool ages = true) {
    externals_sweep();
    phase("externals");
    for (int i = 0; i < g_client_count; i++) {
        if (g_clients[i].after_marking) g_clients[i].after_marking(ages && (!g_stress || !lazy));
    }
    phase("clients");
    // Of what was made since the last collection, the bytes that died (read before the sweep restarts the count).
    uint64_t allocated = memory_stats().allocated_since_gc;
    uint64_t held = g_survived_last + allocated;
    uint64_t died = held > survived ? std::min(held - survived, allocated) : 0;
    g_survived_last = survived;
    memory_sweep(lazy);
    phase("memory-sweep");
    uint64_t live = memory_stats().live_bytes;
    g_stats.freed_last = before > live ? before - live : 0;
    // Collect again once as much has been allocated as survived, so the cost stays proportional. The bytes of
    // texts and binaries past their first few (a file read whole, its lines kept) cost a collection nothing, and
    // so do not put the next one off, whether the heap grows or not: the small garbage is collected as often as
    // without them and its slots are reused while still in the cache, and while the heap grows each collection
    // marks about what was allocated since the last, as where no text is held. Counting the text too would let
    // the heap grow by the text's size in garbage before each collection: twice what a program reading a file
    // as lines needs.
    //
    // The garbage made before the next collection is memory the process holds at its peak beside what lives.
    // While most of what is made dies (a loop over the lines of a large file, the rows of a table) and the
    // basis is large, the next collection comes after half the basis, not less than FULL_ALLOWANCE: the heap
    // then peaks at half as much garbage, for up to twice the marking. A heap that keeps what it makes (a load,
    // a growing table) is collected as before, so that its marking stays in proportion to its growth, and so is
    // a small one, whose garbage weighs little.
    uint64_t basis = survived - std::min(survived, g_marked_text_beyond);
    if (basis > FULL_ALLOWANCE && allocated && died >= allocated / 2) basis = std::max(FULL_ALLOWANCE, basis / 2);
    g_threshold = basis > MIN_THRESHOLD ? basis : MIN_THRESHOLD;
    set_due();
    g_stats.collections++;
}

// Incremental marking. A cycle starts with one short pause that marks the roots grey and scans the series
// written without the barrier; then steps paced by allocation (and the event loop's idle time) scan some grey
// blocks, and a last short pause marks the roots again, drains what that found and sweeps. Between pauses
// the write barrier (series_changed) scans a block before its first change, or copies a long one's cells for
// the steps to walk, so what a change drops was marked (a snapshot at the cycle's start is kept whole);
// buffers and external resources made meanwhile are born marked. Values a cycle finds dead were dead at its
// start; what died during it waits for the next.
constexpr uint64_t STEP_BYTES = 128u << 10;
// Cells a step scans, in at most 2 ms of processor time. Steps come as often as it takes for marking to end
// while the program allocates its share of the threshold (from the last cycle's cells, or the bytes it found
// live at 16 a cell), every 8 to 128 KB allocated; past the threshold, at every 8 KB.
constexpr uint64_t CELLS_PER_STEP = 8192;
constexpr uint64_t STEP_CPU_NS = 2000000;
constexpr uint64_t MIN_STEP_BYTES = 8u << 10;
uint64_t g_step_bytes = STEP_BYTES;
uint64_t g_cycle_before = 0;     // live bytes as the cycle began
uint64_t g_cycle_allocated = 0;  // and the bytes allocated since the last collection

void pace() {
    uint64_t cells = g_last_cells ? g_last_cells : g_threshold / 16;
    uint64_t budget = g_threshold / MARKING_SHARE;
    uint64_t bytes = cells ? CELLS_PER_STEP * budget / cells : STEP_BYTES;
    g_step_bytes = std::clamp(bytes, MIN_STEP_BYTES, STEP_BYTES);
}

// Under stress the allocator asks at every allocation, whatever a step would leave due.
void step_due() {
    uint64_t allocated = memory_stats().allocated_since_gc;
    g_gc_due = g_stress ? 0 : allocated + (allocated < g_threshold ? g_step_bytes : MIN_STEP_BYTES);
}

// Pages swept at each step while the last collection's sweeps are finished before a cycle starts (and 2,048
// buffers of the C allocator, memory_sweep_some).
constexpr uint32_t SWEEP_PAGES = 64;

bool sweep_step() {
    g_collecting = true;
    Pause pause("sweep");
    bool done = memory_sweep_some(SWEEP_PAGES);
    if (!done) step_due();
    pause.end();
    g_collecting = false;
    return done;
}

void start_cycle() {
    g_collecting = true;
    Pause pause("start");
    g_cycle_before = memory_stats().live_bytes;
    g_cycle_allocated = memory_stats().allocated_since_gc;
    memory_before_marking();
    phase("sweeps");
    g_marked_bytes = 0;
    g_marked_text_beyond = 0;
    g_cycle_cells = 0;
    pace();
    // A new stamp: no block holds it yet, so the write barrier looks at every block it meets until marking
    // has scanned it (a block made from here on is born with it).
    g_gc_stamp = 0x80000000 | (g_gc_stamp + 1);
    g_gc_marking = true;
    g_sent_back = 0;
    mark_roots();
    phase("flush");
    scan_unguarded();
    phase("unguarded");
    step_due();
    pause.end();
    g_collecting = false;
}

// The last pause of a cycle: everything still grey, the roots again and what they reach, then the sweep.
void end_cycle(bool lazy, bool ages = true) {
    mark_roots();
    phase("flush");
    scan_unguarded();
    phase("unguarded");
    drain();
    phase("drain");
    mark_reached(false);
    phase("reached");
    ZOL_ASSERT(g_mark_list == 0 && g_scanning == 0 && !g_snapshots && !g_remnants);
    g_gc_marking = false;
    g_last_cells = g_cycle_cells;
    trim_pieces();
    phase("trim");
    // What was made during the cycle was born marked and is kept till the next, as a collection in one pause at
    // the cycle's end would keep what of it still lives: the threshold counts it with what marking found, so that
    // a growing heap's cycles come as seldom as collections in one pause would. Up to twice the share of the
    // threshold marking is paced to take (a cycle runs late when the heap has grown since the last), so that a
    // cycle that ran very late does not put the next off as long.
    uint64_t born = memory_stats().allocated_since_gc - g_cycle_allocated;
    finish(lazy, g_cycle_before, g_marked_bytes + std::min(born, 2 * (g_threshold / MARKING_SHARE)), ages);
}

// One step of marking, the last one when it leaves nothing grey.
void mark_step(uint64_t cells) {
    g_collecting = true;
    Pause pause("step");
    uint64_t before = g_cycle_cells;
    bool ends = drain(cells, Deadline{pause.wall + STEP_CPU_NS, pause.cpu + STEP_CPU_NS});
    pause.cells = g_cycle_cells - before;
    phase("drain");
    if (ends) {
        pause.kind = "end";
        end_cycle(true);
    }
    if (g_gc_marking) step_due();
    pause.end();
    g_collecting = false;
}

// One collection in a single pause (a cycle under way is finished first, then a whole one runs, so that what
// died during that cycle goes too when asked for at once).
void collect(bool lazy) {
    if (g_collecting) return;
    g_collecting = true;
    Pause pause("collect");
    if (g_gc_marking) end_cycle(lazy, false);
    uint64_t before = memory_stats().live_bytes;
    memory_before_marking();
    phase("sweeps");
    g_marked_bytes = 0;
    g_marked_text_beyond = 0;
    g_cycle_cells = 0;
    mark_roots();
    phase("flush");
    ZOL_ASSERT(g_scanning == 0 && !g_snapshots && !g_remnants);  // the cycle under way, if any, has ended
    drain_whole();
    phase("drain");
    mark_reached(true);
    phase("reached");
    ZOL_ASSERT(g_mark_list == 0);
    g_last_cells = g_cycle_cells;
    pause.cells = g_cycle_cells;
    finish(lazy, before, g_marked_bytes);
    pause.end();
    g_collecting = false;
}

// Stress with incremental collection: cycles run back to back, a step at every allocation, so that the write
// barrier is live nearly all the time and each change the program makes meets a cycle at some point of its
// marking. The cells a step scans change from cycle to cycle (a cycle of short steps spans thousands of
// allocations, one of long steps a few), and every few cycles a full collection takes a cycle's place: it
// frees at once what a pointer C++ code forgot to root would still use.
constexpr uint64_t STRESS_STEP_CELLS[] = {64, 1024, 16384, 262144};
// And the cells left to scan from which the barrier copies a block rather than scans it: every change to a
// block marking has not finished goes through a copy in some cycles.
constexpr uint32_t STRESS_SNAPSHOT_FROM[] = {SNAPSHOT_FROM, 1, 16, SNAPSHOT_FROM};
constexpr uint32_t STRESS_CYCLES = 4;  // sizes of step the cycles take in turn
constexpr uint32_t STRESS_FULL_EVERY = 5;  // the fifth turn a full collection
uint32_t g_stress_turn = 0;
uint64_t g_stress_step = 0;

void stress_entry() {
    if (++g_stress_count % g_stress_period != 0) return;
    if (!g_incremental) {
        collect(true);
        return;
    }
    if (g_gc_marking) {
        mark_step(g_stress_step);
        return;
    }
    uint32_t turn = g_stress_turn % STRESS_FULL_EVERY;
    if (turn == STRESS_CYCLES) {
        g_stress_turn++;
        collect(true);
        return;
    }
    // As when allocation starts a cycle: the last collection's sweeps first, in slices.
    if (!sweep_step()) return;
    g_stress_turn++;
    g_stress_step = STRESS_STEP_CELLS[turn];
    g_snapshot_from = STRESS_SNAPSHOT_FROM[turn];
    start_cycle();
}

}  // namespace

void gc_entry(uint64_t request) {
    if (!g_gc_enabled || g_collecting) return;
    if (g_stress) {
        stress_entry();
        return;
    }
    if (g_gc_marking) {
        mark_step(CELLS_PER_STEP);
        return;
    }
    if (memory_stats().allocated_since_gc + request < start_point()) return;
    if (g_incremental) {
        // The pages the last collection left waiting are swept first, some at each step, then marking starts.
        if (sweep_step()) start_cycle();
    } else {
        collect(true);
    }
}

bool gc_running() { return g_collecting; }

void gc_idle(uint64_t nanoseconds) {
    if (!g_gc_enabled || g_collecting || g_stress || !g_incremental) return;
    // Idle time starts a cycle early, from half the threshold: its steps then run here rather than while
    // the program allocates.
    uint64_t until = platform::monotonic_nanoseconds() + nanoseconds;
    if (!g_gc_marking) {
        if (memory_stats().allocated_since_gc < g_threshold / 2) return;
        // The last collection's sweeps first, in slices, as when allocation starts a cycle: finished in the
        // cycle's first pause, they would make it as long as they are.
        while (!sweep_step()) {
            if (platform::monotonic_nanoseconds() >= until) return;
        }
        start_cycle();
    }
    while (g_gc_marking && platform::monotonic_nanoseconds() < until) mark_step(CELLS_PER_STEP / 4);
}

void gc_start_marking() {
    if (!g_gc_marking && !g_collecting) start_cycle();
}

bool gc_mark_step(uint64_t cells) {
    if (g_gc_marking && !g_collecting) mark_step(cells);
    return !g_gc_marking;
}

void gc_write_barrier(Series* s) {
    uint32_t node = s->node;
    if (s->unit() != sizeof(Cell) || !node || g_nodes[node] != s || g_collecting) return;
    uint32_t at = 0, stop = UINT32_MAX;
    bool listed = false;  // on the marking list, whose link its mark_next is: no stamp then
    if (series_marked(s)) {
        if (!(s->flags & SER_GREY)) return;  // black: what it held was marked as it was scanned
        if (node == g_scanning) {
            at = g_scan_at;
            stop = g_scan_end;
        } else {
            listed = true;
        }
    } else {
        gc_mark_series(node);
        s->flags |= SER_GREY;
    }
    uint64_t start = platform::thread_cpu_nanoseconds();
    uint32_t count = std::min(s->cell_count(), stop);
    if (at < count && count - at >= g_snapshot_from && take_snapshot(s->cells() + at, count - at)) {
        // Black now: marking walks the copy, and what the block holds from here on was marked or born marked.
        if (g_scanning == node) g_scanning = 0;
        blacken(s);
        g_stats.barrier_copies++;
    } else {
        scan_block(node, at, UINT32_MAX - 1, stop);
    }
    if (!listed) g_nodes[node]->mark_next = g_gc_stamp;
    flush_ahead();
    g_stats.barrier_cells += count > at ? count - at : 0;
    uint64_t spent = platform::thread_cpu_nanoseconds() - start;
    g_stats.barrier_cpu_ns += spent;
    g_stats.longest_barrier_cpu_ns = std::max(g_stats.longest_barrier_cpu_ns, spent);
    g_stats.barrier_scans++;
    if (g_trace) trace_barrier(spent, count > at ? count - at : 0);
}

// One cell overwritten in place: the value it holds goes, so it is marked; the block stays as it was (grey or
// not reached yet), and marking scans the rest, whose cells do not move.
void gc_write_barrier_cell(Series* s, uint32_t index) {
    uint32_t node = s->node;
    if (s->unit() != sizeof(Cell) || !node || g_nodes[node] != s || g_collecting) return;
    if (series_marked(s) && !(s->flags & SER_GREY)) return;  // black
    if (index >= s->cell_count()) return;  // past the tail: nothing marking must see
    mark_cell(s->cells() + index);
    flush_ahead();
    g_stats.barrier_scans++;
}

namespace {

// Whether the barrier has work on this series: a cell series that is a node's buffer, outside the collector.
bool barrier_applies(const Series* s) {
    return s->unit() == sizeof(Cell) && s->node && g_nodes[s->node] == s && !g_collecting;
}

// The first cell of a block marking has not scanned: its cursor in the block half scanned, 0 in one grey or not
// reached yet; none (UINT32_MAX) in one scanned.
uint32_t unscanned_from(const Series* s) {
    if (!series_marked(s)) return 0;
    if (!(s->flags & SER_GREY)) return UINT32_MAX;
    return s->node == g_scanning ? g_scan_at : 0;
}

// Marks what the cells from first to end (not included) of a block hold now, before they go or move past the
// scan's cursor: copied for marking's steps to walk when there are many, so that the stop is a copy.
void keep_cells(Series* s, uint32_t first, uint32_t end) {
    uint64_t start = platform::thread_cpu_nanoseconds();
    const Cell* cells = s->cells();
    if (end - first >= g_snapshot_from && take_snapshot(cells + first, end - first)) {
        g_stats.barrier_copies++;
    } else {
        gc_mark_cells(cells + first, cells + end);
        flush_ahead();
    }
    uint64_t spent = platform::thread_cpu_nanoseconds() - start;
    g_stats.barrier_cpu_ns += spent;
    g_stats.longest_barrier_cpu_ns = std::max(g_stats.longest_barrier_cpu_ns, spent);
    g_stats.barrier_scans++;
    g_stats.barrier_cells += end - first;
    if (g_trace) trace_barrier(spent, end - first);
}

bool half_scanned(const Series* s) { return g_scanning && s->node == g_scanning; }

// A short block is scanned whole before its first edit, as any change has it: that is quick, and the stamp it
// then takes lets its later changes pass with one compare.
bool short_block(Series* s) {
    if (s->cell_count() >= g_snapshot_from) return false;
    gc_write_barrier(s);
    return true;
}

// Where the cell at p lands when the cells from index to end go and those past them come down.
uint32_t after_drop(uint32_t p, uint32_t index, uint32_t end) {
    if (p == UINT32_MAX || p <= index) return p;
    return p <= end ? index : p - (end - index);
}

}  // namespace

// A gap opens: no cell is dropped, but in the block half scanned the run left to scan moves up with its cells.
// The gap's new values need no mark (what is stored was reachable as the cycle began, or was born marked).
void gc_barrier_gap(Series* s, uint32_t index, uint32_t count) {
    if (!barrier_applies(s) || short_block(s) || !half_scanned(s)) return;
    if (index < g_scan_at) g_scan_at += count;
    if (g_scan_end != UINT32_MAX && index < g_scan_end) g_scan_end += count;
}

// Cells go: those marking has not scanned are marked (or copied) first. When the cells past them shift down,
// in the block half scanned the run left to scan comes down with them, so that none slips out of it.
void gc_barrier_drop(Series* s, uint32_t index, uint32_t count, bool shifts) {
    if (!barrier_applies(s) || short_block(s)) return;
    uint32_t from = unscanned_from(s);
    if (from == UINT32_MAX) return;
    uint32_t stop = half_scanned(s) ? g_scan_end : UINT32_MAX;
    uint32_t n = s->cell_count();
    uint32_t end = index + std::min(count, n > index ? n - index : 0);
    uint32_t first = std::max(index, from), last = std::min(end, stop);
    if (first < last) keep_cells(s, first, last);
    if (shifts && half_scanned(s)) {
        g_scan_at = after_drop(g_scan_at, index, end);
        g_scan_end = after_drop(g_scan_end, index, end);
    }
}

// Cells change places within the run from..to: the run holds the same values after, so a block grey or not
// reached yet needs nothing, nor one half scanned whose run left to scan lies inside it (a reverse mirrors that
// run) or holds it. Otherwise the run left to scan grows to take the whole run in; once that has cost a few
// times the block's cells in a cycle, what the run holds that was left to scan is kept instead.
void gc_barrier_permute(Series* s, uint32_t from, uint32_t to, bool reversed) {
    if (!barrier_applies(s) || short_block(s) || !half_scanned(s)) return;
    uint32_t n = s->cell_count();
    to = std::min(to, n);
    uint32_t lo = g_scan_at, hi = std::min(g_scan_end, n);
    if (hi <= from || lo >= to || lo >= hi) return;
    if (lo <= from && to <= hi) return;
    if (from <= lo && hi <= to) {
        if (!reversed && lo == from && hi == to) return;
        if (reversed) {
            g_scan_at = from + to - hi;
            g_scan_end = from + to - lo;
            return;
        }
    }
    uint32_t wider_lo = std::min(lo, from), wider_hi = std::max(hi, to);
    uint64_t back = uint64_t(lo - wider_lo) + (wider_hi - hi);
    if (g_sent_back + back <= SEND_BACK_TIMES * n) {
        g_sent_back += back;
        g_scan_at = wider_lo;
        if (g_scan_end != UINT32_MAX) g_scan_end = wider_hi;
        return;
    }
    keep_cells(s, std::max(lo, from), std::min(hi, to));
    // Left to scan: what lay outside the run (both sides of it: the run is scanned again).
    if (lo >= from && hi <= to) {
        g_scan_at = g_scan_end = hi;
    } else if (lo >= from) {
        g_scan_at = to;
    } else if (hi <= to) {
        g_scan_end = from;
    }
}

// A tail cut moves the cells a block keeps to a new buffer, rather than have the barrier mark or copy what it
// drops, when marking has a long run of the dropped cells to scan and the block keeps fewer cells than that run.
bool gc_cut_moves(const Series* s, uint32_t index) {
    if (!barrier_applies(s)) return false;
    uint32_t from = unscanned_from(s);
    if (from == UINT32_MAX) return false;
    uint32_t n = s->cell_count();
    uint32_t stop = half_scanned(s) ? std::min(g_scan_end, n) : n;
    uint32_t first = std::max(index, from);
    uint32_t dropped = stop > first ? stop - first : 0;
    return dropped >= g_snapshot_from && index < dropped;
}

// The block's new buffer holds the cells it keeps, and has the old one's mark, list link and stamp. It turns black:
// what the old buffer holds that marking has not scanned stays there, a remnant for the steps to scan; what the
// block holds from here on was copied from there or is written later, which the barrier sees.
void gc_keep_remnant(uint32_t node, Series* old) {
    Series* s = g_nodes[node];
    uint32_t from = 0, stop = old->cell_count();
    bool listed = false;
    if (!g_gc_marking || s->mark_next == g_gc_stamp || (series_marked(s) && !(s->flags & SER_GREY))) {
        series_abandon(old);  // marking ended while the buffer was made, or had scanned the block
        return;
    }
    if (!series_marked(s)) {
        gc_mark_series(node);
    } else if (node == g_scanning) {
        from = g_scan_at;
        stop = std::min(g_scan_end, stop);
        g_scanning = 0;
    } else {
        listed = true;  // its mark_next is the list's link: drain passes it once it is no longer grey
    }
    uint64_t start = platform::thread_cpu_nanoseconds();
    blacken(s);
    if (!listed) s->mark_next = g_gc_stamp;
    if (from < stop) {
        uint32_t head = old->head;
        old->tail = head + stop * uint32_t(sizeof(Cell));
        old->head = head + from * uint32_t(sizeof(Cell));
        old->code = g_remnants;
        g_remnants = old;
    } else {
        series_abandon(old);
    }
    flush_ahead();
    uint64_t spent = platform::thread_cpu_nanoseconds() - start;
    g_stats.barrier_cpu_ns += spent;
    g_stats.longest_barrier_cpu_ns = std::max(g_stats.longest_barrier_cpu_ns, spent);
    g_stats.barrier_scans++;
    if (g_trace) trace_barrier(spent, 0);
}

void gc_forget_grey(uint32_t node) {
    if (g_scanning == node) g_scanning = 0;
    // A block whose list word holds a stamp is on no list (one made during the cycle, born scanned, or one
    // marking has passed): nothing to unlink, and a walk of a long list to find that out would cost a buffer
    // given back at once (rejoin's reduced block) more than the collection it spares.
    if (!(g_nodes[node]->flags & SER_GREY) && (g_nodes[node]->mark_next & 0x80000000)) return;
    for (uint32_t* at = &g_mark_list; *at; at = &g_nodes[*at]->mark_next) {
        if (*at != node) continue;
        *at = g_nodes[node]->mark_next;
        break;
    }
    g_nodes[node]->flags &= ~SER_GREY;
}

void gc_register_unguarded(uint32_t* node) { g_unguarded.push_back(node); }

void gc_collect() { collect(false); }

void gc_keep_push(const GcClient& client) {
    int at = 0;
    while (at < g_client_count && std::strcmp(g_clients[at].name, client.name) != 0) at++;
    if (at == MAX_CLIENTS) {
        Cell limit;
        set_integer(&limit, MAX_CLIENTS);
        fire(ERR_INTERNAL_LIMIT_HIT, &limit);
    }
    g_clients[at] = client;
    if (at == g_client_count) g_client_count++;
    find_markers();
}

void gc_keep_remove(const char* name) {
    for (int i = 0; i < g_client_count; i++) {
        if (std::strcmp(g_clients[i].name, name) != 0) continue;
        std::copy(g_clients + i + 1, g_clients + g_client_count, g_clients + i);
        g_client_count--;
        find_markers();
        return;
    }
}

void series_drop_code(Series* s) {
    if (g_markers.drop_code) g_markers.drop_code(s);
}

bool gc_mark_series(uint32_t node) {
    // A payload word that is not a live node is a datatype fault; stop here rather than mark garbage.
    ZOL_ASSERT(node_in_use(node));
    Series* s = g_nodes[node];
    if (!series_mark(s)) return false;
    g_marked_bytes += s->size + BUFFER_OVERHEAD;
    if (s->unit() != sizeof(Cell) && s->size > TEXT_COUNTED) g_marked_text_beyond += s->size - TEXT_COUNTED;
    return true;
}

void gc_mark_block(uint32_t node) {
    if (gc_mark_series(node)) mark_push(node);
}

void gc_mark_context(uint32_t node) { gc_mark_block(node); }

void gc_mark_cells(const Cell* first, const Cell* last) {
    for (; first < last; first++) mark_cell(first);
}

void gc_mark_node(uint32_t node) {
    if (g_nodes[node]->unit() == 16) {
        gc_mark_block(node);
    } else {
        gc_mark_series(node);
    }
}

void root_block_init() { g_root_block = series_alloc_cells(ROOT_BLOCK_CELLS); }

Cell* root_block_append() { return series_alloc_tail(g_root_block); }

void gc_register_root(Cell* cell) { g_global_roots.push_back(cell); }

}  // namespace zol
