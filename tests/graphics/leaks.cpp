// Fontconfig and Pango keep what they load (font sets, caches) for the process's life: LeakSanitizer is told
// so rather than reporting them at every exit, as the gui group's harness does.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libpango\n"; }
