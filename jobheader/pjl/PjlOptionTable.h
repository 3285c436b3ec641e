// Fixed option names to fixed device values, as the header items map them.
#pragma once

#include <cstddef>
#include <string>

namespace Qvpf {

struct PjlOptionRow {
  const char* option;
  const char* value;
};

// The value of the first row whose option equals `option` exactly; null for none.
template <size_t N>
const char* LookupOption(const PjlOptionRow (&rows)[N], const std::string& option) {
  for (const PjlOptionRow& r : rows)
    if (option == r.option) return r.value;
  return nullptr;
}

}  // namespace Qvpf
