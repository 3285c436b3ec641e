// The entry points of the outside colour library, as the render plug-in
// binds them by name, and the controls of our stand-in of it.
#pragma once

#include <cstdint>

#include "win/types.h"

extern "C" {

// The handle is 0 when the engine could not be loaded.
typedef WORD (*QCE_LoadQCE32_t)(const WCHAR* enginePath);
typedef void (*QCE_FreeQCE32_t)(WORD handle);
typedef WORD (*QCE_CreateParam_Begin32_t)(WORD handle, BYTE mode);
typedef WORD (*QCE_CreateParam32_t)(WORD handle, const BYTE* pixels, WORD width, WORD height);
// 0 go on and convert, 1 nothing to convert, other an error.
typedef WORD (*QCE_CreateParam_End32_t)(WORD handle);
typedef void (*QCE_DeleteParam32_t)(WORD handle);
typedef WORD (*QCE_ColorConvert32_t)(WORD handle, const BYTE* in, BYTE* out, WORD width, WORD height);

// Stand-in only. Keys: "end" (what End answers, -1 for its own choice),
// "fail:<entry point>" (that entry answers the value; 0 lifts it), "reset".
typedef void (*QCE_StandControl_t)(const char* key, int value);
// One line per call, oldest first, "\n" after each.
typedef const char* (*QCE_StandLog_t)(void);
}
