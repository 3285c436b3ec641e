// MulDiv and the debug-output capture.
#include <climits>
#include <mutex>
#include <string>

#include "stand/machine.h"
#include "text_internal.h"
#include "win/text.h"

namespace {

std::mutex g_debugLock;
std::u16string g_debugOutput;

struct MiscResetRegistration {
  MiscResetRegistration() {
    Stand::RegisterReset("text.debugoutput", [] {
      std::lock_guard<std::mutex> lock(g_debugLock);
      g_debugOutput.clear();
    });
  }
} g_miscResetRegistration;

void Capture(std::u16string_view text) {
  std::lock_guard<std::mutex> lock(g_debugLock);
  g_debugOutput += text;
}

}  // namespace

extern "C" {

// Rounds to nearest, with halves going away from zero: -7 * 1 / 4 has quotient -1 and remainder
// -3, and as 2 * 3 >= 4 the result steps to -2. A zero divisor or a result outside int gives -1,
// which is also a possible ordinary result.
int MulDiv(int nNumber, int nNumerator, int nDenominator) {
  if (nDenominator == 0) return -1;
  int64_t p = static_cast<int64_t>(nNumber) * nNumerator;
  int64_t q = p / nDenominator;
  int64_t r = p % nDenominator;
  int64_t absR = r < 0 ? -r : r;
  // Widened before the negation, because -INT_MIN does not fit in an int.
  int64_t absD = nDenominator < 0 ? -static_cast<int64_t>(nDenominator) : nDenominator;
  if (2 * absR >= absD) q += (p < 0) != (nDenominator < 0) ? -1 : 1;
  if (q > INT_MAX || q < INT_MIN) return -1;
  return static_cast<int>(q);
}

void OutputDebugStringA(LPCSTR lpOutputString) {
  if (lpOutputString) Capture(qvtext::AcpToWide(lpOutputString));
}

void OutputDebugStringW(LPCWSTR lpOutputString) {
  if (lpOutputString) Capture(std::u16string_view(lpOutputString, Stand::WLen(lpOutputString)));
}

}  // extern "C"

namespace Stand {

std::u16string TakeDebugOutput() {
  std::lock_guard<std::mutex> lock(g_debugLock);
  std::u16string out;
  // Swapping under the lock takes the text and empties the buffer in one step, so no capture is
  // lost or returned twice.
  out.swap(g_debugOutput);
  return out;
}

}  // namespace Stand
