// The image part of the page benchmark: photographic and flat 24-bit images
// and a gray one, sent in image compression modes 1 (none), 7 (lossless)
// and 4 (JPEG), each timed against copying the same rows, zlib's compress2
// at level 6 of the same rows and libjpeg at quality 83 of the same pixels,
// with the stream size against the raw raster and the baselines' output,
// and memory (queue, work file, heap) after a tenth of the pages and after
// all of them. Times are the thread's processor time, which a busy machine
// disturbs less than the wall clock.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "blits.h"
#include "color_adjust.h"
#include "color_setup.h"
#include "core_double.h"
#include "image_blocks.h"
#include "images.h"
#include "xl_operators.h"

extern "C" {
#include <jpeglib.h>
}

using namespace Qvpf;

// Of pdl_bench.cpp.
long ResidentKiB();

namespace {

constexpr int kW = 800, kH = 600;

// The calling thread's processor time as a clock.
struct ThreadClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<ThreadClock>;
  [[maybe_unused]] static constexpr bool is_steady = true;
  static time_point now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return time_point(duration(rep(t.tv_sec) * 1000000000 + t.tv_nsec));
  }
};

struct Picture {
  const char* name;
  ULONG format;
  int bytesPerPixel;
  std::vector<uint8_t> bits;
};

Picture Photo() {
  Picture p{"photographic 24-bit", BMF_24BPP, 3, std::vector<uint8_t>(size_t(kW) * kH * 3)};
  std::mt19937 rng(7);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* q = &p.bits[(size_t(y) * kW + x) * 3];
      q[0] = uint8_t(x * 255 / kW + rng() % 16);
      q[1] = uint8_t(y * 255 / kH + rng() % 16);
      q[2] = uint8_t((x + y) * 127 / kW + rng() % 16);
    }
  return p;
}

Picture Flat() {
  Picture p{"flat 24-bit", BMF_24BPP, 3, std::vector<uint8_t>(size_t(kW) * kH * 3)};
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* q = &p.bits[(size_t(y) * kW + x) * 3];
      const int c = (x / 100 + y / 100) % 4;
      q[0] = uint8_t(c * 60), q[1] = uint8_t(255 - c * 60), q[2] = uint8_t(c & 1 ? 255 : 0);
    }
  return p;
}

Picture Gray() {
  Picture p{"gray 8-bit", BMF_8BPP, 1, std::vector<uint8_t>(size_t(kW) * kH)};
  std::mt19937 rng(9);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) p.bits[size_t(y) * kW + x] = uint8_t((x ^ y) / 4 + rng() % 8);
  return p;
}

// One page's image output over a stand-in core at 600 dpi: the state, the
// sink and the page spool a picture is drawn through, freed at the end.
struct ImageRenderer {
  Testing::CoreDouble core;
  MemorySink sink;
  PdlState s;
  ColorConversionContext context;
  uint8_t settings[16] = {};
  ImageWorkFile* work = nullptr;
  PendingImageList* queue = nullptr;
  std::vector<ULONG> grays = std::vector<ULONG>(256);
  XLATEOBJ grayXlate = {};

  bool Open() {
    for (uint16_t id : {270, 455, 291}) core.properties[id] = 0;
    core.properties[20] = 600;
    s.sink = &sink;
    s.core = &core;
    std::memset(&context, 0, sizeof context);
    s.colorContext = &context;
    s.job.settingsBlock = settings;
    for (ULONG i = 0; i < 256; ++i) grays[i] = i * 0x010101;
    grayXlate.flXlate = XO_TABLE;
    grayXlate.cEntries = 256;
    grayXlate.pulXlate = grays.data();
    if (CreatePageSpool(&work, &s, &queue, 0, nullptr) != 0) return false;
    s.imageWorkFile = work;
    s.pendingImages = queue;
    return true;
  }
  ~ImageRenderer() {
    if (work || queue) FreePageSpool(&work, &queue);
    ReleaseClipState(s);
  }

