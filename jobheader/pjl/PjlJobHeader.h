// The job header: the block of PJL and QJCL lines in front of a job's page
// data, built as one narrow string by asking every item in a fixed order.
// rendkit builds it once per job (after the special-pages ticket, when
// there is one); uikit builds it, and the trailer, for the raw jobs it sends.
#pragma once

#include <functional>
#include <string>

#include "jobinfo/JobInfo.h"
#include "pjl/PjlAttribute.h"

namespace Qvpf {

class IDeviceModelMgr;

class CJobHeaderBase {
 public:
  // Both borrowed.
  CJobHeaderBase(IDeviceModelMgr* manager, JobInfoBlock* jobInfo) : manager_(manager), jobInfo_(jobInfo) {}
  virtual ~CJobHeaderBase() = default;
  CJobHeaderBase(const CJobHeaderBase&) = delete;
  CJobHeaderBase& operator=(const CJobHeaderBase&) = delete;

  virtual bool Build(std::string& out) { return true; }
  virtual bool BuildTrailer(std::string& out) { return true; }

 protected:
  IDeviceModelMgr* manager_;
  JobInfoBlock* jobInfo_;
};

class CPjlJobHeader : public CJobHeaderBase {
 public:
  // `counters` may be null (uikit has none); borrowed.
  CPjlJobHeader(IDeviceModelMgr* manager, JobInfoBlock* jobInfo, const PjlJobCounters* counters);

  // Appends the header; true in every case. Mode 0 appends nothing.
  bool Build(std::string& out) override;
  // Appends the universal exit and the end-of-job line; true in every case.
  bool BuildTrailer(std::string& out) override;
  // "PDLKind": "PS", "PCL", "KTW" or "TZGL"; anything else keeps the kind.
  void ReadPdlKind();

  // Every header is made in mode 3 and the system never changes it; the
  // other modes are carried by the writers and reachable here for tests.
  void SetMode(int mode) { mode_ = mode; }
  int Mode() const { return mode_; }
  int PdlKind() const { return pdlKind_; }

 private:
  int mode_ = kHeaderPjlQjcl;
  // rendkit always writes PCL XL: the kind when "PDLKind" says nothing usable.
  int pdlKind_ = kPdlPcl;
  const PjlJobCounters* counters_;
};

// The special-pages print-instruction ticket that rendkit puts before the
// header when "pfsst_ZOVA_SpecialPages" is "ON". The ticket text is made
// from the stored "SpecialPagesSummary" record by the page-description
// output; until it is given one, the header carries no ticket.
class CSpecialPagesHeader : public CJobHeaderBase {
 public:
  // Turns the record into ticket text appended to `out`; false when it
  // cannot.
  using TicketBuilder = std::function<bool(const BYTE* record, DWORD size, std::string& out)>;

  CSpecialPagesHeader(IDeviceModelMgr* manager, JobInfoBlock* jobInfo, TicketBuilder builder = {})
      : CJobHeaderBase(manager, jobInfo), builder_(std::move(builder)) {}

  bool IsOn();
  // True in every case.
  bool Build(std::string& out) override;

 private:
  // Room for the sample's record (8,283 bytes) and its kin at the first read.
  static constexpr DWORD kSummaryGuess = 16384;
  TicketBuilder builder_;
};

}  // namespace Qvpf
