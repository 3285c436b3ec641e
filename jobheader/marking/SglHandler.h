// The user interface's partner of the outside document-marking product: it
// tells whether marking is available for the printer, shows the product's
// settings dialog and stores its result, checks the stored settings against
// the driver settings, and asks how many marked outputs a job makes. One
// header, two implementations chosen by the target: the 32-bit user
// interface carries the working one (bridge32/marking), every other build
// this inert one, which never enables marking. Callers ask IsEnabled first
// and go their ordinary way when it answers false.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sigilane/sigilane.h"
#include "windows.h"

namespace Qvpf {

class IDeviceModelMgr;
class CDdmItemDispatcher;

class CSglHandler {
 public:
  // Both are borrowed.
  CSglHandler(HANDLE printer, IDeviceModelMgr* manager);
  virtual ~CSglHandler();
  CSglHandler(const CSglHandler&) = delete;
  CSglHandler& operator=(const CSglHandler&) = delete;

  // Capability "True", product installed, driver listed (in that order).
  virtual bool IsEnabled();
  // The product's settings dialog: 1 confirmed and stored; 2 nothing could
  // be shown; other values as the dialog answered.
  virtual int EditSettings(HWND window);
  // The check of the stored settings: 1 no conflict (also nothing stored),
  // 0 conflict, -1 failure.
  virtual int Query(HWND window);
  // The count of marked outputs of a job; false when the product cannot tell.
  virtual bool GetOutputCount(const std::vector<BYTE>& settings, const std::vector<BYTE>& applicationData,
                              int& count);

  // A product handle for this printer, or 0.
  uint32_t Prepare();
  // Reads the product's items through the adapters; false when one cannot
  // be read (its value is then 0 and later records stay unread).
  bool SglSession(uint32_t handle);
  void ReleaseProductHandle(uint32_t handle);

  // The printer's name as Prepare stored it (ANSI in the working build,
  // UTF-8 in the inert one).
  const std::string& PrinterNameUtf8() const { return printerName_; }
  const std::vector<Sigilane::SglIdRecord>& Records() const { return records_; }
  HANDLE GetPrinter() const { return printer_; }
  IDeviceModelMgr* GetManager() const { return manager_; }
  // The adapter set; null until the first session.
  CDdmItemDispatcher* Adapters() const { return adapters_.get(); }

 private:
  void CreateSglAdapters();

  HANDLE printer_;
  std::vector<Sigilane::SglIdRecord> records_;
  IDeviceModelMgr* manager_;
  std::unique_ptr<CDdmItemDispatcher> adapters_;  // adapters, item map and declared items
  std::string driverName_;
  std::string printerName_;
};

}  // namespace Qvpf
