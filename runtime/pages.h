// Size-class pages: the memory manager's home for small buffers.
//
// A page is 64 KiB, aligned to its size, holding slots of one size (a buffer header and up to MAX_SMALL data
// bytes). A buffer is placed by taking a freed slot of its page or the next never-used one, so allocation
// is a few stores and buffers made together lie together. Each page keeps two bitmaps over its slots: in use,
// and marked by the collector, so marking a buffer sets one bit and sweeping a page frees every slot in use
// but unmarked without visiting the live ones. After a collection that runs inside an allocation the pages
// are swept lazily, each when its size class next needs a slot (a page waiting for its sweep marks what is
// placed in it meanwhile); a collection asked for at once (recycle) sweeps them all.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "memory.h"
#include "platform/sanitizer.h"

namespace zol::pages {

constexpr uint32_t PAGE_BYTES = 64 * 1024;
constexpr uint32_t MAX_SMALL = 512;  // data bytes of the largest slot

// Sanitizer builds leave every buffer to the C allocator so that a use after free is still caught.
#if defined(ZOL_ADDRESS_SANITIZER)
constexpr bool ENABLED = false;
#else
constexpr bool ENABLED = true;
#endif

inline bool small(uint64_t size) { return ENABLED && size <= MAX_SMALL; }

// Data sizes of the classes a size reaches, as a full header counts them: none (empty blocks), then steps of
// 16 bytes up to 128, then of 32, then of 64. The class of 8 only short buffers reach (memory.h): a 40-byte
// slot holds the 16 bytes of a name, a date or a number text of 9 to 16 characters, which a 48-byte one would
// hold with 8 bytes to spare. After them comes the class of tiny buffers, reached by its number: 24-byte
// slots, its data size set by the memory manager.
constexpr uint32_t CLASS_SIZES[] = {0, 8, 16, 32, 48, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 0};
constexpr uint32_t CLASSES = sizeof CLASS_SIZES / sizeof CLASS_SIZES[0];
constexpr uint32_t TINY = CLASSES - 1;
constexpr uint32_t TINY_SLOT = 24;
static_assert(CLASS_SIZES[TINY - 1] == MAX_SMALL);
static_assert(TINY_SLOT == sizeof(Series) - TINY_SAVED + TINY_DATA);
inline constexpr uint32_t slot_bytes(uint32_t klass) {
    return klass == TINY ? TINY_SLOT : uint32_t(sizeof(Series)) + CLASS_SIZES[klass];
}

constexpr uint32_t MAX_SLOTS = PAGE_BYTES / TINY_SLOT;
constexpr uint32_t WORDS = (MAX_SLOTS + 63) / 64;

// The page's own record, at its start; its slots follow. Visible here so that taking a slot from the
// current page of a class is done in line by the allocator.
struct Page {
    uint32_t slot;    // bytes per slot: the header and the class's data size
    uint32_t count;   // slots
    uint32_t klass;
    uint32_t fresh;   // slots handed out at least once, from the first
    uint32_t live;    // slots in use
    uint32_t recip;   // 2^32 / slot, rounded up: the slot of an offset without a division
    uint32_t swept;   // the collection whose marks it was last swept by (see waiting)
    bool listed;      // on its class's list of pages with freed slots
    Series* free;     // freed slots of this page (see chain)
    Page* next;       // every page of the class
    Page* next_free;  // the class's pages with freed slots
    uint64_t used[WORDS];
    uint64_t marks[WORDS];
};
// The first slot starts on a cache line, so that a slot of 64 bytes (the header and two cells) is one line.
constexpr uint32_t FIRST = (sizeof(Page) + 63) & ~63u;
static_assert((PAGE_BYTES - FIRST) / TINY_SLOT <= MAX_SLOTS);

// Freed slots chain through the 8 bytes at tail (a tiny slot ends before the code word): a freed buffer's
// tail and mark_next mean nothing, and its node stays, for the slot's next buffer.
inline Series* free_next(const Series* s) {
    Series* next;
    std::memcpy(&next, &s->tail, sizeof next);
    return next;
}
inline void set_free_next(Series* s, Series* next) { std::memcpy(&s->tail, &next, sizeof next); }
static_assert(offsetof(Series, tail) + sizeof(Series*) <= TINY_SLOT && offsetof(Series, tail) % 8 == 0);

struct Class {
    Page* current = nullptr;  // where slots are taken from
    Page* all = nullptr;
    Page* with_free = nullptr;
    Page* to_sweep = nullptr;  // the first page (in the list of all) that may still wait for its sweep
};

// Counts the collections that left the pages to be swept lazily. A page swept (or made) since the last of them
// has its count; one that has not waits for its sweep. Leaving every page to wait thus touches none of them.
extern uint32_t g_sweeps;

extern Class g_classes[CLASSES];
extern uint8_t g_class_of[MAX_SMALL / 8 + 1];  // by data size / 8

inline bool waiting(const Page* p) { return p->swept != g_sweeps; }

inline Page* page_of(const Series* s) {
    return reinterpret_cast<Page*>(reinterpret_cast<uintptr_t>(s) & ~uintptr_t(PAGE_BYTES - 1));
}
inline uint32_t class_of(uint32_t size) { return g_class_of[size / 8]; }
inline uint8_t* first_slot(Page* p) { return reinterpret_cast<uint8_t*>(p) + FIRST; }
inline Series* slot_at(Page* p, uint32_t i) { return reinterpret_cast<Series*>(first_slot(p) + uint64_t(i) * p->slot); }
inline uint32_t index_of(Page* p, const Series* s) {
    uint32_t offset = uint32_t(reinterpret_cast<const uint8_t*>(s) - first_slot(p));
    uint32_t i = uint32_t((uint64_t(offset) * p->recip) >> 32);
    ZOL_ASSERT(i * p->slot == offset && i < p->count);
    return i;
}

// A slot of the class's current page (a freed one, else the next never used), counted in use, its header
// left to the caller but for its node (the one a freed slot kept, else 0): a caller that knows the whole
// header writes it in one go. Null when that page has none left, and nothing is changed then.
inline Series* take_slot(uint32_t klass) {
    Page* p = g_classes[klass].current;
    if (!p) return nullptr;
    Series* s = p->free;
    uint32_t i;
    if (s) {
        p->free = free_next(s);
        // The next allocation of the class reads the next free slot's chain word: fetch it now, so that it
        // does not wait for memory then.
        __builtin_prefetch(p->free, 1);
        i = index_of(p, s);
    } else {
        if (p->fresh == p->count) return nullptr;
        i = p->fresh++;
        s = slot_at(p, i);
        s->node = 0;
        __builtin_prefetch(slot_at(p, p->fresh), 1);
    }
    // In use, and marked when the page still waits for its sweep, so that the sweep does not take it for
    // dead, or while a collection marks: a buffer made then is born black, and its header is to carry the
    // cycle's stamp (see series_changed), which a tiny buffer's data covers harmlessly.
    uint64_t bit = uint64_t(1) << (i % 64);
    p->used[i / 64] |= bit;
    if (waiting(p) | g_gc_marking) p->marks[i / 64] |= bit;
    p->live++;
    return s;
}

// take_slot's slot with its flags set to SER_PAGED, its size filled in and the cycle's stamp (see take_slot).
inline Series* take_current(uint32_t klass) {
    Series* s = take_slot(klass);
    if (!s) return nullptr;
    s->flags = SER_PAGED;
    s->mark_next = g_gc_stamp;
    s->size = CLASS_SIZES[klass];
    return s;
}

// A slot of the class (class_of a data size, or TINY), its flags set to SER_PAGED and its size filled in; null
// when the system has no memory for a new page.
Series* alloc(uint32_t klass);
// Gives a slot back (its buffer is done with).
void free(Series* s);

// The collector's mark of a slot; true when newly marked.
inline bool mark(Series* s) {
    Page* p = page_of(s);
    uint32_t i = index_of(p, s);
    uint64_t bit = uint64_t(1) << (i % 64);
    uint64_t& word = p->marks[i / 64];
    if (word & bit) return false;
    word |= bit;
    return true;
}
bool marked(const Series* s);
inline void unmark(Series* s) {
    Page* p = page_of(s);
    uint32_t i = index_of(p, s);
    p->marks[i / 64] &= ~(uint64_t(1) << (i % 64));
}

}  // namespace zol::pages

