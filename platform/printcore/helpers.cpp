// The helper objects of the stand-in cores.
#include <atomic>
#include <cstring>

#include "objects.h"
#include "stand/machine.h"
#include "stand/msxml.h"

namespace Stand::printcore {
namespace {

// Log of the SetOptions calls made through HelperCommon. It belongs to no CoreState, so calls on
// different cores land in one list, and it needs a mutex of its own.
struct SetOptionsRecord {
  std::mutex lock;
  std::vector<SetOptionsCall> calls;
};

// Creates the log on first use and registers its reset once. The object is never deleted, so the
// pointer captured by the reset callback stays valid, and no static destructor can pull it away at
// exit.
SetOptionsRecord& Record() {
  static SetOptionsRecord* r = [] {
    auto* st = new SetOptionsRecord;
    RegisterReset("printcore.setoptions", [st] {
      std::lock_guard<std::mutex> g(st->lock);
      st->calls.clear();
    });
    return st;
  }();
  return *r;
}

using Lock = std::lock_guard<std::recursive_mutex>;

// Key of the substitution table. Only a to z are raised, so "Arial" and "ARIAL" share an entry
// while accented letters must match exactly. Lookup, change and removal all have to go through
// this function, or entries would not be found again.
std::u16string FontKey(const char16_t* s) {
  std::u16string k(s);
  for (auto& c : k)
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
  return k;
}

// Reads a multi-string of at most cb bytes; false when it is not terminated
// inside them.
bool ReadMultiSz(PCSTR p, DWORD cb, std::vector<std::string>* out) {
  // The result is cleared first, so a caller never sees items from an earlier read.
  // "PaperSize\0LETTER\0\0" gives the two items PaperSize and LETTER.
  out->clear();
  if (!p) return false;
  size_t i = 0;
  while (i < cb && p[i]) {
    size_t start = i;
    while (i < cb && p[i]) ++i;
    // The bytes ended in the middle of an item, so its end is unknown; the whole list is refused
    // instead of a shortened name being passed on.
    if (i == cb) return false;
    out->emplace_back(p + start, i - start);
    ++i;
  }
  return true;
}

// Builds the counterpart of ReadMultiSz: each item with its NUL, then one more NUL. {"A", "BC"}
// becomes 6 bytes, and an empty list becomes a single NUL, so the result is never zero bytes long.
std::string MultiSz(const std::vector<std::string>& items) {
  std::string s;
  for (const auto& i : items) {
    s += i;
    s += '\0';
  }
  s += '\0';
  return s;
}

// Copies a result into the caller's buffer, all or nothing. The needed size is stored before the
// buffer is looked at, so a caller can ask with a null buffer, get E_OUTOFMEMORY and the size, and
// call again with enough room.
HRESULT Deliver(const void* data, size_t n, void* buf, DWORD cb, PDWORD needed) {
  if (!needed) return E_INVALIDARG;
  *needed = DWORD(n);
  if (!buf || cb < n) return E_OUTOFMEMORY;
  if (n) std::memcpy(buf, data, n);
  return S_OK;
}

// The part that the host-based and the PostScript helper have in common, written over the
// interface each one implements. Methods take the state's lock, and the pointers they hand out
// lead into CoreState and not into this object, so they outlive a released helper as long as the
// state itself lives.
template <class Base>
class HelperCommon : public Base {
 public:
  explicit HelperCommon(std::shared_ptr<CoreState> s) : s_(std::move(s)) {}
  // Release deletes through this class, so the destructor must be virtual for the derived object
  // to be destroyed properly.
  virtual ~HelperCommon() = default;

  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The decremented value is kept in a local because refs_ is gone once the object has deleted
    // itself.
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }

  // Takes the settings from the given device mode or, without one, from the current one, and
  // returns the text of the feature's slot. Settings are read before the name is looked up, so a
  // bad device mode is reported ahead of an unknown feature.
  HRESULT STDMETHODCALLTYPE GetOption(const DEVMODEW* pDevmode, DWORD cbSize, PCSTR pszFeatureRequested,
                                      PCSTR* ppszOption) override {
    // The fault switch is tried before anything else, so a faulting call has neither read its
    // arguments nor changed any state.
    MaybeFault(HelperCall::GetOption);
    Lock l(s_->lock);
    if (!pszFeatureRequested || !ppszOption) return E_INVALIDARG;
    std::vector<DWORD> slots;
    HRESULT hr = s_->SettingsFor(pDevmode, cbSize, &slots);
    if (FAILED(hr)) return hr;
    int f = s_->desc.FindFeature(pszFeatureRequested);
    if (f < 0) return E_INVALIDARG;
    *ppszOption = s_->OptionText(f, slots[f]);
    return S_OK;
  }

  // Wraps SetOptionsChecked to log the call together with its outcome. Failed calls are logged
  // too, so the list shows what a caller tried and not just what took effect.
  HRESULT STDMETHODCALLTYPE SetOptions(DEVMODEW* pDevmode, DWORD cbSize, BOOL bResolveConflicts,
                                       const PRINT_FEATURE_OPTION* pFOPairs, DWORD cPairs, DWORD* pcPairsWritten,
                                       DWORD* pdwResult) override {
    MaybeFault(HelperCall::SetOptions);
    Lock l(s_->lock);
    SetOptionsCall call;
    call.withDevmode = pDevmode != nullptr;
    call.resolveConflicts = bResolveConflicts;
    // The arguments are not checked yet at this point: a null array logs no pairs, and a null name
    // is logged as an empty text.
    for (DWORD i = 0; pFOPairs && i < cPairs; ++i)
      call.pairs.emplace_back(pFOPairs[i].pszFeature ? pFOPairs[i].pszFeature : "",
                              pFOPairs[i].pszOption ? pFOPairs[i].pszOption : "");
    call.result = SetOptionsChecked(pDevmode, cbSize, bResolveConflicts, pFOPairs, cPairs, pcPairsWritten, pdwResult);
    SetOptionsRecord& r = Record();
    // The log's mutex is taken while the state's lock is held. TakeSetOptionsCalls and the reset
    // callback take the log's mutex alone, so the two locks are never acquired in the opposite
    // order here.
    std::lock_guard<std::mutex> g(r.lock);
    r.calls.push_back(call);
    return call.result;
  }

  // Does the work of SetOptions. The count written is 0 or cPairs and nothing between, because the
  // pairs are handed to SetOptionsOn as one batch.
  HRESULT SetOptionsChecked(DEVMODEW* pDevmode, DWORD cbSize, BOOL bResolveConflicts,
                            const PRINT_FEATURE_OPTION* pFOPairs, DWORD cPairs, DWORD* pcPairsWritten,
                            DWORD* pdwResult) {
    if (pcPairsWritten) *pcPairsWritten = 0;
    if (!pFOPairs || cPairs == 0) return E_INVALIDARG;
    // Every name is resolved before anything is set, so one unknown feature or option in the batch
    // leaves the device mode untouched.
    std::vector<std::pair<size_t, DWORD>> pairs(cPairs);
    for (DWORD i = 0; i < cPairs; ++i) {
      HRESULT hr = s_->ResolvePair(pFOPairs[i].pszFeature, pFOPairs[i].pszOption, &pairs[i]);
      if (FAILED(hr)) return hr;
    }
    HRESULT hr = s_->SetOptionsOn(pDevmode, cbSize, bResolveConflicts != FALSE, pairs, pdwResult);
    if (SUCCEEDED(hr) && pcPairsWritten) *pcPairsWritten = cPairs;
    return hr;
  }

