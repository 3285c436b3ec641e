// INI profile functions. The file is read whole on every call (so other
// writers are seen at once; bytes read before are not decoded nor parsed again) and
// rewritten whole on every change.
// Encodings: UTF-16LE with BOM, UTF-8 with BOM, else the ANSI code page; a
// rewrite keeps the file's encoding, a new file is written in the ACP without
// BOM. Lines end in CR LF after a write.
// Sections and keys compare without regard to case and the first match wins.
// Lines before the first section header belong to no section; "[]" is the
// section with the empty name.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "files_internal.h"
#include "stand/machine.h"
#include "win/codepage.h"
#include "win/files.h"
#include "win/profile.h"

using namespace Stand;
using namespace Stand::Files;

namespace {

// Reads and edits INI files for the Win32 profile calls. A read goes from IniPath through ReadAll
// to LoadParsed, which reuses or makes the decoded lines and their sections; Lookup and
// SectionLines pick the answer, and the Copy functions cut it to the caller's buffer. A write
// takes its own copy of the lines, parses it for line numbers, changes the lines and hands them to
// Save. Parsed files are shared through a cache under a lock and stay unchanged once stored. The
// ANSI entry points convert their arguments and use the same lookup and write code.
enum class Encoding { Acp, Utf16, Utf8 };

// The lines carry no line ends, and they include comments, blank lines and the text before the
// first header, so that a rewrite preserves them. For a missing file exists is false and readError
// is 0, which lets a write create it.
struct IniFile {
  bool exists = false;
  DWORD readError = 0;  // the file is there but could not be read: never rewrite it
  Encoding encoding = Encoding::Acp;
  std::vector<std::u16string> lines;
};

// The line number indexes IniFile::lines and goes stale as soon as a line before it is inserted or
// erased.
struct Entry {
  size_t line;
  std::u16string key, value;
  // Tells "key" from "key=", which both have an empty value, so that a section listing can give
  // the line back in its own form.
  bool hasEquals;
};

// Covers the lines from header up to but not including end, so comments and blank lines behind the
// last entry belong to the section too.
struct Section {
  size_t header;
  size_t end;  // one past its last line (the next header or the end of the file)
  std::u16string name;
  std::vector<Entry> entries;
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string Trim(std::u16string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && IsBlank(s[a])) ++a;
  while (b > a && IsBlank(s[b - 1])) --b;
  return std::u16string(s.substr(a, b - a));
}

// Used for defaults, which keep their leading blanks, unlike values from the file.
std::u16string TrimEnd(std::u16string_view s) {
  size_t b = s.size();
  while (b > 0 && IsBlank(s[b - 1])) --b;
  return std::u16string(s.substr(0, b));
}

// Takes off one pair of matching quotes, single or double. The size check keeps a lone quote mark
// from being taken as both the opening and the closing one.
std::u16string Unquote(const std::u16string& v) {
  if (v.size() >= 2 && (v[0] == u'"' || v[0] == u'\'') && v.back() == v[0]) return v.substr(1, v.size() - 2);
  return v;
}

// A bare file name lives in the Windows directory.
std::u16string IniPath(const WCHAR* fileName) {
  std::u16string name = fileName && *fileName ? fileName : u"win.ini";
  // app.ini becomes C:\Windows\app.ini, while sub\app.ini or C:app.ini has a separator or a drive
  // and is passed on as it is.
  if (name.find_first_of(u"\\/:") == std::u16string::npos) return u"C:\\Windows\\" + name;
  return name;
}

// The first call asks for the size, the second converts. The length is passed explicitly, so zero
// bytes in the file do not end the text, and a failed conversion gives an empty string.
std::u16string DecodeAcp(const std::string& bytes) {
  if (bytes.empty()) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), nullptr, 0);
  std::u16string out(size_t(std::max(n, 0)), u'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), out.data(), n);
  return out;
}

