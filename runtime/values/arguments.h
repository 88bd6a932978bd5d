// The arguments of the running routine, native or action: its frame's cells from the argument base, in the
// order its spec gives them; the result goes to the first. One family of getters reads them, so a value of
// another kind than the getter's is refused with the same error wherever it is read: expect-arg, naming the
// call and the argument ("as-color does not allow float! for its r argument"). A routine's spec has checked
// the types already, so there a getter's check only catches a spec and an entry that disagree.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/cell.h"
#include "runtime/stack.h"
#include "runtime/values/support.h"

namespace zol {

// Argument i's cell as it is: an any-type! argument, or the result slot (argument 0's cell).
inline Cell* arg(int i) { return g_args.base + i; }

// Argument i when it is of the datatype (arg_in: of the family), else expect-arg.
inline Cell* arg_of(int i, TypeId type) {
    Cell* c = g_args.base + i;
    if (!cell_is(c, type)) fire_expect_arg(c, uint32_t(i));
    return c;
}
inline Cell* arg_in(int i, TypeFamily family) {
    Cell* c = g_args.base + i;
    if (!type_in(family, cell_type(c))) fire_expect_arg(c, uint32_t(i));
    return c;
}
// Argument i when it is none!, null; else arg_of(i, type).
inline Cell* arg_optional(int i, TypeId type) {
    Cell* c = g_args.base + i;
    return cell_is(c, TYPE_NONE) ? nullptr : arg_of(i, type);
}

inline int32_t arg_integer(int i) { return cell_int(arg_of(i, TYPE_INTEGER)); }
inline bool arg_logic(int i) { return arg_of(i, TYPE_LOGIC)->w1 != 0; }
inline Cell* arg_block(int i) { return arg_of(i, TYPE_BLOCK); }
inline Cell* arg_object(int i) { return arg_of(i, TYPE_OBJECT); }
// An any-string! argument's text from its index, as UTF-8.
std::string arg_text(int i);

}  // namespace zol
