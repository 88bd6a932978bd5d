// Comparison of two values through the compare slot of the first value's datatype.
#pragma once
#include "runtime/cell.h"

namespace zol {

// The datatype's three-way answer: negative, 0 or positive, or COMPARE_INCOMPARABLE. logic! and function
// values are ordered without a datatype call.
int compare_order(const Cell* a, const Cell* b, CompareOp op);
// Whether the two values satisfy the operation. Values that cannot be compared are simply unequal under
// the equality operations and raise invalid-compare under the ordering ones (lesser ... greater-or-equal).
bool compare_values(const Cell* a, const Cell* b, CompareOp op);

// The class a datatype sorts in among values of every datatype: the quantities (char!, integer!, float!,
// percent!, time!, money!), the word kinds with refinement!, pair! with point2D!; every other datatype is a
// class of its own. A class's rank is its lowest datatype id. Values of different classes order by rank
// alone, whatever their datatypes' compare would say across them: a sort that let integers meet chars by
// value but floats meet chars by datatype id would have no order at all (#"d" < 50.0 < 70 < #"d").
uint32_t order_class(uint32_t type);
// The order of a sort (operation 7 or 8): by class, then by the datatype's compare. Quantities of different
// datatypes compare by value (a char by its code point), except that amounts with a currency go after all
// the rest, since amounts sort by currency first. Values of one class that cannot be compared order by
// datatype id, and equal ids tie. (The order of values of two datatypes is out of line; values of one go
// straight to their datatype's compare.)
int compare_sort_order_mixed(const Cell* a, const Cell* b, CompareOp op);
inline int compare_sort_order(const Cell* a, const Cell* b, CompareOp op) {
    if (cell_type(a) != cell_type(b)) return compare_sort_order_mixed(a, b, op);
    int r = compare_order(a, b, op);
    return r == COMPARE_INCOMPARABLE ? 0 : r;
}
// Two members of blocks or objects being compared, at the same place: under a sort operation as a sort
// orders them; otherwise values of one datatype, two word kinds or two numbers through the comparison, and
// unrelated datatypes by class rank, then by id.
int compare_members(const Cell* x, const Cell* y, CompareOp op);
// Two members found equal under the operation: when they are not the same value and the equality is not
// one known to be transitive (floats a few steps apart, an integer and a float, amounts with and without a
// currency, strictly equal too), a comparison run to tell them notes it (g_cycles_checking, cycles_inexact).
void compare_note_equal(const Cell* x, const Cell* y, CompareOp op);

}  // namespace zol