bool ReadAll(const std::u16string& path, std::string* bytes, DWORD* error) {
  // Most calls read a file met before: no handle is made for it.
  if (ReadKnownWhole(path.c_str(), bytes, error)) return *error == 0;
  // Sharing read, write and delete keeps this open from shutting out programs that use the file at
  // the same time.
  HANDLE h = CreateFileImpl(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            OPEN_EXISTING, 0);
  if (h == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return false;
  }
  char buf[65536];
  DWORD got = 0;
  bool ok = true;
  // ReadFile fills the buffer unless the file ends: a short read is the end,
  // and another read would only find nothing.
  while ((ok = ReadFile(h, buf, sizeof buf, &got, nullptr)) && got) {
    bytes->append(buf, got);
    if (got < sizeof buf) break;
  }
  // Taken before the handle is closed, since closing may change the last error.
  if (!ok) *error = GetLastError();
  CloseHandle(h);
  return ok;
}

// The lines decoded from a file's bytes and their sections, kept by path
// with the bytes and the code page they were decoded with. The file is still
// read whole on every call; only bytes already decoded once skip the
// decoding and the parse.
struct Parsed {
  IniFile ini;
  // The line numbers in here index the lines of the ini beside it, so the two have to come from
  // the same decoding.
  std::vector<Section> sections;
};

// An entry counts only while the file's bytes and the ANSI code page both equal these; the same
// bytes can decode to other text under another code page.
struct Decoded {
  std::string bytes;
  UINT acp = 0;
  std::shared_ptr<const Parsed> parsed;
};

struct DecodedCache {
  std::mutex lock;
  // Keyed by the path text as IniPath returns it, so two spellings of one file get an entry each.
  // The lock must be held for any access.
  std::map<std::u16string, Decoded> files;
};

DecodedCache& Cache() {
  static DecodedCache* c = [] {
    auto* made = new DecodedCache;  // lives for the process, like the reset hook that clears it
    // The hook empties the map under the lock. Callers that still hold a parsed file keep it alive
    // through their shared pointer.
    RegisterReset("files.profiles", [made] {
      std::lock_guard<std::mutex> g(made->lock);
      made->files.clear();
    });
    return made;
  }();
  return *c;
}

IniFile Decode(const std::string& bytes);
std::vector<Section> Parse(const IniFile& ini);

// The file as it is now, decoded and parsed; shared with the cache, so
// never changed.
std::shared_ptr<const Parsed> LoadParsed(const WCHAR* fileName) {
  std::string bytes;
  DWORD error = 0;
  const std::u16string path = IniPath(fileName);
  if (!ReadAll(path, &bytes, &error)) {
    auto missing = std::make_shared<Parsed>();
    // A file or folder that is not there is no read error, so a later write may create the file.
    // Any other failure is kept, and the write functions then refuse to go on. Neither outcome
    // enters the cache.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) missing->ini.readError = error;
    return missing;
  }
  const UINT acp = GetACP();
  DecodedCache& cache = Cache();
  {
    std::lock_guard<std::mutex> g(cache.lock);
    const auto it = cache.files.find(path);
    // Comparing the whole contents is what makes the reuse valid: a change by another program
    // differs in some byte and leads to a fresh decoding.
    if (it != cache.files.end() && it->second.acp == acp && it->second.bytes == bytes) return it->second.parsed;
  }
  // Decoding happens outside the lock, so a large file does not hold up other threads. Two threads
  // may decode the same bytes at once; the later one replaces the entry, and both results are
  // good.
  auto parsed = std::make_shared<Parsed>();
  parsed->ini = Decode(bytes);
  parsed->sections = Parse(parsed->ini);
  std::lock_guard<std::mutex> g(cache.lock);
  // Bounded: a process reads few profile files.
  if (cache.files.size() >= 32) cache.files.clear();
  // At 32 entries the map has just been emptied as a whole, and the new entry is then its first.
  cache.files[path] = Decoded{std::move(bytes), acp, parsed};
  return parsed;
}

// Returns a copy for the writers to edit, since the cached object is shared with readers.
IniFile Load(const WCHAR* fileName) { return LoadParsed(fileName)->ini; }

