/*
 * Wraps an already scrambled secret with Windows data protection and stores it as a prefix plus
 * Base64 text, and turns such text back. The feature name goes in as entropy on both sides, so
 * RevealSecret needs the same name bytes that ProtectSecret had. Both set their output argument
 * only on success, so after a false the caller's string is as it was.
 */
#include "storage/ProtectedSecret.h"

#include <cstring>
#include <vector>

#include "storage/Scrambler.h"
#include "windows.h"

namespace Qvpf {

namespace {

constexpr size_t kPrefixLength = sizeof kProtectedSecretPrefix - 1;

DATA_BLOB EntropyOf(const std::string& name) {
  return DATA_BLOB{DWORD(name.size()), reinterpret_cast<BYTE*>(const_cast<char*>(name.data()))};
}

void Wipe(BYTE* p, size_t n) {
  // Stores through a volatile pointer may not be optimized away, even though the memory is freed
  // right after.
  volatile BYTE* v = p;
  while (n--) *v++ = 0;
}

}  // namespace

bool IsProtectedSecret(const std::string& stored) {
  return stored.compare(0, kPrefixLength, kProtectedSecretPrefix) == 0;
}

bool ProtectSecret(const std::string& name, const std::string& scrambled, std::string& stored) {
  DATA_BLOB in{DWORD(scrambled.size()), reinterpret_cast<BYTE*>(const_cast<char*>(scrambled.data()))};
  DATA_BLOB entropy = EntropyOf(name), out{};
  if (!CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
  // Room for 4 characters per started group of 3 bytes, as Base64Encode demands: a blob of 100
  // bytes gets 4 * 34 = 136.
  std::vector<char> text(4 * ((size_t(out.cbData) + 2) / 3));
  int length = 0;
  const bool ok = out.cbData <= 0x3FFFFFFF &&
                  Base64Encode(out.pbData, int(out.cbData), text.data(), &length, int(text.size())) == 0;
  LocalFree(out.pbData);
  if (!ok) return false;
  stored.assign(kProtectedSecretPrefix);
  stored.append(text.data(), size_t(length));
  return true;
}

bool RevealSecret(const std::string& name, const std::string& stored, std::string& scrambled) {
  if (!IsProtectedSecret(stored)) {
    scrambled = stored;
    return true;
  }
  const size_t length = stored.size() - kPrefixLength;
  // A bare prefix with nothing behind it is a failure, not an empty secret.
  if (length < 1 || length > 0x3FFFFFFF) return false;
  std::vector<BYTE> blob(3 * ((length + 3) / 4));
  int blobLength = 0;
  if (Base64Decode(stored.data() + kPrefixLength, int(length), blob.data(), &blobLength, int(blob.size())) != 0)
    return false;
  DATA_BLOB in{DWORD(blobLength), blob.data()}, entropy = EntropyOf(name), out{};
  if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
  scrambled.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  Wipe(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return true;
}

}  // namespace Qvpf