  // Lists the options of a feature that cannot be chosen with the present settings. When there are
  // none, the call succeeds with a null list and a count of 0; the same values stand after a
  // failure that comes later than the argument check.
  HRESULT STDMETHODCALLTYPE EnumConstrainedOptions(const DEVMODEW* pDevmode, DWORD cbSize, PCSTR pszFeatureKeyword,
                                                   PCSTR** pConstrainedOptionList, DWORD* pdwNumOptions) override {
    MaybeFault(HelperCall::EnumConstrainedOptions);
    Lock l(s_->lock);
    if (!pszFeatureKeyword || !pConstrainedOptionList || !pdwNumOptions) return E_INVALIDARG;
    *pConstrainedOptionList = nullptr;
    *pdwNumOptions = 0;
    std::vector<DWORD> slots;
    HRESULT hr = s_->SettingsFor(pDevmode, cbSize, &slots);
    if (FAILED(hr)) return hr;
    int f = s_->desc.FindFeature(pszFeatureKeyword);
    if (f < 0) return E_INVALIDARG;
    std::vector<PCSTR> list;
    const Feature& feat = s_->desc.features[f];
    for (size_t o = 0; o < feat.options.size(); ++o)
      if (s_->IsConstrained(slots, f, o)) list.push_back(feat.options[o].name.c_str());
    if (list.empty()) return S_OK;
    // The array must outlive this call, so it is kept in a set, whose elements do not move when
    // others are added. The texts are the description's own strings, so asking again with the same
    // outcome finds the same array instead of storing another.
    const auto& kept = *s_->lists.insert(list).first;
    *pConstrainedOptionList = const_cast<PCSTR*>(kept.data());
    *pdwNumOptions = DWORD(kept.size());
    return S_OK;
  }

  // Names the selected options that stand against the given one, as feature and option pairs. An
  // option without conflicts gives S_OK with a null array and a count of 0.
  HRESULT STDMETHODCALLTYPE WhyConstrained(const DEVMODEW* pDevmode, DWORD cbSize, PCSTR pszFeatureKeyword,
                                           PCSTR pszOptionKeyword, const PRINT_FEATURE_OPTION** ppFOConstraints,
                                           DWORD* pdwNumOptions) override {
    MaybeFault(HelperCall::WhyConstrained);
    Lock l(s_->lock);
    if (!pszFeatureKeyword || !pszOptionKeyword || !ppFOConstraints || !pdwNumOptions) return E_INVALIDARG;
    *ppFOConstraints = nullptr;
    *pdwNumOptions = 0;
    std::vector<DWORD> slots;
    HRESULT hr = s_->SettingsFor(pDevmode, cbSize, &slots);
    if (FAILED(hr)) return hr;
    int f = s_->desc.FindFeature(pszFeatureKeyword);
    // FindOption is skipped for an unknown feature, so a single test of o rejects both kinds of
    // unknown name.
    int o = f < 0 ? -1 : s_->desc.FindOption(f, pszOptionKeyword);
    if (o < 0) return E_INVALIDARG;
    auto reasons = s_->Reasons(slots, f, o);
    if (reasons.empty()) return S_OK;
    // The key is the list of index pairs laid flat: reasons (0, 2) and (3, 1) give {0, 2, 3, 1}.
    // It identifies the answer without comparing texts.
    std::vector<size_t> key;
    std::vector<PRINT_FEATURE_OPTION> pairs;
    for (auto [rf, ro] : reasons) {
      key.push_back(rf);
      key.push_back(ro);
      pairs.push_back({s_->desc.features[rf].name.c_str(), s_->desc.features[rf].options[ro].name.c_str()});
    }
    // emplace leaves an existing entry alone, so an array handed out earlier for the same reasons
    // stays valid and is returned again.
    const auto& kept = s_->pairLists.emplace(key, std::move(pairs)).first->second;
    *ppFOConstraints = kept.data();
    *pdwNumOptions = DWORD(kept.size());
    return S_OK;
  }

  // Hands out the array held in the state, with no copy made. The caller must neither free nor
  // change it.
  HRESULT STDMETHODCALLTYPE EnumFeatures(PCSTR** pFeatureList, DWORD* pdwNumFeatures) override {
    MaybeFault(HelperCall::EnumFeatures);
    Lock l(s_->lock);
    if (!pFeatureList || !pdwNumFeatures) return E_INVALIDARG;
    *pFeatureList = s_->featureList.data();
    *pdwNumFeatures = DWORD(s_->featureList.size());
    return S_OK;
  }

