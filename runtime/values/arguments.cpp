// The argument getters that are more than a type test.
#include "arguments.h"

#include "runtime/datatypes/string.h"

namespace zol {

std::string arg_text(int i) { return string_to_utf8(arg_in(i, FAMILY_ANY_STRING)); }

}  // namespace zol