IniFile Decode(const std::string& bytes) {
  IniFile ini;
  ini.exists = true;
  std::u16string text;
  // The casts matter where char is signed: there the byte 0xFF would compare as -1.
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
    ini.encoding = Encoding::Utf16;
    // Starts behind the BOM and takes the low byte first. An odd byte at the end has no partner
    // and is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
  } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    ini.encoding = Encoding::Utf8;
    text = ToUtf16(std::string_view(bytes).substr(3));
  } else {
    text = DecodeAcp(bytes);
  }
  size_t start = 0;
  // A line end closes a line and does not open another: "a\r\nb\r\n" gives two lines, not three.
  // Without that, each rewrite would add an empty line at the end.
  while (start < text.size()) {
    size_t nl = text.find(u'\n', start);
    size_t end = nl == std::u16string::npos ? text.size() : nl;
    std::u16string line = text.substr(start, end - start);
    // One CR is taken off, so files with bare LF ends read the same and come out with CR LF when
    // saved.
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    ini.lines.push_back(std::move(line));
    start = end + 1;
  }
  return ini;
}

// Numbers refer to positions in ini.lines, with skipped comments and blanks counted, so a writer
// can use them to edit the lines directly.
std::vector<Section> Parse(const IniFile& ini) {
  std::vector<Section> out;
  for (size_t i = 0; i < ini.lines.size(); ++i) {
    std::u16string t = Trim(ini.lines[i]);
    if (t.empty() || t[0] == u';') continue;
    if (t[0] == u'[') {
      // The new header closes the section before it. The last section keeps the end it was given
      // when added, the number of lines.
      if (!out.empty()) out.back().end = i;
      size_t close = t.find(u']');
      // The name starts behind the bracket, hence close - 1 characters: for "[ab]" close is 3 and
      // the length 2. Text after the bracket is ignored, and without a closing bracket the rest of
      // the line is the name.
      out.push_back({i, ini.lines.size(), Trim(t.substr(1, close == std::u16string::npos ? std::u16string::npos
                                                                                           : close - 1)),
                     {}});
      continue;
    }
    if (out.empty()) continue;
    // The first equals sign splits the line, so "a=b=c" is key a with value "b=c".
    size_t eq = t.find(u'=');
    if (eq == std::u16string::npos)
      out.back().entries.push_back({i, t, u"", false});
    else
      out.back().entries.push_back({i, Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)), true});
  }
  return out;
}

// The result points into the vector and is valid as long as that vector is neither changed nor
// destroyed.
Section* FindSection(std::vector<Section>& secs, std::u16string_view name) {
  for (auto& s : secs)
    if (SameName(s.name, name)) return &s;
  return nullptr;
}

const Section* FindSection(const std::vector<Section>& secs, std::u16string_view name) {
  for (const auto& s : secs)
    if (SameName(s.name, name)) return &s;
  return nullptr;
}

const Entry* FindKey(const Section* s, std::u16string_view key) {
  // A missing section is accepted, so the result of FindSection can be passed in unchecked.
  if (!s) return nullptr;
  for (const auto& e : s->entries)
    if (SameName(e.key, key)) return &e;
  return nullptr;
}

