/*
 * Answers look-ups by keyword, value and position over a compiled driver description held as one
 * table of entries. A node is an index into that table: the top-level chain starts at entry 1, an
 * entry names where its children start, and index 0 stands for no entry. Plain look-ups walk a
 * chain directly, while repeated ones go through arrays and indexes built on first use and shared
 * under one lock. The access, query and attribute classes pass their calls down to the description
 * and copy the texts out, the last also turning resource references into strings.
 */
#include "description/DxdAccess.h"

#include <atomic>
#include <cstring>
#include <new>

#include "description/DxdImage.h"
#include "util/ResourceHandler.h"
#include "util/StringUtil.h"

namespace Qvpf {

// ---- CDeviceDescription_PlugIn ----

HRESULT CDeviceDescription_PlugIn::FindAll(const DxdNode*, const char*, std::vector<DxdNode>&) { return S_OK; }

// The base answers S_OK and leaves the output as it was, so a description that does not override
// this reads as having no matches rather than as failing.
HRESULT CDeviceDescription_PlugIn::GetValues(const DxdNode*, std::vector<std::string>&, const char*, bool) {
  return S_OK;
}

// False here means that the entries cannot be listed at all; the image-backed override returns
// true even for a parent without children.
bool CDeviceDescription_PlugIn::GetChildEntries(const DxdNode*, std::vector<DxdChildEntry>&) { return false; }

const char* CDeviceDescription_PlugIn::GetValueByEntry(DWORD) { return nullptr; }

const char* CDeviceDescription_PlugIn::GetValue(const DxdNode*) { return nullptr; }

// Splits at "(", "," and ")" alike and trims blanks and newlines, but not tabs, around each item.
// "f(x, y)" gives "f", "x", "y": the closing bracket ends "y" and nothing follows it. "a,,b" gives
// "a", ",", "b", and a leading "(" gives an item "(". Items are appended to whatever `out` already
// holds; only a null text returns false.
bool CDeviceDescription_PlugIn::SplitList(const char* text, std::vector<std::string>& out) {
  if (!text) return false;
  const std::string s(text);
  const size_t n = s.size();
  auto blank = [](char c) { return c == ' ' || c == '\n'; };
  size_t i = 0;
  while (i < n) {
    size_t a = i;
    while (a < n && blank(s[a])) ++a;
    if (a >= n) break;  // trailing blanks give no item
    size_t c = s.find_first_of("(,)", a);
    if (c == std::string::npos) c = n;
    size_t e = c;
    while (e > a && blank(s[e - 1])) --e;
    // When no delimiter was left, c is n, but s[a] is then a non-blank character, so e > a holds.
    // The other branch is thus reached only with c on a real delimiter, and s[c] is in range.
    if (e > a)
      out.push_back(s.substr(a, e - a));
    else
      out.push_back(std::string(1, s[c]));  // an empty item: the delimiter itself
    i = c + 1;
  }
  return true;
}

// Starts at 1 and hands each caller in the process its own number. Relaxed order is enough, since
// only the uniqueness of the number matters and no other data is published through it.
uint64_t CDeviceDescription_PlugIn::NextSerial() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

void CDeviceDescription_PlugIn::SetHash(DWORD hash) { hash_ = hash; }

DWORD CDeviceDescription_PlugIn::GetHash() const { return hash_; }

// Keeps the trailing backslash, so a file name can be appended directly: "C:\d\x.dxd" gives
// "C:\d\". A path without a backslash leaves the folder as it was.
void CDeviceDescription_PlugIn::SetFolder(const std::u16string& path) {
  const size_t slash = path.rfind(u'\\');
  if (slash != std::u16string::npos) folder_ = path.substr(0, slash + 1);
}

std::u16string CDeviceDescription_PlugIn::GetFolder() const { return folder_; }

// ---- CDeviceDescription_PlugIn_bin ----

namespace {
// A valid array holding only its terminator, handed out when nothing matches. ReadDxdValues takes
// a null array for a failure, so an empty result must not be null.
const char* const kEmptyArray[1] = {nullptr};
}

// Indexes the top-level chain by keyword hash, listing the first entry of each distinct keyword.
// Different keywords can share a 16-bit hash, hence a list per hash, told apart by their string
// numbers. It is filled completely here and only read afterwards, which lets FindChild use it
// without the lock. With a null image the chain is empty and the loop does not run.
CDeviceDescription_PlugIn_bin::CDeviceDescription_PlugIn_bin(std::unique_ptr<CDxdImage> image)
    : image_(std::move(image)) {
  for (DWORD i = ChainStart(nullptr); !IsEnd(i); ++i) {
    const DxdImageEntry& e = image_->GetEntry(i);
    std::vector<DWORD>& firsts = topKeywords_[e.keywordHash];
    bool seen = false;
    for (DWORD f : firsts) seen = seen || image_->GetEntry(f).keyword == e.keyword;
    if (!seen) firsts.push_back(i);
  }
}

// Defined here, where DxdImage.h has been included, because a unique_ptr can delete its object
// only where the type is complete.
CDeviceDescription_PlugIn_bin::~CDeviceDescription_PlugIn_bin() = default;

// The image was validated when read or compiled: every chain ends with a
// terminator inside the table, so walks stop there. Inline: every lookup
// calls them once per entry it walks.
inline DWORD CDeviceDescription_PlugIn_bin::ChainStart(const DxdNode* parent) const {
  // Fewer than two entries leave no room for a top level, as entry 0 is reserved to mean none.
  // Every result is either 0 or an index inside the table, so callers may read that entry without
  // a further check.
  const DWORD count = image_ ? image_->GetEntryCount() : 0;
  if (count < 2) return 0;
  if (!parent) return 1;
  // A node with entry 0, such as one a failed look-up left empty, has no children; it is not taken
  // for the top level, which only a null parent selects.
  if (parent->entry == 0 || parent->entry >= count) return 0;
  const DWORD child = image_->GetEntry(parent->entry).child;
  return child < count ? child : 0;
}

inline bool CDeviceDescription_PlugIn_bin::IsEnd(DWORD i) const {
  // The test for 0 must come first: ChainStart returns 0 when there is no image, and the short
  // circuit then keeps image_ from being dereferenced.
  return i == 0 || i >= image_->GetEntryCount() || CDxdImage::IsTerminator(image_->GetEntry(i));
}

inline const char* CDeviceDescription_PlugIn_bin::Keyword(DWORD i) const {
  return image_->GetString(image_->GetEntry(i).keyword);
}

// FindAll, GetValues, FindChild, GetValueAndLength and GetNthValue read the
// image alone, which never changes once made, and touch neither cache: they
// take no lock, so that the thousands of look-ups a device model makes at
// each document cost no lock round trip each.
HRESULT CDeviceDescription_PlugIn_bin::FindAll(const DxdNode* parent, const char* keyword,
                                               std::vector<DxdNode>& out) {
  if (!keyword) return S_OK;
  const WORD hash = DxdHash16(keyword);
  for (DWORD i = ChainStart(parent); !IsEnd(i); ++i) {
    const DxdImageEntry& e = image_->GetEntry(i);
    // The hash rejects most entries cheaply, but two keywords can share one, so the text decides.
    if (e.keywordHash == hash && std::strcmp(Keyword(i), keyword) == 0) out.push_back(DxdNode{nullptr, i});
  }
  return S_OK;
}

HRESULT CDeviceDescription_PlugIn_bin::GetValues(const DxdNode* parent, std::vector<std::string>& out,
                                                 const char* keyword, bool prefix) {
  if (!keyword) return S_OK;
  const size_t length = std::strlen(keyword);
  for (DWORD i = ChainStart(parent); !IsEnd(i); ++i) {
    const char* k = Keyword(i);
    // A prefix has no usable hash, so this walk compares texts throughout. An empty keyword with
    // `prefix` set matches every entry of the chain.
    if (prefix ? std::strncmp(k, keyword, length) == 0 : std::strcmp(k, keyword) == 0)
      out.push_back(image_->GetString(image_->GetEntry(i).value));
  }
  return S_OK;
}

// Returns the number of matches and, when `array` is given, a null-terminated array the caller
// must release with delete[]. The strings themselves stay the image's and must not be freed. With
// a null `array` it only counts. No match, or a failed allocation, gives 0 and a null array.
DWORD CDeviceDescription_PlugIn_bin::GetValueArray(const DxdNode* parent, const char*** array, const char* keyword,
                                                   bool prefix) {
  if (array) *array = nullptr;
  if (!keyword) return 0;
  const size_t length = std::strlen(keyword);
  auto matches = [&](DWORD i) {
    const char* k = Keyword(i);
    return prefix ? std::strncmp(k, keyword, length) == 0 : std::strcmp(k, keyword) == 0;
  };
  const DWORD start = ChainStart(parent);
  DWORD count = 0;
  // Two passes over the same chain: the first sizes the array exactly, with one slot more for the
  // terminator, and the second fills it with the same test.
  for (DWORD i = start; !IsEnd(i); ++i)
    if (matches(i)) ++count;
  if (count == 0 || !array) return count;
  const char** values = new (std::nothrow) const char*[count + 1];
  if (!values) return 0;
  DWORD k = 0;
  for (DWORD i = start; !IsEnd(i); ++i)
    if (matches(i)) values[k++] = image_->GetString(image_->GetEntry(i).value);
  values[k] = nullptr;
  *array = values;
  return count;
}

// Like GetValueArray, but the array belongs to the cache, so callers must neither free nor change
// it. A keyword without matches is a success with count 0 and a non-null empty array; only a null
// keyword fails.
HRESULT CDeviceDescription_PlugIn_bin::GetValueArrayCached(const DxdNode* parent, const char* const** array,
                                                           DWORD* count, const char* keyword, bool prefix) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!keyword) return E_FAIL;
  auto answer = [&](const char* const* values, DWORD n) {
    if (array) *array = values;
    if (count) *count = n;
    return S_OK;
  };
  const DWORD start = ChainStart(parent);
  if (IsEnd(start)) return answer(kEmptyArray, 0);
  // The key is the chain's first entry, the keyword and the kind of match, so an exact and a
  // prefix query for one keyword stay apart: "57%%*Option:" and "57%%*Option:%%true". Parents that
  // share a chain share its arrays.
  std::string key = std::to_string(start);
  key.reserve(key.size() + 2 + std::strlen(keyword) + (prefix ? 6 : 0));
  key.append("%%").append(keyword);
  if (prefix) key += "%%true";
  // A record without values is a remembered absence and is answered with the empty array, without
  // another walk.
  auto found = arrays_.find(key);
  if (found != arrays_.end())
    return found->second.values ? answer(found->second.values.get(), found->second.count) : answer(kEmptyArray, 0);
  const char** values = nullptr;
  const DWORD n = GetValueArray(parent, &values, keyword, prefix);
  // A keyword the chain lacks is remembered too: the layout asks each
  // element for every kind of child, most of which it has none of.
  if (n == 0) arrays_[key];
  if (n == 0 || !values) {
    delete[] values;
    return answer(kEmptyArray, 0);
  }
  CachedArray& cached = arrays_[key];
  // The record takes over the array that GetValueArray allocated, so it must not be deleted here
  // as well.
  cached.values.reset(values);
  cached.count = n;
  return answer(cached.values.get(), n);
}

