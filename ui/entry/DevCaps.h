// Answers to the DeviceCapabilities queries the plug-in overrides: one
// answer object per capability kind, made on first use and kept for the
// life of the user-interface object; each answers from the per-user cache
// while its entry is fresh (from its own copy of the entry once it has read
// or stored it), else from the device model.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/IDeviceModelMgr.h"
#include "windows.h"

namespace Qvpf {

class CDevCapsCache;

// The success code the list answers return to the core.
inline constexpr DWORD kDevCapsListResult = 0x0004DC01;

class CDevCaps {
 public:
  CDevCaps(IDeviceModelMgr* manager = nullptr, CDevCapsCache* cache = nullptr, DWORD resultCode = 0)
      : manager_(manager), cache_(cache), resultCode_(resultCode) {}
  virtual ~CDevCaps() = default;

  // Phase 0: from the cache only (false: load the device modes and ask
  // again); phase 1: from the model.
  virtual bool deviceCapabilities(WORD index, DWORD phase, PVOID output, DWORD old, DWORD* result);
  virtual bool isTarget(WORD index) { return false; }
  virtual DWORD getResultCode() { return resultCode_; }
  virtual bool getCapsFromModel(WORD index, PVOID output, DWORD old, DWORD* result) { return false; }
  virtual bool getCacheName(WORD index, std::u16string& name) { return false; }
  virtual DWORD getCacheDataSize(WORD index, DWORD count) { return 0; }
  virtual bool readCache(WORD index, PVOID output, DWORD old, DWORD* result);
  virtual void updateCache(WORD index, PVOID output, DWORD count);
  virtual bool useCache(DWORD phase) { return phase == 0 && cache_ != nullptr; }

 protected:
  // A list answer whose items go to the caller's buffer.
  bool isList(WORD index);
  // True when a list of `count` items is longer than the count this object
  // last gave for the index, from which the caller sized its buffer.
  bool outgrowsGiven(WORD index, DWORD count);
  // Phase 1: from the model, never more items than the caller was told.
  bool computeAnswer(WORD index, PVOID output, DWORD old, DWORD* result);

  // An entry as this object last read or stored it, with its stamp.
  struct Remembered {
    SYSTEMTIME stamp{};
    DWORD result = 0;
    bool hasData = false;  // a list with its items
    std::vector<BYTE> data;
  };
  bool answerRemembered(WORD index, const Remembered& entry, PVOID output, DWORD* result);

  IDeviceModelMgr* manager_;
  CDevCapsCache* cache_;
  DWORD resultCode_;
  std::map<WORD, DWORD> given_;  // the answer last given, per index
  std::map<WORD, Remembered> memory_;
};

class IDevCapsHandler {
 public:
  virtual ~IDevCapsHandler() = default;
  // The answer object for the capability, made on first use; null: none.
  virtual CDevCaps* getCapsObject(WORD index) = 0;
  virtual bool deviceCapabilities(DWORD phase, WORD index, PVOID output, DWORD old, DWORD* result) = 0;
};

class CDevCaps_Handler : public IDevCapsHandler {
 public:
  CDevCaps_Handler(IDeviceModelMgr* manager, bool postScript, HANDLE printer);
  ~CDevCaps_Handler() override;

  bool deviceCapabilities(DWORD phase, WORD index, PVOID output, DWORD old, DWORD* result) override;
  CDevCaps* getCapsObject(WORD index) override;

 private:
  CDevCaps* createCapsObject(WORD index);

  IDeviceModelMgr* manager_;
  std::vector<std::unique_ptr<CDevCaps>> objects_;
  bool postScript_;
  HANDLE printer_;
  std::unique_ptr<CDevCapsCache> cache_;
};

// The maker the user-interface object calls.
IDevCapsHandler* CreateDevCapsHandler(IDeviceModelMgr* manager, bool postScript, HANDLE printer);

// ---- the family ----

struct CapsPaper {
  LONG number = 0;
  LONG width = 0, height = 0;  // tenths of a millimetre
  LONG formType = 0;
  std::string optionName;
  std::u16string formName, displayName;
};

// A spooler form by name and size (thousandths of a millimetre).
struct CapsSpoolerForm {
  std::u16string name;
  LONG cx, cy;
};
// The printer's forms at level 1, appended; false when they cannot be read.
bool EnumSpoolerForms(HANDLE printer, std::vector<CapsSpoolerForm>& forms);

class CDevCap_PaperCaps : public CDevCaps {
 public:
  CDevCap_PaperCaps(IDeviceModelMgr* manager, CDevCapsCache* cache, HANDLE printer, bool noSpoolerForms);
  bool isTarget(WORD index) override;
  bool getCapsFromModel(WORD index, PVOID output, DWORD old, DWORD* result) override;
  bool getCacheName(WORD index, std::u16string& name) override;
  DWORD getCacheDataSize(WORD index, DWORD count) override;

