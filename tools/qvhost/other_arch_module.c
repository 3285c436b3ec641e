/* A module of the other architecture than the build's (compiled with -m32
   in the 64-bit build, -m64 in the 32-bit one): an install must refuse it. */
int qv_other_architecture(void) { return 1; }
