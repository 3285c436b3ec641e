// Items for the language that follows, finishing and delivery: ENTER
// LANGUAGE, punch holes, staple position, output bin and page order, copies
// and collation, tab-margin shift and image extension.
#pragma once

#include "pjl/PjlAttribute.h"

namespace Qvpf {

class CPjlAttr_EnterLanguage : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;
  void Generate(std::string& out) override;
};

class CPjlAttr_PunchHoles : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;
  void Generate(std::string& out) override;
};

// Generate writes at most one STAPLE line, choosing a single path by folding, staple count and
// mixed-size settings.
class CPjlAttr_Staple : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;
  void Generate(std::string& out) override;
  // Used for the single staple position P_TL_L_TL, where pages per sheet can swap the layout.
  virtual bool IsPortraitLayout();
  virtual bool IsLongMixedPaper();
  // The three mixed forms ignore 1Staple and 2Staple; dual and quad look at the paper size before
  // the orientation.
  virtual void WriteMixedSingle(std::string& out);
  virtual void WriteMixedDual(std::string& out);
  virtual void WriteMixedQuad(std::string& out);
  // These three take the position from the user's staple setting and write nothing if it is
  // unreadable or unlisted.
  virtual void WriteSingle(std::string& out);
  virtual void WriteDual(std::string& out);
  virtual void WriteQuad(std::string& out);
  // stapleOption is the StapleInMenu value; "Off" has been handled before this call.
  virtual void WriteMixedBound(std::string& out, const std::string& stapleOption);

 private:
  void WritePosition(std::string& out, const char* position);
  void WriteByOrientation(std::string& out, const char* portrait, const char* other);
  void WriteTwoStaple(std::string& out, bool quad);
};

class CPjlAttr_OutputBin : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;
  void Generate(std::string& out) override;
};

// Writes COPIES and QTY as a pair or not at all.
class CPjlAttr_Copies : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;
  void Generate(std::string& out) override;
};

class CPjlAttr_TabShift : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;
  void Generate(std::string& out) override;
};

class CPjlAttr_ImageExtend : public CPjlAttribute {
 public:
  using CPjlAttribute::CPjlAttribute;
  void Generate(std::string& out) override;
};

}  // namespace Qvpf