  // Looks up the array that belongs to the feature's index; optionLists runs parallel to
  // desc.features.
  HRESULT STDMETHODCALLTYPE EnumOptions(PCSTR pszFeatureKeyword, PCSTR** pOptionList, DWORD* pdwNumOptions) override {
    MaybeFault(HelperCall::EnumOptions);
    Lock l(s_->lock);
    if (!pszFeatureKeyword || !pOptionList || !pdwNumOptions) return E_INVALIDARG;
    int f = s_->desc.FindFeature(pszFeatureKeyword);
    if (f < 0) return E_INVALIDARG;
    // A numeric feature has no options to list, so an empty list is answered with a null pointer
    // and a count of 0, still as a success.
    auto& list = s_->optionLists[f];
    *pOptionList = list.empty() ? nullptr : list.data();
    *pdwNumOptions = DWORD(list.size());
    return S_OK;
  }

  // The name is matched through FontKey, so the case of a to z does not matter. The call succeeds
  // whether or not there is an entry, and the caller tells the two apart by the text.
  HRESULT STDMETHODCALLTYPE GetFontSubstitution(PCWSTR pszTrueTypeFontName, PCWSTR* ppszDevFontName) override {
    MaybeFault(HelperCall::GetFontSubstitution);
    Lock l(s_->lock);
    if (!pszTrueTypeFontName || !ppszDevFontName) return E_INVALIDARG;
    auto it = s_->fonts.find(FontKey(pszTrueTypeFontName));
    // No substitute: an empty name, so that the font is downloaded.
    *ppszDevFontName = it == s_->fonts.end() ? s_->Intern16(u"") : it->second.second;
    return S_OK;
  }

  // Adds or replaces an entry, or removes it when the device font name is null or empty. Removing
  // a font that has no entry also succeeds.
  HRESULT STDMETHODCALLTYPE SetFontSubstitution(PCWSTR pszTrueTypeFontName, PCWSTR pszDevFontName) override {
    MaybeFault(HelperCall::SetFontSubstitution);
    Lock l(s_->lock);
    if (!pszTrueTypeFontName || !*pszTrueTypeFontName) return E_INVALIDARG;
    // The key is upper-cased but the entry keeps the name as the caller wrote it. The device font
    // name is interned, so a pointer that GetFontSubstitution returned earlier still points to its
    // text after the entry is replaced or erased.
    std::u16string key = FontKey(pszTrueTypeFontName);
    if (!pszDevFontName || !*pszDevFontName)
      s_->fonts.erase(key);
    else
      s_->fonts[key] = {pszTrueTypeFontName, s_->Intern16(pszDevFontName)};
    return S_OK;
  }

  // Takes no lock, since it does not touch the shared state. *ppv is cleared before the class is
  // checked, so a refused class leaves null behind.
  HRESULT STDMETHODCALLTYPE CreateInstanceOfMSXMLObject(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext,
                                                        REFIID riid, LPVOID* ppv) override {
    MaybeFault(HelperCall::CreateInstanceOfMSXMLObject);
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The core makes only the XML classes, and those in process.
    if (rclsid != CLSID_MXNamespaceManager60) return E_NOTIMPL;
    return Stand::CreateMsxmlObject(rclsid, riid, ppv);
  }

