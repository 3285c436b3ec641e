// Secrets at rest. The scrambled form of a password is what the device
// expects and what travels in the device mode, but anyone can reverse it; a
// value written to the registry, printer data or an INI file is wrapped once
// more with the machine's data protection. Wrapped values carry a prefix that
// no scrambled (Base64) text can start with, so values written by earlier
// drivers, scrambled only, still read and are wrapped on their next save.
#pragma once

#include <string>

namespace Qvpf {

// Marks a wrapped value.
inline constexpr char kProtectedSecretPrefix[] = "QvP1:";

bool IsProtectedSecret(const std::string& stored);

// Wraps `scrambled` for the feature `name` (a value moved to another
// feature does not open). False when the machine cannot protect: the caller
// writes nothing rather than a weaker form.
bool ProtectSecret(const std::string& name, const std::string& scrambled, std::string& stored);

// The scrambled text of a stored value: unwrapped when marked, as it stands
// when not (an earlier driver's value). False for a marked value that does not
// open (changed, another machine's, another feature's).
bool RevealSecret(const std::string& name, const std::string& stored, std::string& scrambled);

}  // namespace Qvpf
