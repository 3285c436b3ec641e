// The user's own paper forms kept in the registry ("<per-user root>\
// CustomForms": one subkey a form named by its name in hex, "FormWidth" and
// "FormLength" in micrometres) as the driver reads them back: the local
// form store loaded (records, keywords, the display text with the size in
// the user's measurement system from the description's string library),
// then each form looked up by keyword and by name. The printer carries the
// sample's description.
//
// Input: the CustomForms key's values (fuzz/user_key.h; the paths are the
// forms' subkeys). Seeds: the key as the product writes it
// (QV_FUZZ_MAKE_SEEDS=<folder> writes them at start-up) and edge ones.
#include <cstdint>
#include <string>
#include <vector>

#include "description/DxdLoader.h"
#include "fuzz_printer.h"
#include "paper/Form.h"
#include "storage/CurrentUserRegAccess.h"
#include "user_key.h"

using namespace Qvpf;

namespace {

HANDLE g_printer = nullptr;
std::u16string g_key;

void MakeSeeds() {
  if (!std::getenv("QV_FUZZ_MAKE_SEEDS")) return;
  QvFuzz::ClearUserKey(g_key);
  CFormLocal forms(g_printer, 100, u".");
  const struct {
    const char16_t* name;
    LONG width, length;
  } made[] = {{u"Receipt 80", 80000, 200000}, {u"Banner \u00e9t\u00e9", 210000, 1200000}, {u"Card", 54000, 86000}};
  for (const auto& m : made) {
    PaperFormInfo r;
    r.Name = m.name;
    r.Width = m.width;
    r.Length = m.length;
    r.Kind = kPaperLocal;
    if (!forms.AddForm(r)) std::abort();
  }
  std::string bytes;
  QvFuzz::DumpUserKey(g_key, u"", bytes);
  QvFuzz::WriteSeed("three-forms", bytes);
  std::exit(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The machine folder in memory: the registry (printer data and the
  // per-user key are rows of its database) and the files an input makes
  // the driver write cost no disk.
  QvFuzz::UseMachineFolder(/*inMemory=*/true);
  g_printer = QvFuzz::SamplePrinter();
  if (!CDXDSingleton::GetInstance()->GetDescription(g_printer)) std::abort();
  g_key = CFormLocal(g_printer, 1, u".").GetKeyPath();
  if (!CCurrentUserRegAccess(g_key).SetDword(u"Made", 1)) std::abort();
  MakeSeeds();
  QvFuzz::ClearUserKey(g_key);
  QvFuzz::InputDigest::SetUp(g_key);
  // No input touches the description's files, so checking them against the
  // description before each input (a third of an input's time) found the
  // same every time: the process keeps one scope open, and the check made
  // here holds for every input.
  static Qvpf::CDescriptionCheckScope checkedOnce;
  if (!CDXDSingleton::GetInstance()->GetDescription(g_printer)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return -1;
  // What the forms read as (QV_FUZZ_INPUT_DIGEST).
  QvFuzz::InputDigest digest;
  auto add = [&digest](const PaperFormInfo& r) {
    for (LONG n : {r.PaperNumber, r.Width, r.Length, r.ImageableArea.left, r.ImageableArea.top,
                   r.ImageableArea.right, r.ImageableArea.bottom, r.Kind, r.Flags})
      digest.AddNumber(uint64_t(int64_t(n)));
    digest.AddText(r.Keyword);
    digest.AddText(r.Name);
    digest.AddText(r.DisplayText);
  };
  {
    QvFuzz::InputScope scope;
    QvFuzz::PutUserKeyInput(g_key, data, size);
    // A limit below the count read stops the list there: both ways.
    for (LONG limit : {100, 2}) {
      CFormLocal forms(g_printer, limit, limit == 2 ? u"," : u".");
      forms.Load();
      for (const PaperFormInfo& r : forms.GetRecords(false)) {
        add(r);
        PaperFormInfo found;
        digest.AddNumber(forms.FindByKeyword(r.Keyword, found));
        add(found);
        digest.AddNumber(forms.FindByName(r.Name, found));
        add(found);
        LONG flags = 0;
        digest.AddNumber(forms.FindFormName(r.Name, kPaperLocal, flags));
        digest.AddNumber(uint64_t(int64_t(flags)));
      }
    }
  }
  digest.Finish(g_key);
  return 0;
}
