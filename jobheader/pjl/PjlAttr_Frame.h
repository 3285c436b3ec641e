// Items that frame the job and state its sheet handling: the universal exit,
// the string code set, the job mode, the document name (ACNA), duplex and
// binding, the finisher, the punch position and the end of the job.
#pragma once

#include "pjl/PjlAttribute.h"

namespace Qvpf {

// ESC "%-12345X", no terminator.
class CPjlAttr_Uel : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;
  void Generate(std::string& out) override;
};

// "@PJL SET STRINGCODESET=UTF8" when the description asks for UTF-8.
class CPjlAttr_StringCodeSet : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;
  void Generate(std::string& out) override;
};

class CPjlAttr_JobMode : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;
  void Generate(std::string& out) override;
};

class CPjlAttr_DocumentName : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;
  void Generate(std::string& out) override;
};

class CPjlAttr_Duplex : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;
  void Generate(std::string& out) override;
};

class CPjlAttr_Finish : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;
  void Generate(std::string& out) override;
};

class CPjlAttr_PunchPosition : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;
  void Generate(std::string& out) override;
};

class CPjlAttr_EndOfJob : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;
  void Generate(std::string& out) override;
};

}  // namespace Qvpf
