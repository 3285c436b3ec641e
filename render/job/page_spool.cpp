#include "page_spool.h"

#include "DeviceState.h"

namespace Rk {

int OpenSpoolSet(RenderPdev*, WORD, WORD) { return -1; }
int BeginSpooledPage(RenderPdev*, WORD, DWORD, DWORD) { return -1; }
int EndSpooledPage(RenderPdev*, WORD) { return -1; }
int EndSpooledPageIfOpen(RenderPdev*) { return -1; }
int StoreSpoolPageInfo(RenderPdev*, const Qvpf::PaperGeometry*, LONG, WORD) { return -1; }
int LoadSpoolPageInfo(RenderPdev*, Qvpf::PaperGeometry*, LONG*, WORD) { return -1; }
int GetSpoolPageEntry(RenderPdev*, WORD, DWORD*, PageColorInfo*) { return -1; }
int DiscardSpool(RenderPdev*) { return -1; }
int SpoolPageTransform(RenderPdev*, const Qvpf::Matrix2x3&) { return -1; }
int ReplaySpooledPage(RenderPdev*, WORD, DWORD, const Qvpf::Matrix2x3*, WORD, DWORD, LONG) { return -1; }
int FlushSpooledPage(RenderPdev*) { return -1; }
int CopySpooledPage(RenderPdev*, WORD, DWORD, DWORD, const Qvpf::Matrix2x3*, LONG) { return -1; }
int ChoosePageColorKind(RenderPdev*, WORD, WORD, DWORD, DWORD*) { return -1; }
int WritePageStartRecord(RenderPdev*, const SpoolPageStartBody&) { return -1; }
int WriteSpoolRecord(RenderPdev*, WORD) { return -1; }
int BeginPosterPage(RenderPdev*) { return -1; }
int BeginBookletPage(RenderPdev*) { return -1; }
int BeginColorPendingPage(RenderPdev*) { return -1; }
int BeginSpoolAllPage(RenderPdev*) { return -1; }
int EndSpooledSide(RenderPdev*) { return -1; }

}  // namespace Rk
