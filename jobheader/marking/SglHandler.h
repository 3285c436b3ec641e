// The hook through which the user interface would let the outside
// document-marking product take part in a job or a settings change. This
// build carries it inert: it is never enabled, and its operations answer
// that there is nothing to do. Callers ask IsEnabled first and go their
// ordinary way when it answers false.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "windows.h"

namespace Qvpf {

class IDeviceModelMgr;

class CSglHandler {
 public:
  // Both are borrowed.
  CSglHandler(HANDLE printer, IDeviceModelMgr* manager);
  virtual ~CSglHandler();
  CSglHandler(const CSglHandler&) = delete;
  CSglHandler& operator=(const CSglHandler&) = delete;

  // False, whatever "*CapSupport_ENABLE_SGL_INTERACTION:" says.
  virtual bool IsEnabled();
  // The product's settings dialog: 2, nothing could be shown.
  virtual int EditSettings(HWND window);
  // The check of the stored settings: -1, no data to check.
  virtual int Query(HWND window);
  // The count of marked outputs of a job: false, none.
  virtual bool GetOutputCount(const std::vector<BYTE>& settings, const std::vector<BYTE>& applicationData,
                              int& count);

  // Gathers the printer's name and the product's inputs; 0, no data.
  int Prepare();
  // The printer's name in UTF-8, as Prepare stored it.
  const std::string& PrinterNameUtf8() const { return printerName_; }

 private:
  struct Interaction {
    virtual ~Interaction() = default;
  };
  struct Record {
    int32_t values[3];
  };

  HANDLE printer_;
  std::vector<Record> records_;
  IDeviceModelMgr* manager_;
  std::list<Interaction*> interactions_;  // owned
  std::unordered_map<int, Interaction*> index_;
  Interaction* extra_ = nullptr;  // owned
  std::string text_;
  std::string printerName_;
};

}  // namespace Qvpf
