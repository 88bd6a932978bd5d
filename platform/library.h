// Shared libraries opened on first use (dlopen), so that a run that never reaches a library's work never
// binds it. A library's entries are listed once, as an X-macro of (field, symbol) rows; the table they make
// holds a pointer typed as the library's header declares each symbol, and `loaded`, true only when the
// library opened and every entry was found: then every entry may be called, else none.
//
//   #define ZOL_CURL_ENTRIES(X) X(easy_init, curl_easy_init) X(easy_cleanup, curl_easy_cleanup)
//   struct Curl { ZOL_LIBRARY_TABLE(ZOL_CURL_ENTRIES) };
//   const Curl& curl() { return library_once<Curl>("libcurl.so.4"); }
#pragma once
#include <type_traits>

namespace zol::platform {

// A shared library opened with its symbols bound at once and kept to itself, never closed (its entries stay
// valid for the process); not opened when it is missing.
class SharedLibrary {
public:
    explicit SharedLibrary(const char* soname);
    bool opened() const { return handle_ != nullptr; }
    // The entry of that name; null when the library lacks it or did not open.
    void* entry(const char* name) const;

private:
    void* handle_;
};

// The table of a library's entries, each looked up by its symbol; `loaded` is true when all were found.
template <typename Table>
Table library_table(const SharedLibrary& library) {
    Table table{};
    bool all = library.opened();
    table.find([&](const char* symbol, auto* field) {
        *field = reinterpret_cast<std::remove_reference_t<decltype(*field)>>(library.entry(symbol));
        all = all && *field != nullptr;
    });
    table.loaded = all;
    return table;
}

template <typename Table>
Table library_table(const char* soname) {
    return library_table<Table>(SharedLibrary(soname));
}

// The table of a library opened the first time it is asked for, for a table that needs no set-up of its own.
template <typename Table>
const Table& library_once(const char* soname) {
    static const Table table = library_table<Table>(soname);
    return table;
}

}  // namespace zol::platform

// A table's pointer for the library's function `symbol`, and its look-up.
#define ZOL_LIBRARY_FIELD(field, symbol) decltype(&::symbol) field;
#define ZOL_LIBRARY_FIND(field, symbol) each(#symbol, &field);

// The members of a table over an X-macro of (field, symbol) rows: the pointers, `loaded`, and the `find`
// that library_table calls.
#define ZOL_LIBRARY_TABLE(entries)                                                                              \
    entries(ZOL_LIBRARY_FIELD) bool loaded;                                                                     \
    template <typename Each>                                                                                    \
    void find(Each each) {                                                                                      \
        entries(ZOL_LIBRARY_FIND)                                                                               \
    }

// The same over rows that are the symbol alone, each field named as its symbol.
#define ZOL_LIBRARY_FIELD_AS_SYMBOL(symbol) ZOL_LIBRARY_FIELD(symbol, symbol)
#define ZOL_LIBRARY_FIND_AS_SYMBOL(symbol) ZOL_LIBRARY_FIND(symbol, symbol)
#define ZOL_LIBRARY_TABLE_BY_SYMBOL(entries)                                                                    \
    entries(ZOL_LIBRARY_FIELD_AS_SYMBOL) bool loaded;                                                           \
    template <typename Each>                                                                                    \
    void find(Each each) {                                                                                      \
        entries(ZOL_LIBRARY_FIND_AS_SYMBOL)                                                                     \
    }
