// The external-resource table.
#include "externals.h"

#include <cstring>

#include "memory.h"

namespace zol {

namespace {

// A registered resource type; its id is its index here plus one, so id 0 stands for no type.
struct TypeEntry {
    const char* name;
    ReleaseFn release;
};

// value carries the type id under EXT_TYPE_MASK and the EXT_MARK bit; next links the slot into the
// used chain while it holds a resource, or into the free chain once freed.
struct Slot {
    uint32_t value;
    void* resource;
    uint32_t next;
};

TypeEntry g_types[EXT_MAX_TYPES];
uint32_t g_type_count = 0;
Slot* g_slots = nullptr;
uint32_t g_capacity = 0;
// Slots are taken from the chain of freed ones first, else from the never used ones at g_fresh and past it,
// which are not written until then: a process that stores a few resources touches a few slots.
uint32_t g_free_head = EXT_END;
uint32_t g_fresh = 0;
uint32_t g_used_head = EXT_END;

constexpr uint32_t FIRST_CAPACITY = 1000;

// Walks the singly linked used chain to find the slot's predecessor, so removal costs time in the
// number of stored resources; a slot not on the chain is left as it is.
void unlink_used(uint32_t slot) {
    if (g_used_head == slot) {
        g_used_head = g_slots[slot].next;
        return;
    }
    for (uint32_t i = g_used_head; i != EXT_END; i = g_slots[i].next) {
        if (g_slots[i].next == slot) {
            g_slots[i].next = g_slots[slot].next;
            return;
        }
    }
}

void make_free(uint32_t slot) {
    g_slots[slot] = Slot{EXT_FREE, nullptr, g_free_head};
    g_free_head = slot;
}

}  // namespace

// Drops any earlier table without releasing what it held and forgets every registered type.
void externals_init() {
    if (g_slots) tracked_free(g_slots);
    g_type_count = 0;
    g_capacity = FIRST_CAPACITY;
    g_slots = static_cast<Slot*>(tracked_alloc(sizeof(Slot) * g_capacity));
    g_free_head = EXT_END;
    g_fresh = 0;
    g_used_head = EXT_END;
}

// Ids run 1, 2, 3… in order of registration.
uint32_t externals_register_type(const char* name, ReleaseFn release) {
    g_types[g_type_count] = TypeEntry{name, release};
    return ++g_type_count;
}

uint32_t externals_store(void* resource, uint32_t value) {
    uint32_t slot;
    if (g_free_head != EXT_END) {
        slot = g_free_head;
        g_free_head = g_slots[slot].next;
    } else {
        // No freed slot: the next never used one, the table doubled once all have been.
        if (g_fresh == g_capacity) {
            // 1000 slots become 2000, then 4000; the new half stays unwritten until g_fresh
            // reaches it.
            g_capacity *= 2;
            g_slots = static_cast<Slot*>(tracked_realloc(g_slots, sizeof(Slot) * g_capacity));
        }
        slot = g_fresh++;
    }
    // Born marked while a collection marks between allocations, as a new buffer is.
    g_slots[slot] = Slot{g_gc_marking ? value | EXT_MARK : value, resource, g_used_head};
    g_used_head = slot;
    return slot;
}

void externals_replace(uint32_t slot, void* resource) {
    void* old = g_slots[slot].resource;
    g_slots[slot].resource = resource;
    // The old resource goes through the slot's type release, but not when the same pointer is
    // stored again.
    if (old != resource) externals_release(g_slots[slot].value, old);
}

uint32_t externals_remove(uint32_t slot, bool release) {
    if (release) externals_release_slot(slot);
    unlink_used(slot);
    make_free(slot);
    // Returns EXT_END so that the caller can overwrite its handle with it.
    return EXT_END;
}

// True only for the first mark in a collection cycle, which tells the caller whether to trace the
// resource.
bool externals_mark(uint32_t slot, void* resource) {
    Slot& s = g_slots[slot];
    bool first = !(s.value & EXT_MARK);
    s.value |= EXT_MARK;
    if (resource) s.resource = resource;
    return first;
}

void externals_foreach(uint32_t type, void (*callback)(void*)) {
    for (uint32_t i = g_used_head; i != EXT_END; i = g_slots[i].next) {
        if ((g_slots[i].value & EXT_TYPE_MASK) == type) callback(g_slots[i].resource);
    }
}

void externals_release(uint32_t value, void* resource) {
    uint32_t type = value & EXT_TYPE_MASK;
    // Ids of 0 or past the registered count, and types with no release function, release nothing.
    if (type >= 1 && type <= g_type_count && g_types[type - 1].release) g_types[type - 1].release(resource);
}

void externals_release_slot(uint32_t slot) { externals_release(g_slots[slot].value, g_slots[slot].resource); }

// Unmarked slots are released and freed; marked ones lose their mark for the next cycle, and prev
// tracks the last kept slot for relinking.
void externals_sweep() {
    uint32_t prev = EXT_END;
    uint32_t i = g_used_head;
    while (i != EXT_END) {
        uint32_t next = g_slots[i].next;
        if (g_slots[i].value & EXT_MARK) {
            g_slots[i].value &= ~EXT_MARK;
            prev = i;
        } else {
            externals_release_slot(i);
            if (prev == EXT_END) {
                g_used_head = next;
            } else {
                g_slots[prev].next = next;
            }
            make_free(i);
        }
        i = next;
    }
}

void* externals_get(uint32_t slot) { return g_slots[slot].resource; }
uint32_t externals_value(uint32_t slot) { return g_slots[slot].value; }
uint32_t externals_capacity() { return g_capacity; }

}  // namespace zol