bool Save(const WCHAR* fileName, const IniFile& ini) {
  std::u16string text;
  for (const auto& l : ini.lines) text += l + u"\r\n";
  std::string bytes;
  switch (ini.encoding) {
    case Encoding::Utf16:
      bytes = "\xFF\xFE";
      for (char16_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
      }
      break;
    case Encoding::Utf8: bytes = "\xEF\xBB\xBF" + ToUtf8(text); break;
    case Encoding::Acp: bytes = ToAcp(text); break;
  }
  // Opens without truncating: the new bytes go over the old ones from the start, and the end is
  // set afterwards. The name goes through IniPath as in a read, so both reach the same file.
  HANDLE h = CreateFileImpl(IniPath(fileName).c_str(), GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  for (size_t at = 0; ok && at < bytes.size();) {
    DWORD done = 0;
    // Writing may take several calls. A call that reports success but wrote nothing counts as a
    // failure, or the loop would not end.
    ok = WriteFile(h, bytes.data() + at, DWORD(bytes.size() - at), &done, nullptr) && done;
    at += done;
  }
  // Cuts off what remains of the old contents when the new text is shorter, for example after a
  // section was deleted.
  ok = ok && SetEndOfFile(h);
  DWORD error = GetLastError();
  CloseHandle(h);
  SetLastError(ok ? ERROR_SUCCESS : error);
  return ok;
}

// What a read answers: one value, or a list of strings.
struct Answer {
  // Chooses which of the two members below holds the answer, and with it how the text is copied
  // out.
  bool isList = false;
  std::u16string value;
  std::vector<std::u16string> items;
};

// `found` tells whether the key was there (for the Int / Struct forms).
Answer Lookup(const WCHAR* section, const WCHAR* key, const WCHAR* def, const WCHAR* file, bool* found = nullptr) {
  // Held until the return, because the section and key pointers used below lead into it and
  // another thread may empty the cache meanwhile.
  const auto parsed = LoadParsed(file);
  // Tells whether the file was read, not whether the key was found: a default taken from an
  // existing file still leaves ERROR_SUCCESS.
  SetLastError(parsed->ini.exists ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  const std::vector<Section>& secs = parsed->sections;
  Answer a;
  if (found) *found = false;
  // A null section asks for the names of all sections and a null key for the keys of one section.
  // An unknown section gives an empty list.
  if (!section) {
    a.isList = true;
    for (const auto& s : secs) a.items.push_back(s.name);
    return a;
  }
  const Section* s = FindSection(secs, section);
  if (!key) {
    a.isList = true;
    if (s)
      for (const auto& e : s->entries) a.items.push_back(e.key);
    return a;
  }
  if (const Entry* e = FindKey(s, key)) {
    // Quotes come off here and not in Parse, so that section listings still show them.
    a.value = Unquote(e->value);
    if (found) *found = true;
  } else {
    a.value = TrimEnd(def ? def : u"");
  }
  return a;
}

// Rebuilds each entry from its trimmed parts: "a = 'b'" is listed as "a='b'". Comments and blank
// lines are left out, quotes stay.
std::vector<std::u16string> SectionLines(const WCHAR* section, const WCHAR* file) {
  const auto parsed = LoadParsed(file);
  SetLastError(parsed->ini.exists ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  std::vector<std::u16string> out;
  if (const Section* s = FindSection(parsed->sections, section))
    for (const auto& e : s->entries) out.push_back(e.hasEquals ? e.key + u"=" + e.value : e.key);
  return out;
}

// ---- Copying out, UTF-16 ----

DWORD CopyValueW(const std::u16string& v, WCHAR* buf, DWORD size) {
  if (!buf || !size) return 0;
  // One place is kept for the terminator, so "abcdef" in a buffer of 4 gives "abc" and returns 3,
  // that is size - 1, the caller's sign of a cut value.
  size_t n = std::min<size_t>(v.size(), size - 1);
  std::copy(v.begin(), v.begin() + n, buf);
  buf[n] = 0;
  return DWORD(n);
}

// Writes each string with its terminator and one more zero behind the last. The count returned
// leaves out that final zero.
DWORD CopyListW(const std::vector<std::u16string>& items, WCHAR* buf, DWORD size) {
  if (!buf || !size) return 0;
  std::u16string stream;
  for (const auto& i : items) stream += i + u'\0';
  if (size < 2) {
    buf[0] = 0;
    return 0;
  }
  if (stream.size() + 1 <= size) {
    std::copy(stream.begin(), stream.end(), buf);
    buf[stream.size()] = 0;
    // With no items there is no string terminator to form the pair, so the second zero is written
    // here. The size is at least 2 by now.
    if (stream.empty()) buf[1] = 0;
    return DWORD(stream.size());
  }
  // A cut list ends in two zeros within the buffer and returns size - 2: "ab", "cd" in a buffer of
  // 5 leaves "ab" with its terminator, then both zeros, and returns 3.
  std::copy(stream.begin(), stream.begin() + (size - 2), buf);
  buf[size - 2] = 0;
  buf[size - 1] = 0;
  return size - 2;
}

// ---- Copying out, ANSI: whole characters only ----

// The ACP bytes of each character of s.
std::vector<std::string> AcpChars(std::u16string_view s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    // A high surrogate takes the next unit along, so a character outside the basic plane is
    // converted as one. The separators between list items pass through as single zero bytes.
    size_t n = (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size()) ? 2 : 1;
    out.push_back(s[i] ? ToAcpChar(s.substr(i, n)) : std::string(1, '\0'));
    i += n;
  }
  return out;
}

DWORD CopyValueA(const std::u16string& v, char* buf, DWORD size) {
  if (!buf || !size) return 0;
  size_t used = 0;
  for (const auto& c : AcpChars(v)) {
    // Stops at the first character that does not fit, so a two-byte character is not split, and
    // the result can be shorter than size - 1.
    if (used + c.size() > size - 1) break;
    std::memcpy(buf + used, c.data(), c.size());
    used += c.size();
  }
  buf[used] = 0;
  return DWORD(used);
}

DWORD CopyListA(const std::vector<std::u16string>& items, char* buf, DWORD size) {
  if (!buf || !size) return 0;
  std::u16string stream;
  for (const auto& i : items) stream += i + u'\0';
  auto chars = AcpChars(stream);
  size_t total = 0;
  for (const auto& c : chars) total += c.size();
  if (size < 2) {
    buf[0] = 0;
    return 0;
  }
  // Sizes are counted in converted bytes, not UTF-16 units. If all fits with the final zero,
  // nothing is held back; otherwise two places are kept for the zeros.
  size_t limit = total + 1 <= size ? total : size - 2;
  size_t used = 0;
  for (const auto& c : chars) {
    if (used + c.size() > limit) break;
    std::memcpy(buf + used, c.data(), c.size());
    used += c.size();
  }
  buf[used] = 0;
  // After a cut the second zero has room because of the limit. In an exact fit this is skipped,
  // and the last string's own terminator is the first of the pair.
  if (used + 1 < size) buf[used + 1] = 0;
  return DWORD(used);
}

// Reads decimal digits up to the first other character: "12abc" gives 12. Text without digits
// gives 0, while an absent key or an empty value gives the default. Large numbers wrap around
// modulo 2^32.
UINT ParseUInt(const std::u16string& s, bool found, INT def) {
  if (!found || s.empty()) return UINT(def);
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) neg = s[i++] == u'-';
  uint32_t v = 0;
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) v = v * 10 + uint32_t(s[i] - u'0');
  // Negative numbers come back as their unsigned counterpart, so "-1" is 4294967295, which a
  // caller casting to INT sees as -1.
  return neg ? UINT(0u - v) : UINT(v);
}