namespace zol {

inline bool series_mark(Series* s) {
    if (s->flags & SER_PAGED) return pages::mark(s);
    if (s->flags & SER_MARK) return false;
    s->flags |= SER_MARK;
    return true;
}

}  // namespace zol

namespace zol::pages {

// A sweep drops each dead slot's decoded form and takes its buffer out of use (the slot keeps its node for
// its next buffer), then tells the memory manager once per page what it freed: the footprints of the
// buffers and how many of them had a node. Freeing a page tells it of each slot it ever handed out (to give
// back the node the slot kept). Both are set once by the memory manager.
using Swept = void (*)(uint64_t bytes, uint32_t named);
using Forget = void (*)(Series* s);
void init(Swept swept, Forget forget);
// Before marking: sweeps the pages still waiting since the last collection.
void finish_sweeps();
// Sweeps at most the given number of waiting pages; answers whether none waits any more.
bool sweep_some(uint32_t pages);
// After marking: every page waits for its sweep (lazy), or is swept now.
void sweep(bool lazy);

// Frees the pages that hold no buffer (when memory runs short). Answers whether it freed any.
bool release_empty();
// Frees every page (the runtime ends).
void release_all();

// Bytes taken from the system for pages.
uint64_t page_bytes();
// Bytes of the slots that hold no buffer (freed or never used), each slot whole: a buffer's footprint leaves
// out part of its header, which is no more free for that.
uint64_t free_slot_bytes();

}  // namespace zol::pages
