// The record of the templates dialogs and pages were made from.
#include <mutex>
#include <utility>
#include <vector>

#include "stand/machine.h"
#include "stand/ui_templates.h"
#include "internal.h"

namespace {

// Keeps the integer ids of the templates noted as shown, in call order with repeats, under one
// mutex. Taking the list empties it, and so does the reset hook registered during static
// initialisation.
struct ShownRecord {
  std::mutex lock;
  std::vector<int> ids;
};
ShownRecord& Shown() {
  static ShownRecord s;
  return s;
}
const bool g_registered = [] {
  Stand::RegisterReset("ui.templates", [] {
    std::lock_guard<std::mutex> g(Shown().lock);
    Shown().ids.clear();
  });
  return true;
}();

}  // namespace

namespace qvui {

void NoteTemplateShown(LPCWSTR name) {
  // A template named by a string has no integer id, so it leaves no entry.
  if (!IS_INTRESOURCE(name)) return;
  std::lock_guard<std::mutex> g(Shown().lock);
  Shown().ids.push_back(static_cast<int>(reinterpret_cast<uintptr_t>(name)));
}

}  // namespace qvui

namespace Stand::Ui {

std::vector<int> TakeTemplatesShown() {
  std::lock_guard<std::mutex> g(Shown().lock);
  return std::exchange(Shown().ids, {});
}

}  // namespace Stand::Ui