struct WideArg {
  explicit WideArg(const char* s) : null(!s), text(FromAcp(s)) {}
  // Null has to stay null, as it selects the listing and deleting forms; an empty string means
  // something else. The pointer lives as long as this object.
  const WCHAR* get() const { return null ? nullptr : text.c_str(); }
  bool null;
  std::u16string text;
};

bool WriteString(const WCHAR* section, const WCHAR* key, const WCHAR* value, const WCHAR* file) {
  if (!section) {
    if (!key && !value) return true;  // "flush the cache": there is none
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  IniFile ini = Load(file);
  // With an unreadable file the lines are empty, and saving them would replace contents that were
  // merely out of reach.
  if (ini.readError) {
    SetLastError(ini.readError);
    return false;
  }
  // Parsed anew from the copy, because the edits below need line numbers that belong to exactly
  // these lines.
  auto secs = Parse(ini);
  Section* s = FindSection(secs, section);
  if (!key) {
    if (!s) return true;
    // Removes the header and everything up to the next one, comments included. Deleting a section
    // or key that is not there succeeds without touching the file.
    ini.lines.erase(ini.lines.begin() + ptrdiff_t(s->header), ini.lines.begin() + ptrdiff_t(s->end));
  } else if (!value) {
    const Entry* e = FindKey(s, key);
    if (!e) return true;
    ini.lines.erase(ini.lines.begin() + ptrdiff_t(e->line));
  } else if (const Entry* e = FindKey(s, key)) {
    // Keeps the key as the file spells it, not as the caller does, and writes no blanks around the
    // equals sign.
    ini.lines[e->line] = e->key + u"=" + value;
  } else if (s) {
    size_t after = s->entries.empty() ? s->header : s->entries.back().line;
    ini.lines.insert(ini.lines.begin() + ptrdiff_t(after + 1), std::u16string(key) + u"=" + value);
  } else {
    ini.lines.push_back(u"[" + std::u16string(section) + u"]");
    ini.lines.push_back(std::u16string(key) + u"=" + value);
  }
  return Save(file, ini);
}

}  // namespace

