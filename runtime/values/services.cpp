// The table of services above the values, empty until their layers start.
#include "services.h"

namespace zol {

IoServices g_io{};

}  // namespace zol
