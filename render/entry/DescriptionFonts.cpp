/*
 * Supplies the device-font list builder with what a render record knows about its printer's fonts.
 * SetUpDeviceFonts creates one source per record, hangs it on the record's font state and runs the
 * builder, which calls back through the source interface. Font records are looked up in the device
 * description and copied out, so the description must be loaded before the fonts are set up. The
 * name table is read on first use and kept by the source until it is destroyed.
 */
#include "DescriptionFonts.h"

#include <cstring>

#include "DddRecords.h"
#include "DeviceDescription.h"
#include "DeviceState.h"
#include "OemUni.h"
#include "RenderModule.h"
#include "SettingsReaders.h"
#include "win/modules.h"

namespace Rk {

namespace {

constexpr WORD kFontRecordKind = 11;

class DescriptionFontSource : public Qvpf::IDeviceFontSource {
 public:
  explicit DescriptionFontSource(RenderPdev* pdev) : pdev_(pdev) {}
  ~DescriptionFontSource() override {
    if (names_) GlobalFree(names_);
  }

  // The output gets copies, since the record is freed before returning. False means no
  // description, no such record or a record without metrics.
  bool ReadDeviceFontRecord(uint16_t number, Qvpf::DeviceFontRecordData& out) override {
    DeviceDescription* d = pdev_->description;
    if (!d || !d->main) return false;
    DddRecord* record = nullptr;
    if (FindDddRecord(DDD_MODE_FULL, d->main, d->companion, kFontRecordKind, number, &record) != 0 || !record)
      return false;
    auto* font = static_cast<DddFontRecord*>(record);
    bool ok = font->metrics && font->metricsSize > 0;
    if (ok) {
      out.block.assign(font->metrics, font->metrics + font->metricsSize);
      // The field's size is in bytes, its terminator included.
      out.nodeName.assign(font->fontName.text ? font->fontName.text : u"",
                          font->fontName.text ? font->fontName.size / sizeof(WCHAR) : 0);
      while (!out.nodeName.empty() && out.nodeName.back() == 0) out.nodeName.pop_back();
      out.list.clear();
      for (WORD i = 0; font->entries && i < font->entryCount; ++i) {
        const DddListEntry& e = font->entries[i];
        const auto* bytes = static_cast<const uint8_t*>(DddListEntryValue(&e));
        Qvpf::DeviceFontRecordData::ListEntry entry;
        entry.type = e.type;
        // An entry without a value is still appended with its type and empty bytes, so the list
        // keeps the record's order and count.
        if (bytes) entry.value.assign(bytes, bytes + e.size);
        out.list.push_back(std::move(entry));
      }
    }
    FreeDddRecord(&record, kFontRecordKind);
    return ok;
  }

  const DeviceFontName* DeviceFontNames() override {
    if (!namesRead_) {
      // Marked before the read, so a failed read is remembered as null and not tried again.
      namesRead_ = true;
      if (!GetDeviceFontNames(pdev_->properties.manager, &names_)) names_ = nullptr;
    }
    return names_;
  }

  // The bytes belong to the loaded resource library: they must not be freed and are valid while
  // that module stays loaded. On failure the size is 0.
  const void* GlyphSetResource(uint32_t* size) override {
    *size = 0;
    HMODULE library = GetResourceLibraryHandle();
    if (!library) return nullptr;
    HRSRC found = FindResourceW(library, reinterpret_cast<LPCWSTR>(uintptr_t{6}), reinterpret_cast<LPCWSTR>(uintptr_t{260}));
    HGLOBAL loaded = found ? LoadResource(library, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (bytes) *size = SizeofResource(library, found);
    return bytes;
  }

  FD_GLYPHSET* DefaultGlyphSet() override { return GetDefaultGlyphSet(); }
  const WCHAR* FontSubstitutionTable() override { return pdev_->fontSubstitution; }

 private:
  RenderPdev* pdev_;
  DeviceFontName* names_ = nullptr;
  bool namesRead_ = false;
};

}  // namespace

std::unique_ptr<Qvpf::IDeviceFontSource> MakeDescriptionFontSource(RenderPdev* pdev) {
  return std::make_unique<DescriptionFontSource>(pdev);
}

int SetUpDeviceFonts(RenderPdev* pdev) {
  // The record keeps the source as a raw pointer; a second call reuses it and rebuilds the list.
  if (!pdev->fontSource) pdev->fontSource = MakeDescriptionFontSource(pdev).release();
  pdev->fonts.source = pdev->fontSource;
  return Qvpf::BuildDeviceFontList(pdev->fonts);
}

}  // namespace Rk
