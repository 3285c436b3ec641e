// The catalogue of the controls made for particular tabs, dialogs and
// pages: one table of every control name with the step that serves it, the
// class it makes and how that class is made. The steps run in their fixed
// order; a name is compared whole, byte for byte, and the first row that
// makes a control wins.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "CtrCreator.h"

namespace Qvpf {

struct CatalogueRequest {
  CCtrCreator& creator;
  const std::string& name;
  HWND dialog;
  const std::string& dialogName;
  void* dialogInfo;
};

struct CatalogueEntry;
// Null when the row's condition does not hold (the chain goes on).
using CatalogueMaker = CCtrlBase* (*)(const CatalogueEntry& row, const CatalogueRequest& request);

struct CatalogueEntry {
  std::string_view name;
  int step;
  std::string_view className;
  // Null for a row whose class is not built yet: it makes nothing, so the
  // generic control of the element's type follows.
  CatalogueMaker make;
  // The construction values the row hands over; empty, or -1, where the
  // class decides itself.
  std::string_view scope;
  std::string_view summary;
  int places = -1;
  int divisor = -1;
  int converts = -1;
  int autoFlag = -1;
  int direction = -1;
  std::string_view orientation;
};

// Every row, in the order of the steps.
std::span<const CatalogueEntry> ControlCatalogue();

enum class CatalogueAnswer {
  kNone,     // no row made a control: the generic creator follows
  kMade,     // `made` holds the new control, owned by the caller
  kRefused,  // a row knew the name but its control could not be allocated
};

CatalogueAnswer FindCatalogueControl(const CatalogueRequest& request, CCtrlBase*& made);

}  // namespace Qvpf