  const std::vector<CapsPaper>& papers() const { return papers_; }

 protected:
  virtual bool loadPapers();
  virtual bool addPapers(const std::vector<std::string>& options);
  virtual bool addPaper(const std::string& option, std::vector<CapsPaper>& papers);
  virtual void addDevmodeForm(std::vector<CapsPaper>& papers) {}
  virtual void copyOutput(WORD index, PVOID output);
  virtual void copyPaperNumbers(PVOID output);
  virtual void copyPaperNames(PVOID output);
  virtual void copyPaperSizes(PVOID output);
  static void toTenthsOfMillimetre(LONG& width, LONG& height);
  virtual bool getFormName(const std::string& option, std::u16string& name);
  virtual bool getDisplayName(const std::string& option, std::u16string& name);
  virtual const std::u16string& getPaperName(const CapsPaper& paper) = 0;
  virtual bool getPaperDimension(const std::string& option, LONG& width, LONG& height);
  virtual bool getFormId(const std::string& option, LONG& id);
  virtual LONG getFormType(const std::string& option);

  std::vector<CapsPaper> papers_;
  bool noSpoolerForms_;
  HANDLE printer_;
};

class CDevCap_PaperCaps_Uni : public CDevCap_PaperCaps {
 public:
  CDevCap_PaperCaps_Uni(IDeviceModelMgr* manager, CDevCapsCache* cache, HANDLE printer)
      : CDevCap_PaperCaps(manager, cache, printer, false) {}

 protected:
  bool loadPapers() override;
  void addDevmodeForm(std::vector<CapsPaper>& papers) override;
  const std::u16string& getPaperName(const CapsPaper& paper) override { return paper.displayName; }

 private:
  bool formsHeld_ = false;
  std::vector<CapsSpoolerForm> forms_;
};

class CDevCap_PaperCaps_PS : public CDevCap_PaperCaps {
 public:
  CDevCap_PaperCaps_PS(IDeviceModelMgr* manager, CDevCapsCache* cache, HANDLE printer);

 protected:
  bool loadPapers() override;
  bool addPaper(const std::string& option, std::vector<CapsPaper>& papers) override;
  const std::u16string& getPaperName(const CapsPaper& paper) override { return paper.formName; }

 private:
  std::vector<CapsSpoolerForm> forms_;
};

class CDevCap_xxxExtentCaps : public CDevCaps {
 public:
  using CDevCaps::CDevCaps;
  bool isTarget(WORD index) override { return index == DC_MINEXTENT || index == DC_MAXEXTENT; }
  bool getCapsFromModel(WORD index, PVOID output, DWORD old, DWORD* result) override;
  bool getCacheName(WORD index, std::u16string& name) override;
  // The extent is the result itself: no data, and the caller's pointer is
  // never read or written.
  DWORD getCacheDataSize(WORD index, DWORD count) override { return 0; }

 protected:
  virtual bool loadSizes();
  virtual bool addSizes(const std::vector<std::string>& options);
  virtual bool getPaperDimension(const std::string& option, LONG& width, LONG& height);
  virtual DWORD getMaxExtent();
  virtual DWORD getMinExtent();

 private:
  bool loaded_ = false;
  std::vector<std::pair<LONG, LONG>> sizes_;
};

struct CapsBin {
  WORD number = 0;
  WCHAR name[24] = {};
};

class CDevCap_InputBinCaps : public CDevCaps {
 public:
  CDevCap_InputBinCaps(IDeviceModelMgr* manager, CDevCapsCache* cache, HANDLE printer)
      : CDevCaps(manager, cache, kDevCapsListResult), printer_(printer) {}
  bool isTarget(WORD index) override { return index == DC_BINS || index == DC_BINNAMES; }
  bool getCapsFromModel(WORD index, PVOID output, DWORD old, DWORD* result) override;
  bool getCacheName(WORD index, std::u16string& name) override;
  DWORD getCacheDataSize(WORD index, DWORD count) override { return (index == DC_BINS ? 2 : 48) * count; }

