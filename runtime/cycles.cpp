// The visited-series stack, and beside it the classes of values that the pairs a comparison is inside tie together.
#include "cycles.h"

#include <unordered_map>
#include <vector>

#include "exits.h"
#include "gc.h"

namespace zol {

namespace {
uint32_t g_visited[2 * CYCLES_CAPACITY];
uint32_t g_at[2 * CYCLES_CAPACITY];  // beside each node of a pair: the head index of its value
bool g_paired[CYCLES_CAPACITY];  // per level: whether it holds two nodes
uint32_t g_undo_mark[CYCLES_CAPACITY];  // per pair level: the length of the union log when it was pushed
uint32_t g_member_mark[CYCLES_CAPACITY];  // per pair level: the count of members when it was pushed
uint32_t g_top = 0;              // nodes
uint32_t g_levels = 0;
uint32_t g_pair_levels = 0;
bool g_joined = false;  // whether the pairs on the stack are joined into classes (a deep comparison)
// The outermost comparison under way: whether a pair counted equal through the classes alone (not found on
// the stack itself), whether members were found equal without being the same (see cycles_inexact), and
// whether the comparison runs again finding only the pairs on the stack itself.
bool g_comparing = false;
bool g_tied = false;
bool g_inexact = false;
bool g_untied = false;

// The pairs a deep comparison is inside, as classes of a union-find over (operation, node, head index): a pair
// whose two values the path already ties together, directly or through other pairs on it, counts as equal.
// Each level then joins two classes, so a walk over loops is as deep as they have members, not as the
// product of their lengths. Unions are by size and never compress paths, so that popping a level undoes its
// union from the log. Pairs found equal and left are not kept: equality of amounts or of floats is not
// transitive, and values compared one after the other must not be tied through a third.
struct Member {
    uint64_t key;
    uint32_t op;
    uint32_t parent;
    uint32_t size;
};
struct Union {
    uint32_t child;  // a root put under another root
    uint32_t root;
};
std::vector<Member> g_members;
std::vector<Union> g_unions;
// A few members are searched in place; the index is built past that.
constexpr size_t SCAN_MEMBERS = 32;
std::unordered_map<uint64_t, uint32_t> g_member_index[16];

uint64_t key_of(uint32_t node, uint32_t at) { return uint64_t(node) << 32 | at; }

int32_t member_of(uint64_t key, int op) {
    if (g_members.size() <= SCAN_MEMBERS) {
        for (uint32_t i = 0; i < g_members.size(); i++) {
            if (g_members[i].key == key && g_members[i].op == uint32_t(op)) return int32_t(i);
        }
        return -1;
    }
    auto& index = g_member_index[op & 15];
    auto found = index.find(key);
    return found == index.end() ? -1 : int32_t(found->second);
}

uint32_t add_member(uint64_t key, int op) {
    int32_t found = member_of(key, op);
    if (found >= 0) return uint32_t(found);
    auto at = uint32_t(g_members.size());
    g_members.push_back({key, uint32_t(op), at, 1});
    if (g_members.size() == SCAN_MEMBERS + 1) {
        for (uint32_t i = 0; i < g_members.size(); i++) g_member_index[g_members[i].op & 15][g_members[i].key] = i;
    } else if (g_members.size() > SCAN_MEMBERS + 1) {
        g_member_index[op & 15][key] = at;
    }
    return at;
}

uint32_t root_of(uint32_t member) {
    while (g_members[member].parent != member) member = g_members[member].parent;
    return member;
}

void unite(uint32_t a, uint32_t b) {
    a = root_of(a), b = root_of(b);
    if (a == b) return;
    if (g_members[a].size < g_members[b].size) std::swap(a, b);
    g_members[b].parent = a;
    g_members[a].size += g_members[b].size;
    g_unions.push_back({b, a});
}

void undo_unions(uint32_t mark) {
    while (g_unions.size() > mark) {
        Union u = g_unions.back();
        g_unions.pop_back();
        g_members[u.child].parent = u.child;
        g_members[u.root].size -= g_members[u.child].size;
    }
}

// The members a popped level added go with it (no union left refers to them), so that a long comparison of
// deep values holds only the classes of the pairs it is inside, not of every pair it has met.
void drop_members(uint32_t mark) {
    if (g_members.size() > SCAN_MEMBERS) {
        if (mark <= SCAN_MEMBERS) {
            for (auto& index : g_member_index) index.clear();
        } else {
            for (size_t i = mark; i < g_members.size(); i++) g_member_index[g_members[i].op & 15].erase(g_members[i].key);
        }
    }
    g_members.resize(mark);
}

void forget_unions() {
    g_joined = false;
    if (g_members.size() > SCAN_MEMBERS) {
        for (auto& index : g_member_index) index.clear();
    }
    g_members.clear();
    g_unions.clear();
}

// A shallow comparison finds the pairs it is inside on the stack itself, as cheaply as it always did; one that
// reaches this many pairs deep (a loop, most likely) joins them into classes, and every pair after them.
constexpr uint32_t UNION_FROM = 32;
uint8_t g_op[CYCLES_CAPACITY];  // per pair level: the comparison's operation

// The pairs on the stack so far, joined as they would have been when pushed (each level's union logged after
// its mark, so that popping it undoes just that).
void join_levels() {
    for (uint32_t level = 0, i = 0; level < g_levels; i += g_paired[level++] ? 2 : 1) {
        if (!g_paired[level]) continue;
        g_undo_mark[level] = uint32_t(g_unions.size());
        g_member_mark[level] = uint32_t(g_members.size());
        unite(add_member(key_of(g_visited[i], g_at[i]), g_op[level]), add_member(key_of(g_visited[i + 1], g_at[i + 1]), g_op[level]));
    }
}

// The pair being pushed joined, with the others first when the comparison has just become deep.
[[gnu::noinline]] void join_pair(uint32_t a, uint32_t at_a, uint32_t b, uint32_t at_b, int op) {
    if (g_joined) {
        g_undo_mark[g_levels] = uint32_t(g_unions.size());
        g_member_mark[g_levels] = uint32_t(g_members.size());
        unite(add_member(key_of(a, at_a), op), add_member(key_of(b, at_b), op));
        return;
    }
    g_joined = true;
    g_paired[g_levels++] = true;  // the pair pushed counts among the levels joined
    join_levels();
    g_levels--;
}

// A pair level popped in a deep comparison: its union undone, and the classes dropped with the last pair.
[[gnu::noinline]] void unjoin_level() {
    undo_unions(g_undo_mark[g_levels]);
    if (g_pair_levels == 0) {
        forget_unions();
    } else {
        drop_members(g_member_mark[g_levels]);
    }
}

bool on_stack(uint32_t a, uint32_t at_a, uint32_t b, uint32_t at_b) {
    for (uint32_t level = 0, i = 0; level < g_levels; i += g_paired[level++] ? 2 : 1) {
        if (!g_paired[level]) continue;
        uint32_t x = g_visited[i], y = g_visited[i + 1], at_x = g_at[i], at_y = g_at[i + 1];
        if ((x == a && at_x == at_a && y == b && at_y == at_b) || (x == b && at_x == at_b && y == a && at_y == at_a)) {
            return true;
        }
    }
    return false;
}

// Whether the classes tie the two values together; a tie that is no pair on the stack is noted.
[[gnu::noinline]] bool joined_pair(uint32_t a, uint32_t at_a, uint32_t b, uint32_t at_b, int op) {
    int32_t x = member_of(key_of(a, at_a), op), y = member_of(key_of(b, at_b), op);
    if (x < 0 || y < 0 || root_of(uint32_t(x)) != root_of(uint32_t(y))) return false;
    if (!g_tied && !on_stack(a, at_a, b, at_b)) g_tied = true;
    return true;
}

void push_level(bool pair) {
    g_paired[g_levels++] = pair;
    if (g_levels == CYCLES_CAPACITY) {
        cycles_reset();
        fire(ERR_INTERNAL_TOO_DEEP);
    }
}
}  // namespace

void cycles_push(uint32_t node) {
    g_visited[g_top++] = node;
    push_level(false);
}

void cycles_push_pair(uint32_t a, uint32_t at_a, uint32_t b, uint32_t at_b, int op) {
    g_at[g_top] = at_a;
    g_visited[g_top++] = a;
    g_at[g_top] = at_b;
    g_visited[g_top++] = b;
    g_op[g_levels] = uint8_t(op);
    if ((g_joined || g_pair_levels == UNION_FROM) && !g_untied) [[unlikely]] join_pair(a, at_a, b, at_b, op);
    g_pair_levels++;
    push_level(true);
}

void cycles_pop() {
    if (g_levels == 0) return;
    bool pair = g_paired[--g_levels];
    g_top -= pair ? 2 : 1;
    if (!pair) return;
    g_pair_levels--;
    if (g_joined) [[unlikely]] unjoin_level();
}

void cycles_reset() {
    g_top = g_levels = g_pair_levels = 0;
    forget_unions();
}

bool cycles_find(uint32_t node) {
    for (uint32_t i = 0; i < g_top; i++) {
        if (g_visited[i] == node) return true;
    }
    return false;
}

bool cycles_find_pair(uint32_t a, uint32_t at_a, uint32_t b, uint32_t at_b, int op) {
    if (g_joined) [[unlikely]] return joined_pair(a, at_a, b, at_b, op);
    return on_stack(a, at_a, b, at_b);
}

bool cycles_comparing() { return g_comparing; }

void cycles_inexact() { g_inexact = true; }

void cycles_comparison_begin() {
    g_comparing = true;
    g_tied = g_inexact = g_untied = g_cycles_checking = false;
}

bool cycles_comparison_again() {
    if (g_untied) return false;
    if (!g_cycles_checking) {
        // A first run that took no tie stands; one that did runs again telling equal members that differ.
        if (!g_tied) return false;
        g_cycles_checking = true;
        g_tied = g_inexact = false;
        return true;
    }
    if (!g_tied || !g_inexact) return false;
    g_cycles_checking = false;
    g_untied = true;
    return true;
}

void cycles_comparison_end() { g_comparing = g_untied = g_cycles_checking = false; }

uint32_t cycles_depth() { return g_top; }

void cycles_mark() {
    for (uint32_t i = 0; i < g_top; i++) gc_mark_node(g_visited[i]);
}

}  // namespace zol
