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
// The same with the description's default string library, found in the
// driver folder `folder`.
std::u16string LoadMessageText(const IDescriptionQuery& description, std::u16string_view folder,
                               std::u16string_view formName, std::u16string_view decimalSeparator, DWORD width,
                               DWORD height);

}  // namespace Qvpf