 protected:
  virtual bool loadBins();
  virtual bool buildBins(const std::vector<std::string>& options, std::vector<CapsBin>& bins);
  virtual void copyOutput(WORD index, PVOID output);
  virtual void copyBinNumbers(PVOID output);
  virtual void copyBinNames(PVOID output);

 private:
  void readEmulatedBinMap(std::vector<std::pair<DWORD, DWORD>>& map);
  void removeConstrainedBins(std::vector<CapsBin>& bins);
  bool loaded_ = false;
  HANDLE printer_;
  std::vector<CapsBin> bins_;
};

class CDevCap_EnumResolutions : public CDevCaps {
 public:
  CDevCap_EnumResolutions(IDeviceModelMgr* manager, CDevCapsCache* cache)
      : CDevCaps(manager, cache, kDevCapsListResult) {}
  bool isTarget(WORD index) override { return index == DC_ENUMRESOLUTIONS; }
  bool getCapsFromModel(WORD index, PVOID output, DWORD old, DWORD* result) override;
  bool getCacheName(WORD index, std::u16string& name) override;
  DWORD getCacheDataSize(WORD index, DWORD count) override { return 8 * count; }

 protected:
  virtual bool loadResolutions();
  virtual void copyResolutions(PVOID output);

 private:
  bool loaded_ = false;
  std::vector<std::pair<LONG, LONG>> pairs_;
};

// One current option decides the answer.
class CDevCap_Duplex : public CDevCaps {
 public:
  using CDevCaps::CDevCaps;
  bool isTarget(WORD index) override { return index == DC_DUPLEX; }
  bool getCapsFromModel(WORD index, PVOID output, DWORD old, DWORD* result) override;
  bool getCacheName(WORD index, std::u16string& name) override;
};

class CDevCap_Staple : public CDevCaps {
 public:
  using CDevCaps::CDevCaps;
  bool isTarget(WORD index) override { return index == DC_STAPLE; }
  bool getCapsFromModel(WORD index, PVOID output, DWORD old, DWORD* result) override;
  bool getCacheName(WORD index, std::u16string& name) override;
};

class CDevCap_ColorDevice : public CDevCaps {
 public:
  using CDevCaps::CDevCaps;
  bool isTarget(WORD index) override { return index == DC_COLORDEVICE; }
  bool getCapsFromModel(WORD index, PVOID output, DWORD old, DWORD* result) override;
};

// Constants.
class CDevCap_TrueType : public CDevCaps {
 public:
  using CDevCaps::CDevCaps;
  bool isTarget(WORD index) override { return index == DC_TRUETYPE; }
  bool getCapsFromModel(WORD, PVOID, DWORD, DWORD* result) override;
};

class CDevCap_OrientationCaps : public CDevCaps {
 public:
  using CDevCaps::CDevCaps;
  bool isTarget(WORD index) override { return index == DC_ORIENTATION; }
  bool getCapsFromModel(WORD, PVOID, DWORD, DWORD* result) override;
};

class CDevCap_CollateCaps : public CDevCaps {
 public:
  using CDevCaps::CDevCaps;
  bool isTarget(WORD index) override { return index == DC_COLLATE; }
  bool getCapsFromModel(WORD, PVOID, DWORD, DWORD* result) override;
};

class CDevCap_CollateCaps_PS : public CDevCap_CollateCaps {
 public:
  using CDevCap_CollateCaps::CDevCap_CollateCaps;
  bool deviceCapabilities(WORD index, DWORD phase, PVOID output, DWORD old, DWORD* result) override;
  bool getCapsFromModel(WORD, PVOID, DWORD, DWORD* result) override;
};

class CDevCap_NupCaps : public CDevCaps {
 public:
  CDevCap_NupCaps(IDeviceModelMgr* manager) : CDevCaps(manager, nullptr, kDevCapsListResult) {}
  bool isTarget(WORD index) override { return index == DC_NUP; }
  bool getCapsFromModel(WORD, PVOID output, DWORD, DWORD* result) override;
};

}  // namespace Qvpf