  // The picture drawn whole at the page's top left and flushed to the sink.
  // Gray pictures go through a gray palette, converted to gray.
  bool Render(const Picture& p) {
    SURFOBJ so = {};
    so.sizlBitmap = {kW, kH};
    so.iBitmapFormat = p.format;
    so.lDelta = kW * p.bytesPerPixel;
    so.pvScan0 = so.pvBits = const_cast<uint8_t*>(p.bits.data());
    context.imageFlags = p.format == BMF_8BPP ? kImageGrey : 0;
    ResetXlStateCache(s);
    s.clip.kind = kClipResetPending;
    RECTL dest{0, 0, kW, kH};
    return RenderImageBlt(s, nullptr, &so, kW, kH, POINTL{0, 0}, dest, p.format == BMF_8BPP ? &grayXlate : nullptr,
                          nullptr, nullptr, 2, 0xCC) &&
           FlushPendingImages(s, false) == 0 && sink.Flush() == 0;
  }
};

size_t LibJpegSize(const Picture& p) {
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = kW;
  c.image_height = kH;
  c.input_components = p.bytesPerPixel;
  c.in_color_space = p.bytesPerPixel == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  c.optimize_coding = TRUE;
  jpeg_set_quality(&c, 83, TRUE);
  jpeg_start_compress(&c, TRUE);
  for (int y = 0; y < kH; ++y) {
    JSAMPROW row = const_cast<JSAMPLE*>(&p.bits[size_t(y) * kW * p.bytesPerPixel]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  free(out);
  return size;
}

}  // namespace

// The JPEG mode beside libjpeg-turbo's own tools (scripts/bench.sh): writes
// each picture's pixels as a PPM (or PGM) file in `dir` for tjbench and
// cjpeg, then encodes it `rounds` times in the JPEG mode and prints the
// wall time an image and the size of the JPEG data in the stream, which it
// writes beside the picture (photo.ppm.qv.jpg) for a comparison. The
// mode's settings: libjpeg's defaults (4:2:0 for colour, accurate integer
// DCT), quality 83 with baseline tables, optimised Huffman coding.
int RunJpegImages(const char* dir, int rounds) {
  ImageRenderer r;
  if (!r.Open()) return 1;
  r.work->mode = kImageModeJpeg;
  MemorySink& sink = r.sink;
  const Picture pictures[] = {Photo(), Flat(), Gray()};
  const char* files[] = {"photo.ppm", "flat.ppm", "gray.pgm"};
  int rc = 0;
  for (int k = 0; k < 3 && rc == 0; ++k) {
    const Picture& p = pictures[k];
    const std::string path = std::string(dir) + "/" + files[k];
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fprintf(f, "P%d\n%d %d\n255\n", p.bytesPerPixel == 3 ? 6 : 5, kW, kH);
      // The surface holds blue, green, red; the file red, green, blue.
      std::vector<uint8_t> row(size_t(kW) * p.bytesPerPixel);
      for (int y = 0; y < kH; ++y) {
        const uint8_t* src = &p.bits[size_t(y) * row.size()];
        for (int x = 0; x < kW; ++x)
          for (int c = 0; c < p.bytesPerPixel; ++c)
            row[size_t(x) * p.bytesPerPixel + c] = src[size_t(x) * p.bytesPerPixel + (p.bytesPerPixel - 1 - c)];
        std::fwrite(row.data(), 1, row.size(), f);
      }
      if (std::fclose(f) != 0) rc = 1;
    } else {
      rc = 1;
    }
    if (rc != 0) {
      std::fprintf(stderr, "pdl_bench: cannot write %s\n", path.c_str());
      break;
    }
    double seconds = 0;
    size_t jpeg = 0;
    for (int i = 0; i < rounds; ++i) {
      sink.KeepBytes(i == 0);
      const size_t before = sink.Delivered().size();
      const auto t0 = std::chrono::steady_clock::now();
      const bool ok = r.Render(p);
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (!ok) {
        std::fprintf(stderr, "%s: a write failed\n", p.name);
        rc = 1;
        break;
      }
      if (i == 0) {
        // The JPEG data: from its start-of-image marker to its end marker.
        const std::vector<uint8_t>& d = sink.Delivered();
        const uint8_t soi[] = {0xFF, 0xD8, 0xFF}, eoi[] = {0xFF, 0xD9};
        auto from = std::search(d.begin() + long(before), d.end(), soi, soi + 3);
        auto to = std::find_end(d.begin() + long(before), d.end(), eoi, eoi + 2);
        if (from != d.end() && to != d.end() && to > from) jpeg = size_t(to + 2 - from);
        if (FILE* f = std::fopen((path + ".qv.jpg").c_str(), "wb")) {
          if (jpeg) std::fwrite(&*from, 1, jpeg, f);
          std::fclose(f);
        }
      }
    }
    if (rc == 0)
      std::printf("jpeg %s (%s, %d x %d): %.6f s an image, %zu bytes of JPEG data\n", files[k], p.name, kW, kH,
                  seconds / rounds, jpeg);
  }
  return rc;
}

