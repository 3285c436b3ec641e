// The precompiled test headers are built with this target; it has no code of its own.