// The caller must hold lock_, as this may add to topLevel_. Each index sits behind its own
// pointer, so a returned reference stays good when the vector grows for another keyword.
const CDeviceDescription_PlugIn_bin::ByValue& CDeviceDescription_PlugIn_bin::TopLevelByValue(const char* keyword) {
  for (const auto& [kept, byValue] : topLevel_)
    if (kept == keyword) return *byValue;
  auto byValue = std::make_unique<ByValue>();
  const WORD hash = DxdHash16(keyword);
  for (DWORD i = ChainStart(nullptr); !IsEnd(i); ++i) {
    const DxdImageEntry& e = image_->GetEntry(i);
    // emplace does not overwrite, so when several entries carry the same value the first in the
    // chain is the one found, as a plain walk would find it.
    if (e.keywordHash == hash && std::strcmp(Keyword(i), keyword) == 0)
      byValue->emplace(image_->GetString(e.value), i);
  }
  topLevel_.emplace_back(keyword, std::move(byValue));
  return *topLevel_.back().second;
}

// Takes one of three ways: features through the index by name, other top-level keywords through an
// index by value, and children of a node by a walk. `out` is written only on success. An unknown
// feature gives E_FAIL, any other missing value E_INVALIDARG.
HRESULT CDeviceDescription_PlugIn_bin::FindChildByValue(const DxdNode* parent, DxdNode* out, const char* keyword,
                                                        const char* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!out || !keyword || !value) return E_FAIL;
  if (!*keyword) return E_INVALIDARG;
  // A feature is found at the top level whatever the parent.
  const bool feature = std::strcmp(keyword, "*Feature:") == 0;
  if (feature) {
    const std::vector<DWORD>& byName = FeatureByName();
    // The name is turned into its string number in the image, which indexes the table directly.
    // Number 0 means the image does not hold the text, so no feature can bear that name.
    const WORD name = image_ ? image_->FindString(value) : 0;
    if (name == 0 || name >= byName.size() || byName[name] == 0) return E_FAIL;
    *out = DxdNode{nullptr, byName[name]};
    return S_OK;
  }
  if (!parent) {
    const auto& byValue = TopLevelByValue(keyword);
    const auto found = byValue.find(std::string_view(value));
    if (found == byValue.end()) return E_INVALIDARG;
    *out = DxdNode{nullptr, found->second};
    return S_OK;
  }
  const WORD keywordHash = DxdHash16(keyword);
  const WORD valueHash = DxdHash16(value);
  for (DWORD i = ChainStart(parent); !IsEnd(i); ++i) {
    const DxdImageEntry& e = image_->GetEntry(i);
    // Both hashes must agree before any text is compared; the value is compared first, since
    // siblings often share a keyword and differ in value.
    if (e.keywordHash == keywordHash && e.valueHash == valueHash &&
        std::strcmp(image_->GetString(e.value), value) == 0 && std::strcmp(Keyword(i), keyword) == 0) {
      *out = DxdNode{nullptr, i};
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

// `n` counts from 0 among the entries with this keyword, not among all children: n = 1 gives the
// second match.
HRESULT CDeviceDescription_PlugIn_bin::FindChild(const DxdNode* parent, DxdNode* out, const char* keyword, DWORD n) {
  if (!out || !keyword) return E_FAIL;
  if (!*keyword) return E_INVALIDARG;
  const WORD hash = DxdHash16(keyword);
  DWORD seen = 0;
  // The most frequent look-up: its walk tests the terminator only where the
  // keyword is 0 (a terminator's hash is 0 too).
  DWORD start = ChainStart(parent);
  // Returning here also covers a missing image, so everything below may dereference image_.
  if (start == 0) return E_INVALIDARG;
  if (!parent) {
    // At the top level the walk starts at the keyword's first entry.
    const auto found = topKeywords_.find(hash);
    if (found == topKeywords_.end()) return E_INVALIDARG;
    // Here 0 serves as "not found": the constructor's walk begins at entry 1, so no keyword has
    // its first entry at 0. A bucket may hold only other keywords with the same hash, in which
    // case it stays 0.
    start = 0;
    for (DWORD first : found->second)
      if (std::strcmp(Keyword(first), keyword) == 0) {
        start = first;
        break;
      }
    if (start == 0) return E_INVALIDARG;
  }
  const DxdImageEntry* const entries = &image_->GetEntry(0);
  const DxdImageEntry* const end = entries + image_->GetEntryCount();
  for (const DxdImageEntry* e = entries + start; e < end; ++e) {
    if (e->keyword == 0 && CDxdImage::IsTerminator(*e)) break;
    // The count is the last operand, so `seen` advances only on a true match. For n = 1 the first
    // match compares 0 with 1 and goes on, the second compares 1 with 1 and is returned.
    if (e->keywordHash == hash && std::strcmp(image_->GetString(e->keyword), keyword) == 0 && seen++ == n) {
      *out = DxdNode{nullptr, DWORD(e - entries)};
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

const char* CDeviceDescription_PlugIn_bin::GetValueByEntry(DWORD entry) {
  if (!image_ || entry == 0 || entry >= image_->GetEntryCount()) return nullptr;
  return image_->GetString(image_->GetEntry(entry).value);
}

const char* CDeviceDescription_PlugIn_bin::GetValue(const DxdNode* node) {
  return node ? GetValueByEntry(node->entry) : nullptr;
}

// The length includes the terminating zero: "A4" gives 3. A null node returns S_OK with both
// outputs untouched, so callers should set them beforehand and test the value as well as the
// result.
HRESULT CDeviceDescription_PlugIn_bin::GetValueAndLength(const DxdNode* node, const char** value, DWORD* length) {
  if (!node) return S_OK;
  const char* text = GetValue(node);
  if (!text) return E_INVALIDARG;
  if (value) *value = text;
  if (length) *length = static_cast<DWORD>(std::strlen(text)) + 1;
  return S_OK;
}

HRESULT CDeviceDescription_PlugIn_bin::GetNthValue(const DxdNode* parent, const char** value, DWORD* length,
                                                   const char* keyword, DWORD n) {
  if (!value || !keyword || !*keyword) return E_INVALIDARG;
  DxdNode node;
  const HRESULT hr = FindChild(parent, &node, keyword, n);
  if (FAILED(hr)) return hr;
  return GetValueAndLength(&node, value, length);
}

// Reads the image alone, as the look-ups above do: no lock. The stored value
// hash serves as the key (checked against the texts when the image was read).
bool CDeviceDescription_PlugIn_bin::GetChildEntries(const DxdNode* parent, std::vector<DxdChildEntry>& out) {
  for (DWORD i = ChainStart(parent); !IsEnd(i); ++i) {
    const DxdImageEntry& e = image_->GetEntry(i);
    out.push_back(DxdChildEntry{i, image_->GetString(e.keyword), image_->GetString(e.value), e.valueHash});
  }
  return true;
}

// Pairs each top-level feature, in chain order, with its first child of the given keyword. A
// feature without such a child is still listed, with 0 as the child, so {12, 0} means that entry
// 12 is a feature lacking it. The list is built once per keyword and kept.
const std::vector<CDeviceDescription_PlugIn_bin::FeatureChild>& CDeviceDescription_PlugIn_bin::FeatureChildren(
    const char* keyword) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (const auto& [kept, children] : featureChildren_)
    if (kept == keyword) return *children;
  auto children = std::make_unique<std::vector<FeatureChild>>();
  // A keyword is one string of the image: its number tells its entries (as
  // its text does) with no hash and no text compared.
  const WORD feature = image_ ? image_->FindString("*Feature:") : 0;
  // 0 when the keyword is empty or not a string of the image. The inner walk then starts at 0 and
  // ends at once, so every feature gets 0.
  const WORD wanted = image_ && *keyword ? image_->FindString(keyword) : 0;
  for (DWORD i = ChainStart(nullptr); feature && !IsEnd(i); ++i) {
    if (image_->GetEntry(i).keyword != feature) continue;
    DWORD found = 0;
    const DxdNode node{nullptr, i};
    for (DWORD c = wanted ? ChainStart(&node) : 0; !IsEnd(c); ++c)
      if (image_->GetEntry(c).keyword == wanted) {
        found = c;
        break;
      }
    children->push_back(FeatureChild{i, found});
  }
  featureChildren_.emplace_back(keyword, std::move(children));
  return *featureChildren_.back().second;
}

// The caller must hold lock_, as the first call builds the table. It has one slot per string of
// the image, indexed by the string number of the feature's name and holding the feature's entry,
// or 0 where no feature has that name. Of several features with one name the first is kept.
const std::vector<DWORD>& CDeviceDescription_PlugIn_bin::FeatureByName() {
  if (!featureByNameMade_) {
    featureByNameMade_ = true;
    featureByName_.assign(image_ ? image_->GetStringCount() : 0, 0);
    const WORD hash = DxdHash16("*Feature:");
    for (DWORD i = ChainStart(nullptr); !IsEnd(i); ++i) {
      const DxdImageEntry& e = image_->GetEntry(i);
      if (e.keywordHash == hash && std::strcmp(Keyword(i), "*Feature:") == 0 && e.value < featureByName_.size() &&
          featureByName_[e.value] == 0)
        featureByName_[e.value] = i;
    }
  }
  return featureByName_;
}

// Tells whether a look-up by name would arrive at this very entry. If entries 10 and 30 are
// features of the same name, it is true for 10 and false for 30. An entry that is no feature gives
// false even if its value equals a feature's name.
bool CDeviceDescription_PlugIn_bin::IsFeatureFoundByName(DWORD entry) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!image_ || entry == 0 || entry >= image_->GetEntryCount()) return false;
  const std::vector<DWORD>& byName = FeatureByName();
  const WORD name = image_->GetEntry(entry).value;
  return name < byName.size() && byName[name] == entry;
}

// The root is the first entry of the top-level chain, not a node above it: asking for its children
// gives those of that first entry. To walk the whole top level, pass a null parent instead.
bool CDeviceDescription_PlugIn_bin::GetRoot(DxdNode* out) {
  if (out) *out = DxdNode{nullptr, 1};
  return true;
}

bool CDeviceDescription_PlugIn_bin::GetFirstChild(const DxdNode* parent, DxdNode* out) {
  if (!parent) return GetRoot(out);
  const DWORD start = ChainStart(parent);
  if (start == 0) return false;
  if (out) *out = DxdNode{nullptr, start};
  return true;
}

// ---- CDXDAccess ----

namespace {
// Lists the values first and then finds each one again by value. `out` gains exactly one node per
// value, in the same order, and the count returned includes those not found.
template <class Handles>
DWORD ChildHandles(CDXDAccess& access, const DxdNode* parent, const std::string& keyword, Handles& out) {
  CDeviceDescription_PlugIn* d = access.GetDescription();
  if (!d) return 0;
  std::vector<std::string> values;
  d->GetValues(parent, values, keyword.c_str(), false);
  for (const std::string& v : values) {
    DxdNode node;
    // A value that is not found gets an empty node instead of being skipped, which keeps the nodes
    // in step with the values.
    if (FAILED(d->FindChildByValue(parent, &node, keyword.c_str(), v.c_str()))) node = DxdNode{};
    out.push_back(node);
  }
  return static_cast<DWORD>(values.size());
}

// Copies the texts out of the cached array, so the results do not depend on the cache. No match is
// a success that adds nothing; false means no description or a failed query.
template <class Strings>
bool ReadDxdValues(CDeviceDescription_PlugIn* d, const DxdNode* parent, const std::string& keyword, Strings& out,
            bool prefix) {
  if (!d) return false;
  const char* const* array = nullptr;
  DWORD count = 0;
  if (FAILED(d->GetValueArrayCached(parent, &array, &count, keyword.c_str(), prefix)) || !array) return false;
  for (DWORD i = 0; i < count && array[i]; ++i) out.push_back(array[i]);
  return true;
}
}  // namespace

DWORD CDXDAccess::GetChildHandles(const DxdNode* parent, const std::string& keyword, std::vector<DxdNode>& out) {
  return ChildHandles(*this, parent, keyword, out);
}

DWORD CDXDAccess::GetChildHandles(const DxdNode* parent, const std::string& keyword, std::list<DxdNode>& out) {
  return ChildHandles(*this, parent, keyword, out);
}

bool CDXDAccess::GetValues(const DxdNode* parent, const std::string& keyword, std::vector<std::string>& out,
                           bool prefix) {
  return ReadDxdValues(description_, parent, keyword, out, prefix);
}

bool CDXDAccess::GetValues(const DxdNode* parent, const std::string& keyword, std::list<std::string>& out,
                           bool prefix) {
  return ReadDxdValues(description_, parent, keyword, out, prefix);
}

bool CDXDAccess::FindChildByValue(const DxdNode* parent, const std::string& keyword, const std::string& value,
                                  DxdNode& out) {
  return description_ && SUCCEEDED(description_->FindChildByValue(parent, &out, keyword.c_str(), value.c_str()));
}

bool CDXDAccess::FindChild(const DxdNode* parent, const std::string& keyword, DWORD n, DxdNode& out) {
  return description_ && SUCCEEDED(description_->FindChild(parent, &out, keyword.c_str(), n));
}

bool CDXDAccess::GetValue(const DxdNode& node, std::string& out) {
  if (!description_) return false;
  const char* value = nullptr;
  DWORD length = 0;
  // The value is tested too, because a success code alone does not promise one. `out` changes only
  // when true is returned.
  if (FAILED(description_->GetValueAndLength(&node, &value, &length)) || !value) return false;
  out = value;
  return true;
}

bool CDXDAccess::GetNthValue(const DxdNode* parent, const std::string& keyword, DWORD n, std::string& out) {
  if (!description_) return false;
  const char* value = nullptr;
  DWORD length = 0;
  if (FAILED(description_->GetNthValue(parent, &value, &length, keyword.c_str(), n)) || !value) return false;
  out = value;
  return true;
}

// ---- CDXDQuery ----

bool CDXDQuery::GetTopLevelValue(const std::string& keyword, std::string& value) const {
  return CDXDAccess(description_).GetNthValue(nullptr, keyword, 0, value);
}

bool CDXDQuery::GetOptionAttribute(const std::string& feature, const std::string& option, const std::string& keyword,
                                   std::string& value) const {
  CDXDAccess access(description_);
  DxdNode f, o;
  // Each step runs only if the one before it succeeded, so f and o are filled before they serve as
  // parents. `value` is left alone when the feature, the option or the attribute is missing.
  return access.FindChildByValue(nullptr, "*Feature:", feature, f) &&
         access.FindChildByValue(&f, "*Option:", option, o) && access.GetNthValue(&o, keyword, 0, value);
}

// ---- CDDAttribute ----

CDDAttribute::CDDAttribute() = default;

CDDAttribute::~CDDAttribute() = default;

// Must come before the getters, which fail without a description. The resource handler is rebuilt
// for the folder of the new description, so that strings are not loaded from the folder of an
// earlier one.
void CDDAttribute::Attach(CDeviceDescription_PlugIn* description, const DxdNode& node) {
  description_ = description;
  node_ = node;
  resources_ = std::make_unique<CResourceHandler>(description ? description->GetFolder() : std::u16string());
}

HRESULT CDDAttribute::GetChild(const char* keyword, CDDAttribute& out) {
  if (!description_) return E_FAIL;
  DxdNode child;
  const HRESULT hr = description_->FindChild(&node_, &child, keyword, 0);
  // `out` is attached only on success; otherwise it keeps whatever it was attached to before.
  if (SUCCEEDED(hr)) out.Attach(description_, child);
  return hr;
}

HRESULT CDDAttribute::GetValue(const char* keyword, std::string& out) {
  if (!keyword || !description_) return E_FAIL;
  const char* value = nullptr;
  DWORD length = 0;
  const HRESULT hr = description_->GetNthValue(&node_, &value, &length, keyword, 0);
  if (SUCCEEDED(hr) && value) out = value;
  return hr;
}

// The UTF-8 form of GetTextList: it returns the resource strings that the values refer to, not the
// values as written.
HRESULT CDDAttribute::GetValueList(const char* keyword, std::vector<std::string>& out) {
  std::vector<std::u16string> texts;
  const HRESULT hr = GetTextList(keyword, texts);
  for (const std::u16string& t : texts) out.push_back(WideToUtf8(t));
  return hr;
}

// Resolves each reference in two steps: the option's "*Name:" under the feature "RESDLL" gives the
// libraries, and the number picks the string in them. A value that is malformed or cannot be
// resolved is skipped and the result is still S_OK, so positions in `out` need not match those of
// the values.
HRESULT CDDAttribute::GetTextList(const char* keyword, std::vector<std::u16string>& out) {
  if (!keyword || !description_) return E_FAIL;
  const char* const* values = nullptr;
  DWORD count = 0;
  const HRESULT hr = description_->GetValueArrayCached(&node_, &values, &count, keyword, false);
  if (FAILED(hr)) return hr;
  const CDXDQuery query(description_);
  for (DWORD i = 0; i < count && values && values[i]; ++i) {
    // "RESDLL.<option>.<decimal number>"
    const std::string v = values[i];
    if (v.rfind("RESDLL.", 0) != 0) continue;
    // 7 is the length of "RESDLL.". For "RESDLL.X.120" the next dot is at 8, which gives the
    // option "X" and the number "120"; a dot at 7 would mean an empty option.
    const size_t dot = v.find('.', 7);
    if (dot == std::string::npos || dot == 7) continue;
    const std::string option = v.substr(7, dot - 7);
    const std::string number = v.substr(dot + 1);
    // Nine digits at most keep the number below 1,000,000,000, which fits 32 bits. A further dot,
    // as in "RESDLL.X.1.2", fails the digit test.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 9) continue;
    std::string libraries;
    if (!query.GetOptionAttribute("RESDLL", option, "*Name:", libraries)) continue;
    std::u16string text;
    if (resources_ && resources_->LoadStringFromDlls(Utf8ToWide(libraries), StringToUInt(number), text))
      out.push_back(text);
  }
  return S_OK;
}

// ---- CDataCache ----

bool CDataCache::Lookup(const std::string& key, DWORD& type, const BYTE*& block, DWORD& size) const {
  // The block handed out still belongs to the record, so the caller must not free it, nor use it
  // after a Store under the same key. On a miss the outputs are untouched.
  auto found = records_.find(key);
  if (found == records_.end()) return false;
  type = found->second.type;
  block = found->second.block.get();
  size = found->second.size;
  return true;
}

void CDataCache::Store(const std::string& key, DWORD type, std::unique_ptr<BYTE[]> block, DWORD size) {
  // A null block is ignored and an existing record stays as it is. Otherwise the cache takes over
  // the block, and an earlier one under the same key is replaced together with its type and size.
  if (!block) return;
  Record& r = records_[key];
  r.type = type;
  r.block = std::move(block);
  r.size = size;
}

}  // namespace Qvpf
