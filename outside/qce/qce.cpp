// Stand-in of the outside colour library. Its conversion is a brightness
// and contrast change made by LittleCMS, chosen by the mode byte; every call
// is logged so tests can see the protocol the render plug-in follows. One
// engine per process, as the plug-in loads it once per job.
#include <lcms2.h>

#include <map>
#include <mutex>
#include <string>

#include "qce/qce.h"
#include "windows.h"

// Plays a colour conversion session on one shared engine: Load checks that the engine file exists,
// Begin builds a transform from the mode, Create counts images, End says whether there is anything
// to convert, and Convert runs the transform. Delete and Free drop the transform, so another
// conversion needs a new Begin. The entry points take the engine's lock for their whole body,
// while the helpers expect it to be held already. Failures set through the control entry are
// looked up by entry name after the call is logged.
#define QCE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Engine {
  std::mutex lock;
  std::string log;
  std::map<std::string, int> controls;
  cmsHTRANSFORM transform = nullptr;
  int images = 0;
};

Engine& The() {
  static Engine e;
  return e;
}

// Keeps the log plain ASCII: other characters become "?", and a null text gives an empty string.
std::string Narrow(const WCHAR* text) {
  std::string s;
  for (; text && *text; ++text) s += *text < 0x80 ? char(*text) : '?';
  return s;
}

void Log(const std::string& line) { The().log += line + "\n"; }

// A failure switched on for the entry point, or 0.
int Failure(const char* entry) {
  auto it = The().controls.find(std::string("fail:") + entry);
  return it == The().controls.end() ? 0 : it->second;
}

// Safe to repeat: the pointer is set to null after the delete, so Delete followed by Free does not
// release the transform twice.
void DropTransform() {
  if (The().transform) cmsDeleteTransform(The().transform);
  The().transform = nullptr;
}

}  // namespace

QCE_EXPORT WORD QCE_LoadQCE32(const WCHAR* enginePath) {
  std::lock_guard<std::mutex> g(The().lock);
  Log("Load " + Narrow(enginePath));
  // Any non-zero failure value gives handle 0 here, because 0 is this entry's only way to report
  // an error.
  if (Failure("QCE_LoadQCE32") || !enginePath || GetFileAttributesW(enginePath) == INVALID_FILE_ATTRIBUTES) return 0;
  return 1;
}

QCE_EXPORT void QCE_FreeQCE32(WORD handle) {
  std::lock_guard<std::mutex> g(The().lock);
  Log("Free " + std::to_string(handle));
  DropTransform();
}

QCE_EXPORT WORD QCE_CreateParam_Begin32(WORD handle, BYTE mode) {
  std::lock_guard<std::mutex> g(The().lock);
  Log("Begin " + std::to_string(handle) + " " + std::to_string(mode));
  // A scripted failure returns before the old transform is dropped, so an earlier session's
  // transform and image count stay as they were.
  if (int f = Failure("QCE_CreateParam_Begin32")) return WORD(f);
  if (handle != 1) return 2;
  DropTransform();
  The().images = 0;
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  // Mode 0 gives brightness 0 and contrast 1.0, so colours stay as they are; mode 2 gives 8 and
  // 1.2. Hue and saturation are not shifted, and equal source and target temperatures leave the
  // white point alone.
  cmsHPROFILE change = cmsCreateBCHSWabstractProfile(17, 4.0 * mode, 1.0 + 0.1 * mode, 0, 0, 6504, 6504);
  // The change works in a device-independent space, so sRGB stands on both sides of it to take
  // pixels in and out.
  cmsHPROFILE chain[3] = {srgb, change, srgb};
  if (srgb && change)
    The().transform = cmsCreateMultiprofileTransform(chain, 3, TYPE_BGR_8, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  // The transform no longer needs the profiles once it is made, so they are closed whether or not
  // that worked.
  if (change) cmsCloseProfile(change);
  if (srgb) cmsCloseProfile(srgb);
  return The().transform ? 0 : 3;
}

QCE_EXPORT WORD QCE_CreateParam32(WORD handle, const BYTE* pixels, WORD width, WORD height) {
  std::lock_guard<std::mutex> g(The().lock);
  Log("Create " + std::to_string(handle) + " " + std::to_string(width) + "x" + std::to_string(height));
  if (int f = Failure("QCE_CreateParam32")) return WORD(f);
  if (!The().transform || !pixels) return 2;
  ++The().images;
  return 0;
}

QCE_EXPORT WORD QCE_CreateParam_End32(WORD handle) {
  std::lock_guard<std::mutex> g(The().lock);
  auto it = The().controls.find("end");
  // A scripted answer of 0 or more wins, and -1 falls through to the image count: 0 after at least
  // one accepted Create, else 1.
  WORD answer = it != The().controls.end() && it->second >= 0 ? WORD(it->second) : The().images ? 0 : 1;
  Log("End " + std::to_string(handle) + " -> " + std::to_string(answer));
  return answer;
}

QCE_EXPORT void QCE_DeleteParam32(WORD handle) {
  std::lock_guard<std::mutex> g(The().lock);
  Log("Delete " + std::to_string(handle));
  DropTransform();
  The().images = 0;
}

QCE_EXPORT WORD QCE_ColorConvert32(WORD handle, const BYTE* in, BYTE* out, WORD width, WORD height) {
  std::lock_guard<std::mutex> g(The().lock);
  Log("Convert " + std::to_string(handle) + " " + std::to_string(width) + "x" + std::to_string(height));
  if (int f = Failure("QCE_ColorConvert32")) return WORD(f);
  if (!The().transform || !in || !out) return 2;
  // Row by row, with rows packed at width * 3 bytes and no padding. The size_t cast keeps the
  // offset from overflowing int on large images.
  for (WORD y = 0; y < height; ++y)
    cmsDoTransform(The().transform, in + size_t(y) * width * 3, out + size_t(y) * width * 3, width);
  return 0;
}

QCE_EXPORT void QCE_StandControl(const char* key, int value) {
  std::lock_guard<std::mutex> g(The().lock);
  if (!key) return;
  if (std::string(key) == "reset") {
    The().controls.clear();
    The().log.clear();
    return;
  }
  // For "end" a 0 is a real answer and must be stored; for the other keys it removes the entry.
  if (value == 0 && std::string(key) != "end")
    The().controls.erase(key);
  else
    The().controls[key] = value;
}

QCE_EXPORT const char* QCE_StandLog(void) {
  std::lock_guard<std::mutex> g(The().lock);
  // The returned pointer refers to this copy, so later calls can extend the log without disturbing
  // it; the next call of this function replaces the text.
  static std::string copy;
  copy = The().log;
  return copy.c_str();
}
