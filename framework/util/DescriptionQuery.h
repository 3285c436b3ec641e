// The few description lookups the utilities need, so that they do not
// depend on the description access itself; the description access
// implements it, tests use a fake.
#pragma once

#include <string>

namespace Qvpf {

class IDescriptionQuery {
 public:
  virtual ~IDescriptionQuery() = default;
  // The value of a top-level keyword such as "*DefaultStringDLL:".
  virtual bool GetTopLevelValue(const std::string& keyword, std::string& value) const = 0;
  // The value of `keyword` (such as "*Name:") inside the "*Option:" named
  // `option` of the "*Feature:" named `feature`.
  virtual bool GetOptionAttribute(const std::string& feature, const std::string& option, const std::string& keyword,
                                  std::string& value) const = 0;
};

}  // namespace Qvpf
