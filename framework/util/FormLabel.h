// The localised size label under which the forms database shows a form,
// from the templates of the description's string library: 50126 (metric)
// and 50127 (inches) take the form name, width and height; 50128 writes a
// number with one decimal.
#pragma once

#include <string>
#include <string_view>

#include "util/ResourceHandler.h"
#include "windows.h"

namespace Qvpf {

// `tenths` as "210" when it has no tenths, else through template 50128 with
// its first "." replaced by `decimalSeparator`; empty without a template.
std::u16string FormatTenths(IResourceHandler& handler, std::u16string_view libraries,
                            std::u16string_view decimalSeparator, DWORD tenths);

// Width and height in micrometres, shown in the user's measurement system:
// whole millimetres, or inches to one decimal. Empty without a template.
std::u16string LoadMessageText(IResourceHandler& handler, std::u16string_view libraries, std::u16string_view formName,
                               std::u16string_view decimalSeparator, DWORD width, DWORD height);
// The labels of many forms (a load of the forms database): the templates
// and the measurement system are read once, when a label first needs them,
// instead of once per form. Each label is the one LoadMessageText makes.
class FormSizeLabeler {
 public:
  FormSizeLabeler(IResourceHandler& handler, std::u16string_view libraries, std::u16string_view decimalSeparator);
  std::u16string Make(std::u16string_view formName, DWORD width, DWORD height);

 private:
  std::u16string Tenths(DWORD tenths);

  IResourceHandler& handler_;
  std::u16string libraries_, decimal_;
  bool read_ = false, metric_ = false, tenthsRead_ = false;
  std::u16string label_, tenths_;  // empty: no template
};

// The same with the description's default string library, found in the
// driver folder `folder`.
std::u16string LoadMessageText(const IDescriptionQuery& description, std::u16string_view folder,
                               std::u16string_view formName, std::u16string_view decimalSeparator, DWORD width,
                               DWORD height);

}  // namespace Qvpf
