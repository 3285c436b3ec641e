// The resource compiler: a text source into the resource blob of
// stand/modules.h. Used by the build (main.cpp) and by the loader's tests.
//
// Source: statements separated by white space; "#" or "//" start a comment
// to the end of the line; quoted texts are UTF-8 with the escapes \n \t \r
// \" \\ \0 and \xNN (the character U+00NN). An <id> is a number (decimal or
// 0x hex, at most 0xFFFF) or a name (stored upper-case); a <type> likewise.
// Files are relative to the source's folder.
//   language <langid>                  for the statements that follow
//                                      (default 0x0409)
//   string <id> "text"                 RT_STRING bundle entry
//   bitmap <id> <file.bmp>             RT_BITMAP, the .bmp minus 14 bytes
//   icon <id> <file.ico>               RT_GROUP_ICON + one RT_ICON per image
//   manifest <id> <file>               RT_MANIFEST
//   raw <type> <id> <file>             the file as it is
//   dialog <id> { style <n>  exstyle <n>  rect <x> <y> <cx> <cy>
//                 caption "text"  font <points> "face"
//                 control "class" <id> "text" <style> <x> <y> <cx> <cy> ... }
//   version { fileversion a.b.c.d  productversion a.b.c.d
//             fileflagsmask <n>  fileflags <n>  fileos <n>  filetype <n>
//             filesubtype <n>
//             strings <llllcccc> { "key" "value" ... }
//             translation <lang> <codepage> ... }   RT_VERSION id 1
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Rescomp {

// Compiles `source`. On failure returns false and "line N: message" in
// *error. *inputs receives every file read (for the build's dependencies).
bool Compile(std::string_view source, const std::string& baseDir, std::string* blob, std::vector<std::string>* inputs,
             std::string* error);

// A C++ source defining the blob as `qv_resources` in section ".qvrsrc".
std::string EmbedAsCpp(std::string_view blob);

}  // namespace Rescomp
