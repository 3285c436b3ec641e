// Items of the job's identity and comments: the document-monitor client id
// (JCID), the banner sheet, the notification address, the DATE/TIME and
// DNAME comments and the fax attributes with the fax job's own lines.
#pragma once

#include "pjl/PjlAttribute.h"

namespace Qvpf {

struct PrinterInfoHolder;

class CPjlAttr_JobClientId : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;
  void Generate(std::string& out) override;
  // Field 10, when the device supports the monitor and "UseJobwarden" is on.
  virtual bool WriteFromJobInfo(std::string& out);
  // The "JobID" setting.
  virtual bool WriteFromSetting(std::string& out);
  // False when nothing was written (an id that is empty once cleaned).
  virtual bool WriteClientId(std::string& out, const std::string& id);
};

class CPjlAttr_Banner : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;
  void Generate(std::string& out) override;
};

class CPjlAttr_NotifyAddress : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;
  void Generate(std::string& out) override;
};

class CPjlAttr_DateTime : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;
  void Generate(std::string& out) override;
};

class CPjlAttr_DocNameComment : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;
  void Generate(std::string& out) override;
};

class CPjlAttr_Fax : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;
  void Generate(std::string& out) override;
};

// A holder for the printer's level-4 information (filled later by
// RefreshPrinterInfo): the document-event handler learns the printer name
// from it.
void InitPrinterInfo4Query(PrinterInfoHolder& holder, HANDLE printer);

}  // namespace Qvpf
