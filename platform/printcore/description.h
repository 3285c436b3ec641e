// The core description as both readers leave it: features with options,
// typed attributes, constraints and the font substitution table.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "win/printoem.h"

namespace Stand::printcore {

// An attribute value as the helpers hand it out: its kADT_ type and its bytes
// (texts with their terminating NUL).
struct Attr {
  DWORD type = kADT_UNKNOWN;
  std::vector<BYTE> data;
};

Attr AsciiAttr(std::string_view text);
Attr UnicodeAttr(std::u16string_view text);

struct Option {
  std::string name;
  std::u16string display;
  std::map<std::string, Attr> attrs;
};

struct Feature {
  std::string name;
  std::u16string display;
  std::vector<Option> options;
  size_t defaultOption = 0;
  std::map<std::string, Attr> attrs;
  // A feature whose option is any decimal number (the PostScript core's
  // "%PSMemory"); options is empty and the value lives in the slot itself.
  bool numeric = false;
  DWORD numericDefault = 0;
  // The public DEVMODEW field that follows this feature ("dmPaperSize", ...),
  // with each option's "PublicValue" attribute as the field's value.
  std::string publicField;
};

// The two options may not be selected together.
struct Constraint {
  size_t feature1, option1, feature2, option2;
};

struct Description {
  std::vector<Feature> features;
  std::map<std::string, Attr> globals;
  std::vector<Constraint> constraints;
  std::vector<std::pair<std::u16string, std::u16string>> fontSubstitutions;
  // The printer's own fonts, as its information context lists them.
  std::vector<std::u16string> deviceFonts;

  int FindFeature(std::string_view name) const;
  int FindOption(size_t feature, std::string_view name) const;
};

// Both return false with a message "line N: ..." on malformed input.
bool ReadGpd(std::string_view text, Description* out, std::string* error);
bool ReadPpd(std::string_view text, Description* out, std::string* error);

// Shared by the readers once every feature is known: resolves "Feature.Option"
// pairs collected while reading, and checks defaults.
struct PendingConstraint {
  int line;
  std::string feature1, option1, feature2, option2;
};
bool FinishDescription(Description* d, const std::vector<PendingConstraint>& pending, std::string* error);

}  // namespace Stand::printcore
