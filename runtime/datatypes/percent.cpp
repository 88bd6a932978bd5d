// percent!: a float! whose text is its value times 100 with a "%" sign (12.5% holds 0.125). Everything but
// its text is float!'s: arithmetic keeps percent! when it stands on the left, round counts in percent.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "float.h"
#include "registry.h"
#include "runtime/dtoa.h"
#include "string.h"

namespace zol {

namespace {

// The text loads back as a percent!: the special values as 1.#INF% and 1.#NaN%, and a value whose hundredfold
// passes the largest double as its own digits with the exponent two higher.
int percent_form(const Cell* value, Cell* out, const MoldArgs&, int budget) {
    double v = cell_float(value);
    char text[80];
    if (!std::isfinite(v)) {
        std::snprintf(text, sizeof text, "%s%%", float_to_text(v, FLOAT_TEXT_PERCENT));
    } else if (!std::isfinite(v * 100)) {
        const char* digits = float_to_text(v, FLOAT_TEXT_PERCENT);  // "d.ddde308%"
        const char* e = std::strchr(digits, 'e');
        std::snprintf(text, sizeof text, "%.*se%d%%", int(e - digits), digits, std::atoi(e + 1) + 2);
    } else {
        std::snprintf(text, sizeof text, "%s", float_to_text(v * 100, FLOAT_TEXT_PERCENT));
    }
    size_t n = std::strlen(text);
    string_append_ascii(out, text, n);
    return budget - int(n);
}

// The shortest text that reads back as the same value: the digits of the value itself with the point moved
// two places (the lexer moves it back), so nothing is lost to a multiplication by 100.
int percent_mold(const Cell* value, Cell* out, const MoldArgs&, int budget) {
    double v = cell_float(value);
    char text[80];
    std::snprintf(text, sizeof text, "%s%%", dtoa_form_float(v, 0, false, 2));
    size_t n = std::strlen(text);
    string_append_ascii(out, text, n);
    return budget - int(n);
}

}  // namespace

void percent_init(DatatypeRegistry& registry) {
    Registration r(TYPE_PERCENT, true);
    r.own<ACT_FORM>(percent_form).own<ACT_MOLD>(percent_mold);
    registry.register_datatype(r);
}

}  // namespace zol