extern "C" DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                          LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
  if (!lpReturnedString || !nSize) return 0;
  Answer a = Lookup(lpAppName, lpKeyName, lpDefault, lpFileName);
  // Saved over the copying, so the caller sees the error the lookup set and not one left behind by
  // converting characters.
  DWORD e = GetLastError();
  DWORD n = a.isList ? CopyListW(a.items, lpReturnedString, nSize) : CopyValueW(a.value, lpReturnedString, nSize);
  SetLastError(e);
  return n;
}

extern "C" DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                          LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
  if (!lpReturnedString || !nSize) return 0;
  WideArg sec(lpAppName), key(lpKeyName), def(lpDefault), file(lpFileName);
  Answer a = Lookup(sec.get(), key.get(), def.get(), file.get());
  DWORD e = GetLastError();
  DWORD n = a.isList ? CopyListA(a.items, lpReturnedString, nSize) : CopyValueA(a.value, lpReturnedString, nSize);
  SetLastError(e);
  return n;
}

extern "C" UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName) {
  // Without a section or key there is no single value to read, so the default is returned and the
  // file is not opened.
  if (!lpAppName || !lpKeyName) return UINT(nDefault);
  bool found;
  Answer a = Lookup(lpAppName, lpKeyName, nullptr, lpFileName, &found);
  return ParseUInt(a.value, found, nDefault);
}

extern "C" UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName) {
  WideArg sec(lpAppName), key(lpKeyName), file(lpFileName);
  return GetPrivateProfileIntW(sec.get(), key.get(), nDefault, file.get());
}

extern "C" DWORD GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize,
                                           LPCWSTR lpFileName) {
  if (!lpReturnedString || !nSize) return 0;
  if (!lpAppName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    // Leaves a valid empty list in the buffer even though the call fails, so a caller that walks
    // it stops at once.
    return CopyListW({}, lpReturnedString, nSize);
  }
  auto lines = SectionLines(lpAppName, lpFileName);
  DWORD e = GetLastError();
  DWORD n = CopyListW(lines, lpReturnedString, nSize);
  SetLastError(e);
  return n;
}

extern "C" DWORD GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize,
                                           LPCSTR lpFileName) {
  if (!lpReturnedString || !nSize) return 0;
  if (!lpAppName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return CopyListA({}, lpReturnedString, nSize);
  }
  WideArg sec(lpAppName), file(lpFileName);
  auto lines = SectionLines(sec.get(), file.get());
  DWORD e = GetLastError();
  DWORD n = CopyListA(lines, lpReturnedString, nSize);
  SetLastError(e);
  return n;
}

extern "C" DWORD GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize, LPCWSTR lpFileName) {
  if (!lpszReturnBuffer || !nSize) return 0;
  Answer a = Lookup(nullptr, nullptr, nullptr, lpFileName);
  DWORD e = GetLastError();
  DWORD n = CopyListW(a.items, lpszReturnBuffer, nSize);
  SetLastError(e);
  return n;
}

extern "C" BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString,
                                           LPCWSTR lpFileName) {
  return WriteString(lpAppName, lpKeyName, lpString, lpFileName) ? TRUE : FALSE;
}

extern "C" BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName) {
  WideArg sec(lpAppName), key(lpKeyName), value(lpString), file(lpFileName);
  return WriteString(sec.get(), key.get(), value.get(), file.get()) ? TRUE : FALSE;
}

