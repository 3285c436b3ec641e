/* Linked into every program and shared library when lld packs the relative
   relocations: glibc applies a module's packed relocations only when the
   module asks for them by needing the version GLIBC_ABI_DT_RELR, which this
   lld does not add by itself (GNU ld does with -z pack-relative-relocs). */
extern const char qv_relr_marker __asm__("GLIBC_ABI_DT_RELR");
__asm__(".symver GLIBC_ABI_DT_RELR, GLIBC_ABI_DT_RELR@GLIBC_ABI_DT_RELR");
__attribute__((used, weak, visibility("hidden"))) const void* const qv_relr_ref = &qv_relr_marker;