int RunImagePages(int pages) {
  using Clock = ThreadClock;
  ImageRenderer r;
  r.sink.KeepBytes(false);
  if (!r.Open()) return 1;
  MemorySink& sink = r.sink;
  const Picture pictures[] = {Photo(), Flat(), Gray()};
  const uint8_t modes[] = {kImageModeNone, kImageModeLossless, kImageModeJpeg};
  std::vector<uint8_t> copy(size_t(kW) * kH * 3), packed(compressBound(uLong(copy.size())));
  for (const Picture& p : pictures) {
    const size_t raw = p.bits.size();
    // Baselines, once per picture and page.
    double copyTime = 0, zlibTime = 0, jpegTime = 0;
    size_t zlibSize = 0, jpegSize = 0;
    for (int i = 0; i < pages; ++i) {
      auto t0 = Clock::now();
      std::memcpy(copy.data(), p.bits.data(), raw);
      auto t1 = Clock::now();
      uLongf n = uLongf(packed.size());
      compress2(packed.data(), &n, p.bits.data(), uLong(raw), 6);
      auto t2 = Clock::now();
      jpegSize = LibJpegSize(p);
      auto t3 = Clock::now();
      zlibSize = n;
      copyTime += std::chrono::duration<double>(t1 - t0).count();
      zlibTime += std::chrono::duration<double>(t2 - t1).count();
      jpegTime += std::chrono::duration<double>(t3 - t2).count();
    }
    for (uint8_t mode : modes) {
      r.work->mode = mode;
      const size_t before = sink.DeliveredCount();
      long memoryTenth = 0, workTenth = 0;
      double seconds = 0;
      for (int i = 0; i < pages; ++i) {
        auto t0 = Clock::now();
        const bool ok = r.Render(p);
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        if (!ok) {
          std::fprintf(stderr, "%s, mode %d: a write failed\n", p.name, mode);
          return 1;
        }
        if (i + 1 == (pages + 9) / 10) memoryTenth = ResidentKiB(), workTenth = long(r.work->temp.size);
      }
      const double stream = double(sink.DeliveredCount() - before) / pages;
      std::printf("%s, mode %d: time against copy %.2f, zlib %.2f, libjpeg %.2f; stream against raw %.4f, "
                  "zlib %.3f, libjpeg %.3f\n",
                  p.name, mode, copyTime > 0 ? seconds / copyTime : 0.0, zlibTime > 0 ? seconds / zlibTime : 0.0,
                  jpegTime > 0 ? seconds / jpegTime : 0.0, stream / double(raw), stream / double(zlibSize),
                  stream / double(jpegSize));
      std::printf("  memory: queue %u images, work file %ld then %u bytes, resident KiB %ld then %ld\n",
                  r.queue->count, workTenth, unsigned(r.work->temp.size), memoryTenth, ResidentKiB());
    }
  }
  return 0;
}