extern "C" BOOL WritePrivateProfileSectionW(LPCWSTR lpAppName, LPCWSTR lpString, LPCWSTR lpFileName) {
  if (!lpAppName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!lpString) return WriteString(lpAppName, nullptr, nullptr, lpFileName) ? TRUE : FALSE;
  std::vector<std::u16string> lines;
  // Walks strings laid end to end until an empty one, so the caller's text must end in two zeros.
  // An empty list is allowed and leaves the section with its header alone.
  for (const WCHAR* p = lpString; *p; p += WLen(p) + 1) lines.emplace_back(p);
  IniFile ini = Load(lpFileName);
  if (ini.readError) {
    SetLastError(ini.readError);
    return FALSE;
  }
  auto secs = Parse(ini);
  if (Section* s = FindSection(secs, lpAppName)) {
    auto first = ini.lines.begin() + ptrdiff_t(s->header + 1);
    ini.lines.erase(first, ini.lines.begin() + ptrdiff_t(s->end));
    // The position is worked out again because erasing invalidates iterators. The header's number
    // still holds, as just the lines behind it were removed.
    ini.lines.insert(ini.lines.begin() + ptrdiff_t(s->header + 1), lines.begin(), lines.end());
  } else {
    ini.lines.push_back(u"[" + std::u16string(lpAppName) + u"]");
    ini.lines.insert(ini.lines.end(), lines.begin(), lines.end());
  }
  return Save(lpFileName, ini) ? TRUE : FALSE;
}

// Stores the bytes as hex digits followed by a checksum byte, the sum modulo 256. The two bytes 01
// FF add up to 0x100, so the text is "01FF00".
extern "C" BOOL WritePrivateProfileStructW(LPCWSTR lpszSection, LPCWSTR lpszKey, LPVOID lpStruct, UINT uSizeStruct,
                                           LPCWSTR szFile) {
  if (!lpszSection || !lpszKey) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A null struct deletes the key, as a null string does in the string form.
  if (!lpStruct) return WriteString(lpszSection, lpszKey, nullptr, szFile) ? TRUE : FALSE;
  static const char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string text;
  uint8_t sum = 0;
  const auto* p = static_cast<const uint8_t*>(lpStruct);
  for (UINT i = 0; i < uSizeStruct; ++i) {
    text += kHex[p[i] >> 4];
    text += kHex[p[i] & 0xF];
    sum = uint8_t(sum + p[i]);
  }
  text += kHex[sum >> 4];
  text += kHex[sum & 0xF];
  return WriteString(lpszSection, lpszKey, text.c_str(), szFile) ? TRUE : FALSE;
}

extern "C" BOOL GetPrivateProfileStructW(LPCWSTR lpszSection, LPCWSTR lpszKey, LPVOID lpStruct, UINT uSizeStruct,
                                         LPCWSTR szFile) {
  if (!lpszSection || !lpszKey || !lpStruct) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool found;
  Answer a = Lookup(lpszSection, lpszKey, nullptr, szFile, &found);
  if (!found) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  const std::u16string& v = a.value;
  // Two digits per byte and two for the checksum. Besides catching a struct of another size, this
  // makes the length even and at least 2, which the pairwise loop and bytes.back() below rely on.
  if (v.size() != size_t(uSizeStruct) * 2 + 2) {
    SetLastError(24);  // ERROR_BAD_LENGTH
    return FALSE;
  }
  auto nibble = [](char16_t c) -> int {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
  };
  std::vector<uint8_t> bytes;
  uint8_t sum = 0;
  for (size_t i = 0; i < v.size(); i += 2) {
    int hi = nibble(v[i]), lo = nibble(v[i + 1]);
    if (hi < 0 || lo < 0) {
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
    bytes.push_back(uint8_t(hi << 4 | lo));
  }
  // Adds up the data bytes alone; the last one decoded is the checksum to compare with.
  for (UINT i = 0; i < uSizeStruct; ++i) sum = uint8_t(sum + bytes[i]);
  if (sum != bytes.back()) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  // Copied after all checks have passed, so a failed call leaves the caller's struct as it was.
  std::memcpy(lpStruct, bytes.data(), uSizeStruct);
  return TRUE;
}