 protected:
  // Answers for the interface named by own and for the two it derives from. One pointer serves all
  // three, and the reference added here is the caller's to release.
  HRESULT QueryCommon(REFIID riid, void** ppv, const IID& own) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPrintCoreHelper || riid == own) {
      *ppv = static_cast<Base*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

  // Starts at 1: whoever creates the object holds the first reference and must release it.
  std::atomic<ULONG> refs_{1};
  std::shared_ptr<CoreState> s_;
};

// Helper of the host-based core. Beyond the common methods it has the GDL snapshots, which it does
// not provide; they still clear the stream pointer, so a caller that releases whatever it got
// finds null.
class HelperUni final : public HelperCommon<IPrintCoreHelperUni> {
 public:
  using HelperCommon::HelperCommon;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return QueryCommon(riid, ppv, IID_IPrintCoreHelperUni);
  }
  HRESULT STDMETHODCALLTYPE CreateGDLSnapshot(DEVMODEW*, DWORD, DWORD, IStream** pp) override {
    if (pp) *pp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateDefaultGDLSnapshot(DWORD, IStream** pp) override {
    if (pp) *pp = nullptr;
    return E_NOTIMPL;
  }
};

// Helper of the PostScript core, which adds the attribute lookups. Each finds the Attr in the
// state and leaves the argument check and the reply to Answer.
class HelperPS final : public HelperCommon<IPrintCoreHelperPS> {
 public:
  using HelperCommon::HelperCommon;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return QueryCommon(riid, ppv, IID_IPrintCoreHelperPS);
  }
  HRESULT STDMETHODCALLTYPE GetGlobalAttribute(PCSTR pszAttribute, DWORD* pdwDataType, PBYTE* ppbData,
                                               DWORD* pcbSize) override {
    MaybeFault(HelperCall::GetGlobalAttribute);
    Lock l(s_->lock);
    return Answer(s_->GlobalAttr(pszAttribute), pdwDataType, ppbData, pcbSize);
  }
  HRESULT STDMETHODCALLTYPE GetFeatureAttribute(PCSTR pszFeatureKeyword, PCSTR pszAttribute, DWORD* pdwDataType,
                                                PBYTE* ppbData, DWORD* pcbSize) override {
    MaybeFault(HelperCall::GetFeatureAttribute);
    Lock l(s_->lock);
    return Answer(s_->FeatureAttr(pszFeatureKeyword, pszAttribute), pdwDataType, ppbData, pcbSize);
  }
  HRESULT STDMETHODCALLTYPE GetOptionAttribute(PCSTR pszFeatureKeyword, PCSTR pszOptionKeyword, PCSTR pszAttribute,
                                               DWORD* pdwDataType, PBYTE* ppbData, DWORD* pcbSize) override {
    MaybeFault(HelperCall::GetOptionAttribute);
    Lock l(s_->lock);
    return Answer(s_->OptionAttr(pszFeatureKeyword, pszOptionKeyword, pszAttribute), pdwDataType, ppbData, pcbSize);
  }

 private:
  // Returns a pointer straight into the description's bytes, so the caller must treat them as
  // read-only and must not free them. A lookup that found nothing arrives as null and becomes
  // E_INVALIDARG, whichever of the names was unknown.
  static HRESULT Answer(const Attr* a, DWORD* type, PBYTE* data, DWORD* size) {
    if (!type || !data || !size) return E_INVALIDARG;
    if (!a) return E_INVALIDARG;
    *type = a->type;
    *data = const_cast<PBYTE>(a->data.data());
    *size = DWORD(a->data.size());
    return S_OK;
  }
};

// The same queries for a plug-in's user interface. It differs from the helpers in three ways:
// calls must bring the state's own uiObject, settings come from the current device mode since none
// can be passed, and results are copied into the caller's buffer as multi-strings or raw bytes.
class CoreUI final : public IPrintCoreUI2 {
 public:
  explicit CoreUI(std::shared_ptr<CoreState> s) : s_(std::move(s)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPrintCoreUI2) {
      *ppv = static_cast<IPrintCoreUI2*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }

  HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID, PCSTR, PVOID, DWORD, PDWORD, PDWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DrvUpgradeRegistrySetting(HANDLE, PCSTR, PCSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DrvUpdateUISetting(PVOID, PVOID, DWORD, DWORD) override { return E_NOTIMPL; }

  // Returns the requested features with their selected options, alternating. PaperSize set to
  // LETTER alone gives "PaperSize\0LETTER\0\0", 18 bytes. This call shares its fault switch with
  // the helper's GetOption.
  HRESULT STDMETHODCALLTYPE GetOptions(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pmszFeaturesRequested, DWORD cbIn,
                                       PSTR pmszFeatureOptionBuf, DWORD cbSize, PDWORD pcbNeeded) override {
    MaybeFault(HelperCall::GetOption);
    Lock l(s_->lock);
    // The object is compared by address, so a copy of the structure is refused even when its
    // contents are equal.
    if (poemuiobj != &s_->uiObject || dwFlags != 0) return E_INVALIDARG;
    std::vector<std::string> wanted;
    // A null list asks for every feature in description order, while a list that is present but
    // holds no names yields the empty multi-string.
    if (pmszFeaturesRequested) {
      if (!ReadMultiSz(pmszFeaturesRequested, cbIn, &wanted)) return E_INVALIDARG;
    } else {
      for (const Feature& f : s_->desc.features) wanted.push_back(f.name);
    }
    std::vector<DWORD> slots;
    s_->SettingsFor(nullptr, 0, &slots);
    std::vector<std::string> out;
    for (const std::string& name : wanted) {
      int f = s_->desc.FindFeature(name);
      // Unknown names are left out of the answer, so a caller should match the pairs by name and
      // not by position in its request.
      if (f < 0) continue;
      out.push_back(name);
      out.push_back(s_->OptionText(f, slots[f]));
    }
    // The call fails only when names were asked for and none of them was known.
    if (out.empty() && !wanted.empty()) return E_INVALIDARG;
    std::string m = MultiSz(out);
    return Deliver(m.data(), m.size(), pmszFeatureOptionBuf, cbSize, pcbNeeded);
  }

  // Sets options from a multi-string of alternating feature and option names. Passing no device
  // mode on to SetOptionsOn aims the change at the current one, which the queries of this class
  // read. These calls do not enter the SetOptions log.
  HRESULT STDMETHODCALLTYPE SetOptions(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pmszFeatureOptionBuf, DWORD cbIn,
                                       PDWORD pdwResult) override {
    MaybeFault(HelperCall::SetOptions);
    Lock l(s_->lock);
    if (poemuiobj != &s_->uiObject) return E_INVALIDARG;
    // Exactly one of the two modes must be given; neither zero nor a combination is accepted.
    if (dwFlags != SETOPTIONS_FLAG_RESOLVE_CONFLICT && dwFlags != SETOPTIONS_FLAG_KEEP_CONFLICT) return E_INVALIDARG;
    std::vector<std::string> items;
    // An odd count means a feature without its option, so the list is refused before any name is
    // resolved.
    if (!ReadMultiSz(pmszFeatureOptionBuf, cbIn, &items) || items.empty() || items.size() % 2) return E_INVALIDARG;
    // Items 2i and 2i + 1 form pair i: four items make two pairs, from items 0 and 1, then 2 and
    // 3. All are resolved first, so an unknown name changes nothing.
    std::vector<std::pair<size_t, DWORD>> pairs(items.size() / 2);
    for (size_t i = 0; i < pairs.size(); ++i) {
      HRESULT hr = s_->ResolvePair(items[2 * i].c_str(), items[2 * i + 1].c_str(), &pairs[i]);
      if (FAILED(hr)) return hr;
    }
    return s_->SetOptionsOn(nullptr, 0, dwFlags == SETOPTIONS_FLAG_RESOLVE_CONFLICT, pairs, pdwResult);
  }

  // Unlike the helper's version, having no constrained option gives a multi-string of one NUL, so
  // pcbNeeded is then 1 and a buffer is still required.
  HRESULT STDMETHODCALLTYPE EnumConstrainedOptions(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pszFeatureKeyword,
                                                   PSTR pmszConstrainedOptionList, DWORD cbSize,
                                                   PDWORD pcbNeeded) override {
    MaybeFault(HelperCall::EnumConstrainedOptions);
    Lock l(s_->lock);
    if (poemuiobj != &s_->uiObject || dwFlags != 0 || !pszFeatureKeyword) return E_INVALIDARG;
    int f = s_->desc.FindFeature(pszFeatureKeyword);
    if (f < 0) return E_INVALIDARG;
    std::vector<DWORD> slots;
    s_->SettingsFor(nullptr, 0, &slots);
    std::vector<std::string> out;
    const Feature& feat = s_->desc.features[f];
    for (size_t o = 0; o < feat.options.size(); ++o)
      if (s_->IsConstrained(slots, f, o)) out.push_back(feat.options[o].name);
    std::string m = MultiSz(out);
    return Deliver(m.data(), m.size(), pmszConstrainedOptionList, cbSize, pcbNeeded);
  }

  // Flattens the reasons into alternating feature and option names, the layout that SetOptions
  // reads. An option without conflicts yields a single NUL.
  HRESULT STDMETHODCALLTYPE WhyConstrained(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pszFeatureKeyword,
                                           PCSTR pszOptionKeyword, PSTR pmszReasonList, DWORD cbSize,
                                           PDWORD pcbNeeded) override {
    MaybeFault(HelperCall::WhyConstrained);
    Lock l(s_->lock);
    if (poemuiobj != &s_->uiObject || dwFlags != 0 || !pszFeatureKeyword || !pszOptionKeyword) return E_INVALIDARG;
    int f = s_->desc.FindFeature(pszFeatureKeyword);
    int o = f < 0 ? -1 : s_->desc.FindOption(f, pszOptionKeyword);
    if (o < 0) return E_INVALIDARG;
    std::vector<DWORD> slots;
    s_->SettingsFor(nullptr, 0, &slots);
    std::vector<std::string> out;
    for (auto [rf, ro] : s_->Reasons(slots, f, o)) {
      out.push_back(s_->desc.features[rf].name);
      out.push_back(s_->desc.features[rf].options[ro].name);
    }
    std::string m = MultiSz(out);
    return Deliver(m.data(), m.size(), pmszReasonList, cbSize, pcbNeeded);
  }

  HRESULT STDMETHODCALLTYPE GetGlobalAttribute(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pszAttribute,
                                               PDWORD pdwDataType, PBYTE pbData, DWORD cbSize,
                                               PDWORD pcbNeeded) override {
    MaybeFault(HelperCall::GetGlobalAttribute);
    Lock l(s_->lock);
    return Answer(poemuiobj, dwFlags, s_->GlobalAttr(pszAttribute), pdwDataType, pbData, cbSize, pcbNeeded);
  }
  HRESULT STDMETHODCALLTYPE GetFeatureAttribute(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pszFeatureKeyword,
                                                PCSTR pszAttribute, PDWORD pdwDataType, PBYTE pbData, DWORD cbSize,
                                                PDWORD pcbNeeded) override {
    MaybeFault(HelperCall::GetFeatureAttribute);
    Lock l(s_->lock);
    return Answer(poemuiobj, dwFlags, s_->FeatureAttr(pszFeatureKeyword, pszAttribute), pdwDataType, pbData, cbSize,
                  pcbNeeded);
  }
  HRESULT STDMETHODCALLTYPE GetOptionAttribute(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pszFeatureKeyword,
                                               PCSTR pszOptionKeyword, PCSTR pszAttribute, PDWORD pdwDataType,
                                               PBYTE pbData, DWORD cbSize, PDWORD pcbNeeded) override {
    MaybeFault(HelperCall::GetOptionAttribute);
    Lock l(s_->lock);
    return Answer(poemuiobj, dwFlags, s_->OptionAttr(pszFeatureKeyword, pszOptionKeyword, pszAttribute), pdwDataType,
                  pbData, cbSize, pcbNeeded);
  }

  HRESULT STDMETHODCALLTYPE EnumFeatures(POEMUIOBJ poemuiobj, DWORD dwFlags, PSTR pmszFeatureList, DWORD cbSize,
                                         PDWORD pcbNeeded) override {
    MaybeFault(HelperCall::EnumFeatures);
    Lock l(s_->lock);
    if (poemuiobj != &s_->uiObject || dwFlags != 0) return E_INVALIDARG;
    std::vector<std::string> out;
    for (const Feature& f : s_->desc.features) out.push_back(f.name);
    std::string m = MultiSz(out);
    return Deliver(m.data(), m.size(), pmszFeatureList, cbSize, pcbNeeded);
  }

  HRESULT STDMETHODCALLTYPE EnumOptions(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pszFeatureKeyword,
                                        PSTR pmszOptionList, DWORD cbSize, PDWORD pcbNeeded) override {
    MaybeFault(HelperCall::EnumOptions);
    Lock l(s_->lock);
    if (poemuiobj != &s_->uiObject || dwFlags != 0 || !pszFeatureKeyword) return E_INVALIDARG;
    int f = s_->desc.FindFeature(pszFeatureKeyword);
    if (f < 0) return E_INVALIDARG;
    std::vector<std::string> out;
    for (const Option& o : s_->desc.features[f].options) out.push_back(o.name);
    std::string m = MultiSz(out);
    return Deliver(m.data(), m.size(), pmszOptionList, cbSize, pcbNeeded);
  }

  HRESULT STDMETHODCALLTYPE QuerySimulationSupport(HANDLE, DWORD, PBYTE, DWORD, PDWORD) override { return E_NOTIMPL; }

 private:
  // Checks the arguments for the three attribute getters, whose lookups have already run by then.
  // The type is stored before the copy, so a call that merely asks for the size learns the type as
  // well.
  HRESULT Answer(POEMUIOBJ poemuiobj, DWORD dwFlags, const Attr* a, PDWORD type, PBYTE buf, DWORD cb, PDWORD needed) {
    if (poemuiobj != &s_->uiObject || dwFlags != 0 || !type || !needed) return E_INVALIDARG;
    if (!a) return E_INVALIDARG;
    *type = a->type;
    return Deliver(a->data.data(), a->data.size(), buf, cb, needed);
  }

  std::atomic<ULONG> refs_{1};
  std::shared_ptr<CoreState> s_;
};

// Driver services for a rendering plug-in. Of these, writing to the spool is carried out; the
// remaining driver calls answer E_NOTIMPL.
class DriverUni final : public IPrintOemDriverUni {
 public:
  explicit DriverUni(std::shared_ptr<CoreState> s) : s_(std::move(s)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPrintOemDriverUni) {
      *ppv = static_cast<IPrintOemDriverUni*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }
  HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID, PCSTR, PVOID, DWORD, PDWORD, PDWORD) override {
    return E_NOTIMPL;
  }
  // Appends the plug-in's bytes to the state's spool, in the order of the calls. The written count
  // is zeroed first, so a refused call reports 0. A null buffer is accepted when the length is 0
  // and then writes nothing.
  HRESULT STDMETHODCALLTYPE DrvWriteSpoolBuf(PDEVOBJ, PVOID pBuffer, DWORD cbSize, DWORD* pdwResult) override {
    Lock l(s_->lock);
    if (pdwResult) *pdwResult = 0;
    if (!pBuffer && cbSize) return E_INVALIDARG;
    // The length is passed explicitly because print data may contain zero bytes, at which a plain
    // text append would stop.
    if (cbSize) s_->spool.append(static_cast<const char*>(pBuffer), cbSize);
    if (pdwResult) *pdwResult = cbSize;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DrvXMoveTo(PDEVOBJ, INT, DWORD, INT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DrvYMoveTo(PDEVOBJ, INT, DWORD, INT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DrvGetStandardVariable(PDEVOBJ, DWORD, PVOID, DWORD, PDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DrvGetGPDData(PDEVOBJ, DWORD, PVOID, PVOID, DWORD, PDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DrvUniTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*,
                                          POINTL*, MIX) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DrvWriteAbortBuf(PDEVOBJ, PVOID, DWORD, DWORD) override { return E_NOTIMPL; }

 private:
  std::atomic<ULONG> refs_{1};
  std::shared_ptr<CoreState> s_;
};

}  // namespace

// Chooses the helper class by the kind of core. The caller receives the object's first reference
// and must release it; the object keeps the state alive through its shared pointer until then.
IPrintCoreHelper* NewHelper(std::shared_ptr<CoreState> state) {
  if (state->kind == CoreKind::HostBased) return new HelperUni(std::move(state));
  return new HelperPS(std::move(state));
}

IPrintCoreUI2* NewCoreUI(std::shared_ptr<CoreState> state) { return new CoreUI(std::move(state)); }

// Helper, UI and driver objects made from one state work on the same data, so a change made
// through one is seen by the others.
IPrintOemDriverUni* NewDriverUni(std::shared_ptr<CoreState> state) { return new DriverUni(std::move(state)); }

}  // namespace Stand::printcore

namespace Stand {
// Hands over the logged calls in the order they were made and leaves the log empty, so each call
// is returned once. The swap happens under the log's mutex, so a call logged at the same time
// lands either in this result or in the next.
std::vector<SetOptionsCall> TakeSetOptionsCalls() {
  printcore::SetOptionsRecord& r = printcore::Record();
  std::lock_guard<std::mutex> g(r.lock);
  std::vector<SetOptionsCall> out;
  out.swap(r.calls);
  return out;
}
}  // namespace Stand
