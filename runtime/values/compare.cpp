// Comparison of two values.
#include "compare.h"

#include "runtime/datatypes/money.h"
#include "runtime/datatypes/registry.h"
#include "runtime/cycles.h"
#include "runtime/exits.h"

namespace zol {

namespace {

int sign(int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

}  // namespace

int compare_order(const Cell* a, const Cell* b, CompareOp op) {
    switch (cell_type(a)) {
        case TYPE_LOGIC:
            if (!cell_is(b, TYPE_LOGIC)) return COMPARE_INCOMPARABLE;
            return int(logic_get(a)) - int(logic_get(b));
        case TYPE_NATIVE:
        case TYPE_ACTION:
        case TYPE_OP:
            // Entries are table indices: order by index.
            if (cell_type(a) != cell_type(b)) return COMPARE_INCOMPARABLE;
            return sign(int64_t(a->w1) - int64_t(b->w1));
        case TYPE_FUNCTION:
        case TYPE_ROUTINE:
            if (cell_type(a) != cell_type(b)) return COMPARE_INCOMPARABLE;
            return sign(int64_t(a->w3) - int64_t(b->w3));
        default: break;
    }
    auto fn = g_types.get<ACT_COMPARE>(cell_type(a));
    if (!fn) return COMPARE_INCOMPARABLE;
    return fn(a, b, op);
}

bool compare_values(const Cell* a, const Cell* b, CompareOp op) {
    auto fn = g_types.get<ACT_COMPARE>(cell_type(a));
    int r = fn ? fn(a, b, op) : COMPARE_INCOMPARABLE;
    if (r == COMPARE_INCOMPARABLE) {
        switch (op) {
            case CMP_EQUAL:
            case CMP_STRICT_EQUAL:
            case CMP_SAME:
            case CMP_FIND_WORD:
            case CMP_FIND_WORD_STRICT:
            case CMP_FIND: return false;
            case CMP_NOT_EQUAL: return true;
            default: fire(ERR_SCRIPT_INVALID_COMPARE, a, b);
        }
    }
    switch (op) {
        case CMP_NOT_EQUAL: return r != 0;
        case CMP_LESSER: return r < 0;
        case CMP_LESSER_OR_EQUAL: return r <= 0;
        case CMP_GREATER: return r > 0;
        case CMP_GREATER_OR_EQUAL: return r >= 0;
        default: return r == 0;
    }
}

uint32_t order_class(uint32_t type) {
    switch (type) {
        case TYPE_CHAR:
        case TYPE_INTEGER:
        case TYPE_FLOAT:
        case TYPE_PERCENT:
        case TYPE_TIME:
        case TYPE_MONEY: return TYPE_CHAR;
        case TYPE_WORD:
        case TYPE_SET_WORD:
        case TYPE_LIT_WORD:
        case TYPE_GET_WORD:
        case TYPE_REFINEMENT: return TYPE_WORD;
        case TYPE_POINT2D: return TYPE_PAIR;
        default: return type;
    }
}

namespace {

// A quantity as one of the numbers that every quantity's compare takes: a char as its code point, a time as
// its seconds.
Cell as_number(const Cell* c) {
    Cell n = *c;
    if (cell_is(c, TYPE_CHAR)) set_integer(&n, int32_t(cell_char(c)));
    if (cell_is(c, TYPE_TIME)) set_float(&n, cell_float(c));
    return n;
}

// Two quantities of different datatypes in a sort, by value. Amounts sort by currency first, none first: a
// number, which has none, goes before every amount with a currency.
int compare_quantities(const Cell* a, const Cell* b, CompareOp op) {
    bool ma = cell_is(a, TYPE_MONEY) && money_currency(a) != 0, mb = cell_is(b, TYPE_MONEY) && money_currency(b) != 0;
    if (ma != mb) return ma ? 1 : -1;
    Cell x = as_number(a), y = as_number(b);
    int r = compare_order(&x, &y, op);
    if (r == COMPARE_INCOMPARABLE) return cell_type(a) < cell_type(b) ? -1 : 1;
    return r;
}

}  // namespace

int compare_sort_order_mixed(const Cell* a, const Cell* b, CompareOp op) {
    uint32_t ta = cell_type(a), tb = cell_type(b);
    uint32_t ca = order_class(ta), cb = order_class(tb);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == TYPE_CHAR) return compare_quantities(a, b, op);
    int r = compare_order(a, b, op);
    return r == COMPARE_INCOMPARABLE ? (ta < tb ? -1 : 1) : r;
}

void compare_note_equal(const Cell* x, const Cell* y, CompareOp op) {
    if (!g_cycles_checking || op == CMP_SAME) return;
    uint32_t t = cell_type(x);
    // The commonest first: integers, and floats of one bit pattern (their words, the cell's others unused).
    if (t == cell_type(y)) {
        if (t == TYPE_INTEGER) {
            if (x->w2 == y->w2) return;
        } else if (t == TYPE_FLOAT || t == TYPE_PERCENT || t == TYPE_TIME) {
            if (x->w2 == y->w2 && x->w3 == y->w3) return;
        } else if (x->w1 == y->w1 && x->w2 == y->w2 && x->w3 == y->w3) {
            return;
        }
    }
    // Texts and words equal with or without regard to case or datatype are equal under a transitive
    // equality, as are binaries; values that hold others are compared member by member.
    if (type_in(FAMILY_ANY_STRING | FAMILY_ALL_WORD | FAMILY_ANY_BLOCK | FAMILY_ANY_OBJECT, t) || t == TYPE_MAP || t == TYPE_BINARY) return;
    // Strict equality is not transitive either ($1 == USD$1 and $1 == EUR$1); sameness is.
    if (compare_order(x, y, CMP_SAME) != 0) cycles_inexact();
}

int compare_members(const Cell* x, const Cell* y, CompareOp op) {
    if (op == CMP_SORT || op == CMP_CASE_SORT) return compare_sort_order(x, y, op);
    uint32_t tx = cell_type(x), ty = cell_type(y);
    if (tx == ty || (is_any_word(x) && is_any_word(y)) || (type_in(FAMILY_NUMBER, tx) && type_in(FAMILY_NUMBER, ty))) {
        if (!g_cycles_checking) [[likely]] return compare_order(x, y, op);
        int r = compare_order(x, y, op);
        if (r == 0) compare_note_equal(x, y, op);
        return r;
    }
    // Unrelated datatypes: by their classes' ranks, then by id, so that the numbers, which compare across
    // their datatypes, order as one run against the rest.
    uint32_t cx = order_class(tx), cy = order_class(ty);
    return cx != cy ? (cx < cy ? -1 : 1) : (tx < ty ? -1 : 1);
}

}  // namespace zol
