// Shared by the drawing tests: an output state behind a tagged device
// record that a target surface leads to, with an empty colour context, a
// pending-image queue, an image work file and the few device properties the
// drawing reads; and readable forms of what was written.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "brushes.h"
#include "color_setup.h"
#include "image_blocks.h"
#include "interpreter.h"
#include "pending_images.h"
#include "stand/engine.h"
#include "test_support.h"
#include "xl_operators.h"

namespace Qvpf::Testing {

class DrawFixture : public PdlTest {
 protected:
  void SetUp() override {
    PdlTest::SetUp();
    ResetXlStateCache(state);
    state.clip.kind = kClipNone;
    device.pdl = &state;
    target.dhpdev = reinterpret_cast<DHPDEV>(&device);
    std::memset(&context, 0, sizeof context);
    state.colorContext = &context;
    state.pendingImages = &queue;
    ASSERT_EQ(Rk::InitTempFile(&workFile.temp, false, nullptr), 0);
    state.imageWorkFile = &workFile;
    state.job.settingsBlock = settingsBlock;
    for (uint16_t id : {270, 455, 291}) core.properties[id] = 0;
    core.properties[20] = 600;
    core.properties[348] = 600;
    Stand::Engine::SetRealizeBrushHook(RenderRealizeBrush);
  }
  void TearDown() override {
    while (queue.head) FreePendingImage(&queue, queue.head, 1);
    Rk::DeleteTempFile(&workFile.temp);
    PdlTest::TearDown();
  }

  XlStream Read() {
    XlStream st = ReadXlFragment(Bytes());
    EXPECT_TRUE(st.ok) << st.error;
    return st;
  }
  // Frames what was written as a page, checks it strictly and renders it.
  RenderedPage Render(int dpi) {
    std::vector<uint8_t> job = FrameA4Page(Bytes());
    XlStream st = ReadXlStream(job);
    EXPECT_TRUE(st.ok) << st.error;
    RenderedPage page = RenderFirstPage(job, dpi);
    EXPECT_TRUE(page.ok) << page.error;
    EXPECT_EQ(page.diagnostics, "") << "the interpreter reported an error";
    return page;
  }
  static std::vector<std::string> Only(const std::vector<std::string>& ops, const char* prefix) {
    std::vector<std::string> r;
    for (const auto& o : ops)
      if (o.rfind(prefix, 0) == 0) r.push_back(o);
    return r;
  }
  static const XlOperator* FindOp(const XlStream& st, uint8_t code, int nth = 0) {
    for (const auto& op : st.operators)
      if (op.code == code && nth-- == 0) return &op;
    return nullptr;
  }
  static int CountOp(const XlStream& st, uint8_t code) {
    int n = 0;
    for (const auto& op : st.operators) n += op.code == code;
    return n;
  }

  TaggedDrawDevice device;
  SURFOBJ target = {};
  ColorConversionContext context;
  PendingImageList queue;
  ImageWorkFile workFile;
  uint8_t settingsBlock[16] = {};
};

}  // namespace Qvpf::Testing
