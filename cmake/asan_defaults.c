/* Linked into every program of a sanitized build. The undefined-behaviour
   checks trap in place (an illegal instruction); AddressSanitizer then
   reports the trap with the stack and source line of the failed check.
   ASAN_OPTIONS still adds to or overrides this. */
__attribute__((used, visibility("default"))) const char* __asan_default_options(void) { return "handle_sigill=1"; }
