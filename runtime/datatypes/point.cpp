// point2D! and point3D!: coordinates of 32-bit floats. Arithmetic runs in double precision through float!'s
// and is stored back in single precision; = compares each coordinate within ten units in the last place.
#include "point.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "error.h"
#include "logic.h"
#include "pair.h"
#include "registry.h"
#include "runtime/dtoa.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/random.h"
#include "runtime/stack.h"
#include "runtime/values/hashtable.h"
#include "runtime/values/predefined.h"
#include "runtime/values/support.h"
#include "string.h"
#include "symbol.h"

namespace zol {

namespace {

// The coordinates of a point, with room for three.
struct Coords {
    // Coordinates past n stay 0, so a point2D! read into Coords carries a z of 0 that make_point
    // never stores.
    float c[3] = {0, 0, 0};
    // How many coordinates are in use, 2 or 3; reads and writes loop only this far.
    uint32_t n = 2;
};

// Reads point_dimensions coordinates out of the cell's words; for a point2D! the third slot keeps
// its 0.
Coords coords_of(const Cell* point) {
    Coords k;
    k.n = point_dimensions(point);
    for (uint32_t i = 0; i < k.n; i++) k.c[i] = point_coordinate(point, i);
    return k;
}

// The target type, not k.n, picks the constructor, so a point2D! result drops c[2] whatever it
// holds.
Cell* make_point(Cell* cell, TypeId type, const Coords& k) {
    return type == TYPE_POINT3D ? point3d_make_at(cell, k.c[0], k.c[1], k.c[2]) : point2d_make_at(cell, k.c[0], k.c[1]);
}

// The cell an invalid-path error reports: the step's path when there is one, else the value being
// walked.
const Cell* path_of(const PathStep& step, const Cell* value) { return step.path ? step.path : value; }

// make and to for both types: the result is written into the first argument's cell.
const Cell* point_to(Cell* proto, Cell* spec, TypeId type) {
    Coords k;
    // The target type sets how many numbers a block must supply: 2 for point2D!, 3 for point3D!.
    k.n = type == TYPE_POINT3D ? 3 : 2;
    switch (cell_type(spec)) {
        case TYPE_INTEGER:
        case TYPE_FLOAT:
            // A number fills every coordinate: to point3D! 5 gives (5, 5, 5). The spec is known to
            // be integer! or float!, so the conversion cannot fail here.
            number_to_float32(spec, &k.c[0]);
            k.c[1] = k.c[2] = k.c[0];
            break;
        case TYPE_PAIR:
            // A pair gives x and y only; converting 3x4 to point3D! leaves z at its default 0,
            // giving (3, 4, 0).
            k.c[0] = float(pair_x(spec));
            k.c[1] = float(pair_y(spec));
            break;
        case TYPE_POINT2D:
        case TYPE_POINT3D: {
            // The same type needs no conversion: the cell is copied as it is.
            if (cell_type(spec) == type) {
                *proto = *spec;
                return proto;
            }
            // A point3D! cannot narrow to point2D!; a point2D! widens to point3D! with z 0.
            if (cell_is(spec, TYPE_POINT3D)) fire_with_type(ERR_SCRIPT_BAD_TO_ARG, type, spec);
            k.c[0] = point_coordinate(spec, 0);
            k.c[1] = point_coordinate(spec, 1);
            break;
        }
        case TYPE_BLOCK: {
            Series* s = cell_series(spec);
            uint32_t index = series_index(spec);
            // The first test keeps the unsigned subtraction from wrapping when the index lies past
            // the tail. At least n cells must follow the index; extra cells are ignored, so [1 2
            // 3] to point2D! gives (1, 2).
            if (index > s->used() || s->used() - index < k.n) fire(ERR_SYNTAX_MALCONSTRUCT, spec);
            for (uint32_t i = 0; i < k.n; i++) {
                // Each of the n cells must be integer! or float!; anything else fails the whole
                // block.
                if (!number_to_float32(s->cells() + index + i, &k.c[i])) fire(ERR_SYNTAX_MALCONSTRUCT, spec);
            }
            break;
        }
        case TYPE_STRING: {
            // The root keeps the loaded value reachable while it is checked and copied.
            GcRoot loaded;
            if (!load_text_value(spec, loaded.get())) fire_with_type(ERR_SCRIPT_BAD_TO_ARG, type, spec);
            // The text must load as exactly the target type; text of a point2D! does not widen to
            // point3D! here.
            if (!cell_is(loaded.get(), type)) fire_with_type(ERR_SCRIPT_BAD_TO_ARG, type, loaded.get());
            *proto = *loaded;
            return proto;
        }
        default: fire_with_type(ERR_SCRIPT_BAD_TO_ARG, type, spec);
    }
    // Every numeric path ends here, writing the point into the first argument's cell.
    return make_point(proto, type, k);
}

void point_random(Cell* value, bool seed, bool secure, bool) {
    Coords k = coords_of(value);
    if (seed) {
        // The raw bytes of the coordinates (8 or 12) are hashed, so +0.0 and -0.0 give different
        // seeds.
        init_genrand(hash_murmur3(reinterpret_cast<const uint8_t*>(k.c), 4 * k.n));
        unset_set_result();
        return;
    }
    for (uint32_t i = 0; i < k.n; i++) {
        // A zero coordinate stays 0; any other is replaced by float!'s random value for it,
        // narrowed back to single precision.
        if (k.c[i] != 0) k.c[i] = float(float_random_value(k.c[i], secure));
    }
    // The result goes into the frame's base cell, where the action's entry takes it from.
    make_point(g_args.base, cell_type(value), k);
}

// form's coordinates are short; mold's have the fewest digits that read back as the coordinate.
int point_text(const Cell* value, Cell* out, int budget, bool mold) {
    Coords k = coords_of(value);
    // Starts at 2 to count the opening and closing parentheses.
    int written = 2;
    string_append_ascii(out, "(", 1);
    for (uint32_t i = 0; i < k.n; i++) {
        if (i > 0) {
            string_append_ascii(out, ", ", 2);
            written += 2;
        }
        const char* text = mold ? dtoa_form_float32(k.c[i], false) : float_to_text(k.c[i], FLOAT_TEXT_POINT);
        size_t n = std::strlen(text);
        string_append_ascii(out, text, n);
        written += int(n);
    }
    string_append_ascii(out, ")", 1);
    // For two coordinate texts of 3 characters each, written is 2 + 3 + 2 + 3 = 10, so 10 comes
    // off the budget.
    return budget - written;
}

int point_form(const Cell* value, Cell* out, const MoldArgs&, int budget) { return point_text(value, out, budget, false); }
int point_mold(const Cell* value, Cell* out, const MoldArgs&, int budget) { return point_text(value, out, budget, true); }

// The coordinate (from 1) an element selects; anything else raises invalid-path.
int selected_field(const Cell* value, const PathStep& step) {
    const Cell* e = step.element;
    // An integer must lie in 1 to the point's dimension count; 3 on a point2D! falls through to
    // invalid-path.
    if (cell_is(e, TYPE_INTEGER)) {
        int32_t i = cell_int(e);
        if (i >= 1 && i <= int32_t(point_dimensions(value))) return i;
    } else if (cell_is(e, TYPE_WORD)) {
        // Words go to point_field_index, which raises its own errors for words it does not know.
        return point_field_index(e, value);
    }
    fire(ERR_SCRIPT_INVALID_PATH, path_of(step, value), e);
}

const Cell* point_eval_path(Cell* value, const PathStep& step) {
    int field = selected_field(value, step);
    if (!step.set_value) {
        // A read replaces the point in its cell with the selected coordinate as a float!, widened
        // to double.
        set_float(value, point_coordinate(value, uint32_t(field - 1)));
        return value;
    }
    float f;
    // Only integer! and float! can be stored, and they are narrowed to single precision.
    if (!number_to_float32(step.set_value, &f)) fire_with_type(ERR_SCRIPT_INVALID_TYPE, cell_type(step.set_value));
    Coords k = coords_of(value);
    k.c[field - 1] = f;
    make_point(value, cell_type(value), k);
    // The rebuilt point must be written back through the path, or the change would stay in this
    // cell alone.
    return path_store_back(step, value);
}

void point_absolute() {
    Cell* p = g_args.base;
    Coords k = coords_of(p);
    // fabs also clears the sign of -0.0.
    for (uint32_t i = 0; i < k.n; i++) k.c[i] = std::fabs(k.c[i]);
    make_point(p, cell_type(p), k);
}

// 0 - c, so that a zero stays +0.
void point_negate(Cell* p) {
    Coords k = coords_of(p);
    // For c = +0 or c = -0 the result is +0, where -c would give -0 for c = +0.
    for (uint32_t i = 0; i < k.n; i++) k.c[i] = 0.0f - k.c[i];
    make_point(p, cell_type(p), k);
}

// Each arithmetic action takes its operands from the frame's base and the cell after it.
void point_add() { point_do_math(ARITH_ADD); }
void point_subtract() { point_do_math(ARITH_SUBTRACT); }
void point_multiply() { point_do_math(ARITH_MULTIPLY); }
void point_divide() { point_do_math(ARITH_DIVIDE); }
void point_remainder() { point_do_math(ARITH_REMAINDER); }

// One coordinate rounded in double precision by float!'s round, whatever type the scale gives the result.
float round_coordinate(float v, const Cell* scale, const RoundArgs& args) {
    GcRoot number, s;
    set_float(number.get(), v);
    // A copy, so that the scale can be swapped for one coordinate without touching the caller's
    // arguments.
    RoundArgs a = args;
    if (scale) {
        *s = *scale;
        a.scale = s.get();
    }
    float_round(number.get(), a);
    // float_round may give an integer! (as with an integer! scale); both kinds are narrowed to
    // float.
    return cell_is(number.get(), TYPE_INTEGER) ? float(cell_int(number.get())) : float(cell_float(number.get()));
}

void point_round(Cell* p, const RoundArgs& args) {
    const Cell* scale = args.scale;
    // A money! scale has no meaning for coordinates and is refused as not-related.
    if (scale && cell_is(scale, TYPE_MONEY)) fire_not_related(ACT_ROUND, TYPE_MONEY);
    Coords k = coords_of(p);
    // Per-coordinate scale cells, filled only when the scale is a pair or a point.
    Cell per[3];
    const Cell* scales[3] = {scale, scale, scale};
    if (scale && (cell_is(scale, TYPE_PAIR) || type_in(FAMILY_ANY_POINT, cell_type(scale)))) {
        // Each coordinate rounds to the matching one of the scale, which must have as many.
        uint32_t n = cell_is(scale, TYPE_POINT3D) ? 3 : 2;
        // A pair or point2D! scale offers 2 values; rounding a point3D! by it raises invalid-arg,
        // while a point3D! scale on a point2D! uses its first two.
        if (n < k.n) fire(ERR_SCRIPT_INVALID_ARG, scale);
        for (uint32_t i = 0; i < k.n; i++) {
            if (cell_is(scale, TYPE_PAIR)) {
                // A pair's parts become integer! scales, a point's coordinates float! scales,
                // which decides the type float_round works with.
                set_integer(&per[i], i == 0 ? pair_x(scale) : pair_y(scale));
            } else {
                set_float(&per[i], point_coordinate(scale, i));
            }
            scales[i] = &per[i];
        }
    }
    // Without a pair or point scale, every coordinate rounds by the same scale, or by none.
    for (uint32_t i = 0; i < k.n; i++) k.c[i] = round_coordinate(k.c[i], scales[i], args);
    make_point(p, cell_type(p), k);
}

const Cell* point_pick(Cell* p, int, Cell* index_cell) {
    int field = 0;
    // Any index that is neither integer! nor word! leaves field at 0 and so ends in out-of-range.
    if (cell_is(index_cell, TYPE_INTEGER)) {
        field = cell_int(index_cell);
    } else if (cell_is(index_cell, TYPE_WORD)) {
        field = point_field_index(index_cell, p);
    }
    if (field < 1 || field > int(point_dimensions(p))) fire(ERR_SCRIPT_OUT_OF_RANGE, index_cell);
    // The picked coordinate replaces the point in its cell as a float!.
    set_float(p, point_coordinate(p, uint32_t(field - 1)));
    return p;
}

// point2D! swaps x and y, point3D! x and z.
void point_reverse(Cell* p, Cell*, Cell*) {
    Coords k = coords_of(p);
    float first = k.c[0];
    // k.n - 1 is 1 for point2D! and 2 for point3D!, so a point3D!'s y stays where it is.
    k.c[0] = k.c[k.n - 1];
    k.c[k.n - 1] = first;
    make_point(g_args.base, cell_type(p), k);
}

// The answer of an ordering whose difference is NaN: whichever side makes the ordering false.
int unordered(CompareOp op) {
    switch (op) {
        case CMP_LESSER:
        case CMP_LESSER_OR_EQUAL: return 1;
        case CMP_GREATER:
        case CMP_GREATER_OR_EQUAL: return -1;
        default: return 0;
    }
}

void register_point(DatatypeRegistry& registry, TypeId type) {
    Registration r(type);
    // point_to serves both make and to; the same table is built for point2D! and point3D!.
    r.own<ACT_MAKE>(point_to).own<ACT_TO>(point_to).own<ACT_RANDOM>(point_random);
    r.own<ACT_FORM>(point_form).own<ACT_MOLD>(point_mold).own<ACT_EVAL_PATH>(point_eval_path);
    r.own<ACT_COMPARE>(point_compare).own<ACT_ABSOLUTE>(point_absolute).own<ACT_NEGATE>(point_negate);
    r.own<ACT_ADD>(point_add).own<ACT_SUBTRACT>(point_subtract).own<ACT_MULTIPLY>(point_multiply);
    r.own<ACT_DIVIDE>(point_divide).own<ACT_REMAINDER>(point_remainder).own<ACT_ROUND>(point_round);
    r.own<ACT_PICK>(point_pick).own<ACT_REVERSE>(point_reverse);
    registry.register_datatype(r);
}

}  // namespace

Cell* point2d_make_at(Cell* cell, float x, float y) {
    // Coordinates are stored as their 32-bit patterns; the unused third word is set to 0.
    cell->header = TYPE_POINT2D;
    cell->w1 = std::bit_cast<uint32_t>(x);
    cell->w2 = std::bit_cast<uint32_t>(y);
    cell->w3 = 0;
    return cell;
}

Cell* point3d_make_at(Cell* cell, float x, float y, float z) {
    cell->header = TYPE_POINT3D;
    cell->w1 = std::bit_cast<uint32_t>(x);
    cell->w2 = std::bit_cast<uint32_t>(y);
    cell->w3 = std::bit_cast<uint32_t>(z);
    return cell;
}

// The make_in forms build the point in a cell taken at a block's tail, the push forms in a new
// stack cell.
Cell* point2d_make_in(const Cell* block, float x, float y) { return point2d_make_at(block_alloc_tail(block), x, y); }
Cell* point3d_make_in(const Cell* block, float x, float y, float z) {
    return point3d_make_at(block_alloc_tail(block), x, y, z);
}
Cell* point2d_push(float x, float y) { return point2d_make_at(stack_push_cell(), x, y); }
Cell* point3d_push(float x, float y, float z) { return point3d_make_at(stack_push_cell(), x, y, z); }

float point_coordinate(const Cell* point, uint32_t i) {
    // Any index past 1 reads w3; the bit pattern is reinterpreted, so -0.0 and NaN bits come back
    // unchanged.
    uint32_t word = i == 0 ? point->w1 : i == 1 ? point->w2 : point->w3;
    return std::bit_cast<float>(word);
}

// Returns a 1-based index: x is 1, y is 2, and z is 3 only on a point3D!.
int point_field_index(const Cell* word, const Cell* value) {
    uint32_t symbol = symbol_resolve(word_symbol(word));
    if (symbol == g_sym[SYM_X]) return 1;
    if (symbol == g_sym[SYM_Y]) return 2;
    if (symbol == g_sym[SYM_Z] && cell_is(value, TYPE_POINT3D)) return 3;
    // Any other word raises cannot-use on a point, and invalid-path on any other value.
    if (type_in(FAMILY_ANY_POINT, cell_type(value))) fire(ERR_SCRIPT_CANNOT_USE, word, value);
    fire(ERR_SCRIPT_INVALID_PATH, value, word);
}

bool number_to_float32(const Cell* number, float* out) {
    if (cell_is(number, TYPE_INTEGER)) {
        *out = float(cell_int(number));
    } else if (cell_is(number, TYPE_FLOAT)) {
        *out = float(cell_float(number));
    } else {
        return false;
    }
    return true;
}

// Works on the frame's two arguments and writes the result over the left one.
void point_do_math(ArithOp op) {
    Cell* left = g_args.base;
    const Cell* right = left + 1;
    TypeId type = cell_type(left);
    Coords k = coords_of(left), r;
    r.n = k.n;
    // Operations that follow ARITH_REMAINDER in the enumeration are refused as not-related to
    // points.
    if (op > ARITH_REMAINDER) fire_not_related(arith_action(op), type);
    switch (cell_type(right)) {
        // An integer applies to every coordinate: (1, 2) + 3 gives (4, 5).
        case TYPE_INTEGER: r.c[0] = r.c[1] = r.c[2] = float(cell_int(right)); break;
        case TYPE_PAIR:
            // A pair only combines with a point2D!.
            if (type != TYPE_POINT2D) fire_with_type(ERR_SCRIPT_INVALID_TYPE, TYPE_PAIR);
            r.c[0] = float(pair_x(right));
            r.c[1] = float(pair_y(right));
            break;
        case TYPE_FLOAT:
        // A percent! counts as its float value: (10, 20) * 50% gives (5, 10).
        case TYPE_PERCENT: {
            double f = cell_float(right);
            if (op == ARITH_MULTIPLY || op == ARITH_DIVIDE) {
                // Scaling stays in single precision, with no test: dividing by zero gives infinities.
                float g = float(f);
                for (uint32_t i = 0; i < k.n; i++) {
                    // Multiplication stays in single precision; division goes through float_op in
                    // double and is narrowed back.
                    k.c[i] = op == ARITH_MULTIPLY ? k.c[i] * g : float(float_op(k.c[i], g, ARITH_DIVIDE));
                }
                make_point(left, type, k);
                return;
            }
            // For add, subtract and remainder the float applies to every coordinate.
            r.c[0] = r.c[1] = r.c[2] = float(f);
            break;
        }
        default:
            // Any other right operand must be a point of the same type; point2D! + point3D! raises
            // invalid-type.
            if (cell_type(right) != type) fire_with_type(ERR_SCRIPT_INVALID_TYPE, cell_type(right));
            r = coords_of(right);
            break;
    }
    // Each coordinate is computed in double by float_op and narrowed back to single precision.
    for (uint32_t i = 0; i < k.n; i++) k.c[i] = float(float_op(k.c[i], r.c[i], op));
    make_point(left, type, k);
}

// Equality answers 0 when equal and 1 when not; orderings answer -1, 0 or 1; COMPARE_INCOMPARABLE
// is returned for a value of another type.
int point_compare(const Cell* value, const Cell* other, CompareOp op) {
    Cell converted;
    // A pair is another datatype, equal under = only, as 1 and 1.0 are: the sets and maps index a value
    // under its own datatype.
    bool typed = op == CMP_STRICT_EQUAL || op == CMP_FIND || op == CMP_SAME;
    // Under the strict operations a different type is plainly unequal, so a pair never strictly
    // equals a point2D!.
    if (typed && cell_type(other) != cell_type(value)) return 1;
    if (cell_is(value, TYPE_POINT2D) && cell_is(other, TYPE_PAIR)) {
        // For = and the orderings, a pair facing a point2D! becomes a point2D! in a local cell.
        other = point2d_make_at(&converted, float(pair_x(other)), float(pair_y(other)));
    }
    if (cell_type(other) != cell_type(value)) return COMPARE_INCOMPARABLE;
    Coords a = coords_of(value), b = coords_of(other);
    switch (op) {
        case CMP_EQUAL:
        case CMP_NOT_EQUAL:
            for (uint32_t i = 0; i < a.n; i++) {
                // Equal under = only when every coordinate is within ten units in the last place
                // of its match.
                if (!float32_almost_equal_q(a.c[i], b.c[i])) return 1;
            }
            return 0;
        case CMP_STRICT_EQUAL:
        case CMP_FIND:  // exact, as float!'s: points equal under it hash alike
            for (uint32_t i = 0; i < a.n; i++) {
                // Exact ==: NaN never matches, while +0.0 and -0.0 do.
                if (!(a.c[i] == b.c[i])) return 1;
            }
            return 0;
        case CMP_SAME:
            for (uint32_t i = 0; i < a.n; i++) {
                // Bit patterns must match: +0.0 and -0.0 differ, and a NaN matches a NaN with the
                // same bits.
                if (std::bit_cast<uint32_t>(a.c[i]) != std::bit_cast<uint32_t>(b.c[i])) return 1;
            }
            return 0;
        default: break;
    }
    // Ordered by x, then y, then z: a coordinate decides unless its difference is nearly zero.
    float d = 0;
    // The first difference that is not nearly zero decides. For (1, 5) against (1, 3), d is 0 at x
    // and 2 at y, so the answer is 1.
    for (uint32_t i = 0; i < a.n; i++) {
        d = a.c[i] - b.c[i];
        if (!float32_almost_equal_q(d, 0.0f)) break;
    }
    // A NaN difference cannot order, so the answer is the one that makes the asked ordering false.
    if (std::isnan(d)) return unordered(op);
    // A difference that is nearly zero, whatever its sign, counts as equal.
    return d < 0 && !float32_almost_equal_q(d, 0.0f) ? -1 : d > 0 && !float32_almost_equal_q(d, 0.0f) ? 1 : 0;
}

// Both point types share one registration, built by register_point.
void point2d_init(DatatypeRegistry& registry) { register_point(registry, TYPE_POINT2D); }
void point3d_init(DatatypeRegistry& registry) { register_point(registry, TYPE_POINT3D); }

}  // namespace zol
