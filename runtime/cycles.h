// The visited-series stack: the series (and object contexts) that a walk over nested values is inside,
// so that molding, copying or comparing a value that contains itself stops instead of recursing forever.
#pragma once
#include <cstdint>

namespace zol {

// The deepest nesting a walk may reach. A comparison walks two values at once: each of its levels holds
// both nodes and still counts as one level.
constexpr uint32_t CYCLES_CAPACITY = 1000;

// Pushes a node (or the pair of values a comparison is inside: their nodes and head indexes) as one level;
// when the walk then holds CYCLES_CAPACITY levels the stack is emptied and internal error too-deep is raised.
void cycles_push(uint32_t node);
// A pushed pair is also taken as equal while the walk is inside it (see cycles_find_pair), under the
// comparison's operation only: a pair equal without regard to case may differ under ==.
void cycles_push_pair(uint32_t a, uint32_t at_a, uint32_t b, uint32_t at_b, int op);
// Pops the latest level, one node or a pair.
void cycles_pop();
void cycles_reset();
bool cycles_find(uint32_t node);
// Whether the comparison under way is inside this pair of values (in either order), or, once it is some
// dozens of pairs deep, inside pairs that tie the two together. Two values that hold themselves through loops
// of coprime lengths then end after a step per member instead of after the product of the lengths.
bool cycles_find_pair(uint32_t a, uint32_t at_a, uint32_t b, uint32_t at_b, int op);
// The outermost comparison of values that may hold themselves. Ties through classes lean on equality being
// transitive, which it is not where members are equal without being the same (floats a few steps apart, an
// integer and a float, amounts with and without a currency). A comparison whose answer took a tie runs again
// telling such members (g_cycles_checking), which costs the common comparison nothing; when it meets one, it
// runs a third time finding only the pairs on the stack itself (see compare_outermost).
bool cycles_comparing();
void cycles_comparison_begin();
// Whether the comparison just run must run again (it is then set up for that run).
bool cycles_comparison_again();
void cycles_comparison_end();
// Whether the comparison under way tells members found equal that are not the same (cycles_inexact).
inline bool g_cycles_checking = false;
void cycles_inexact();
// The nodes on the stack.
uint32_t cycles_depth();
// Marks every node on the stack as live (the collector calls it while marking roots).
void cycles_mark();

}  // namespace zol
