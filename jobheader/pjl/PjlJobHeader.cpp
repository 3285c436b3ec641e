#include "pjl/PjlJobHeader.h"

#include <iterator>
#include <memory>
#include <vector>

#include "model/IDeviceModelMgr.h"
#include "pjl/PjlAttr_Account.h"
#include "pjl/PjlAttr_Frame.h"
#include "pjl/PjlAttr_Identity.h"
#include "pjl/PjlAttr_Layout.h"
#include "pjl/PjlAttr_Output.h"
#include "pjl/PjlAttr_StoredJob.h"

namespace Qvpf {

namespace {

using Factory = std::unique_ptr<CPjlAttribute> (*)(IDeviceModelMgr*, JobInfoBlock*);

template <class T>
std::unique_ptr<CPjlAttribute> Make(IDeviceModelMgr* manager, JobInfoBlock* jobInfo) {
  return std::make_unique<T>(manager, jobInfo);
}

// An item whose class is not in this library yet: it writes nothing.
constexpr Factory Pending = &Make<CPjlAttribute>;

enum class Only { Any, PclOrTzgl, Ktw };

struct Step {
  Factory make;
  const char* codes;  // what the item writes, for the reader
  Only only = Only::Any;
  bool counters = false;
};

const Step kCommonBeginning[] = {
    {&Make<CPjlAttr_Uel>, "UEL"},
    {&Make<CPjlAttr_StringCodeSet>, "STRINGCODESET"},
    {&Make<CPjlAttr_DateTime>, "COMMENT DATE, TIME", Only::PclOrTzgl},
    {&Make<CPjlAttr_DocNameComment>, "COMMENT DNAME", Only::PclOrTzgl},
    {&Make<CPjlAttr_JobMode>, "JOB MODE"},
};

const Step kPostScriptPath[] = {
    {&Make<CPjlAttr_JobClientId>, "JCID"},
    {&Make<CPjlAttr_JobOwnerText>, "job-owner KJCL text"},
    {&Make<CPjlAttr_HostName>, "CNAM"},
    {&Make<CPjlAttr_PagesPerSheet>, "NLPP"},
    {&Make<CPjlAttr_JobOwner>, "JOAU"},
    {&Make<CPjlAttr_JobOwnerPassword>, "JOEP, JOAP"},
    {&Make<CPjlAttr_AccountIdJba>, "DAID"},
    {&Make<CPjlAttr_AccountCharge>, "ACID, ACEP"},
    {&Make<CPjlAttr_DocumentName>, "ACNA"},
    {&Make<CPjlAttr_StoredJob>, "ACPR, HOLD"},
    {&Make<CPjlAttr_StoredJobUser>, "USERNAME"},
    {&Make<CPjlAttr_StoredJobName>, "JOBNAME, ACNA"},
    {&Make<CPjlAttr_Banner>, "BANR"},
    {&Make<CPjlAttr_NotifyAddress>, "JCRQ"},
    {&Make<CPjlAttr_TabShift>, "TABS"},
    {&Make<CPjlAttr_Fax>, "FARE, TRRE, TXHE, FCSS"},
    {&Make<CPjlAttr_UserName>, "LUNA"},
    {Pending, "JOBOFFSET, OCSN"},
    {Pending, "MDOC"},
    {Pending, "TRMR"},
    {Pending, "SQFD"},
    {&Make<CPjlAttr_LetterheadDuplex>, "DDPM"},
    {Pending, "MSDA"},
    {Pending, "FACE"},
};
static_assert(std::size(kPostScriptPath) == 24);

const Step kOtherPath[] = {
    {&Make<CPjlAttr_UserName>, "LUNA"},
    {&Make<CPjlAttr_TrayChoice>, "TRCH"},
    {&Make<CPjlAttr_Duplex>, "DUPLEX, BINDING"},
    {Pending, "LONGEDGE, SHORTEDGE, IWAMANUALDUP"},
    {Pending, "IWASIDE2START", Only::Any, true},
    {Pending, "SPSE"},
    {Pending, "MSIP"},
    {Pending, "APSP"},
    {&Make<CPjlAttr_StoredJob>, "ACPR, HOLD"},
    {&Make<CPjlAttr_StoredJobUser>, "USERNAME"},
    {&Make<CPjlAttr_StoredJobName>, "JOBNAME, ACNA"},
    {Pending, "RENDERMODE"},
    {Pending, "ECONOMODE"},
    {Pending, "RET"},
    {Pending, "AJCH .. AJKL"},
    {Pending, "IREC"},
    {Pending, "TRAP"},
    {&Make<CPjlAttr_ImageExtend>, "IEXT"},
    {&Make<CPjlAttr_JobClientId>, "JCID"},
    {&Make<CPjlAttr_JobOwnerPassword>, "JOEP, JOAP"},
    {&Make<CPjlAttr_AccountIdJba>, "DAID"},
    {&Make<CPjlAttr_AccountCharge>, "ACID, ACEP"},
    {&Make<CPjlAttr_DocumentName>, "ACNA"},
    {Pending, "DSHP"},
    {Pending, "TGRT"},
    {Pending, "GGRT"},
    {Pending, "SBKP"},
    {&Make<CPjlAttr_Banner>, "BANR"},
    {&Make<CPjlAttr_NotifyAddress>, "JCRQ"},
    {Pending, "BKTP", Only::Any, true},
    {&Make<CPjlAttr_PagesPerSheet>, "NLPP"},
    {&Make<CPjlAttr_JobOwnerText>, "job-owner KJCL text"},
    {&Make<CPjlAttr_Fax>, "FARE, TRRE, TXHE, FCSS"},
    {&Make<CPjlAttr_JobOwner>, "JOAU"},
    {&Make<CPjlAttr_HostName>, "CNAM"},
    {Pending, "SPRT"},
    {Pending, "AOTB"},
    {&Make<CPjlAttr_OutputBin>, "OUTBIN, PODR"},
    {&Make<CPjlAttr_Finish>, "FINISH"},
    {&Make<CPjlAttr_Staple>, "STAPLE"},
    {&Make<CPjlAttr_PunchPosition>, "PUNCH"},
    {&Make<CPjlAttr_PunchHoles>, "PNHN"},
    {&Make<CPjlAttr_Folding>, "FOLD"},
    {&Make<CPjlAttr_Copies>, "COPIES, QTY"},
    {&Make<CPjlAttr_BookletBinding>, "BKSG"},
    {&Make<CPjlAttr_Booklet>, "BKLT"},
    {&Make<CPjlAttr_BookletDivision>, "BKDN"},
    {Pending, "TRMR"},
    {Pending, "SQFD"},
    {Pending, "JOBOFFSET, OCSN"},
    {Pending, "INPT"},
    {Pending, "SLIPSHEET"},
    {Pending, "PAPERDIRECTION"},
    {&Make<CPjlAttr_ColorConversion>, "FCMS"},
    {Pending, "RESOLUTION, BITSPERPIXEL, IMAGEADAPT, DRDM, DDQM"},
    {Pending, "PBLK", Only::Ktw},
    {Pending, "EMOD", Only::Ktw},
    {Pending, "TSCR, GSCR, ISCR"},
    {Pending, "TCPR, GCPR, ICPR"},
    {Pending, "GRGU"},
    {&Make<CPjlAttr_TabShift>, "TABS"},
    {Pending, "MDOC"},
    {Pending, "FSCM"},
    {Pending, "GREN"},
    {&Make<CPjlAttr_MonochromeFaster>, "BSPM"},
    {&Make<CPjlAttr_LetterheadDuplex>, "DDPM"},
    {&Make<CPjlAttr_Sharpness>, "TDFT, GDFT, IDFT"},
    {Pending, "IWAJAMRECOVERY", Only::Any, true},
    {Pending, "MEDIACOLOR"},
    {Pending, "MSDA"},
    {Pending, "FACE"},
    {Pending, "TABD"},
    {Pending, "UNPP"},
    {Pending, "PSMD"},
};
static_assert(std::size(kOtherPath) == 74);

const Step kCommonEnd[] = {
    {&Make<CPjlAttr_EnterLanguage>, "ENTER LANGUAGE"},
};

}  // namespace

CPjlJobHeader::CPjlJobHeader(IDeviceModelMgr* manager, JobInfoBlock* jobInfo, const PjlJobCounters* counters)
    : CJobHeaderBase(manager, jobInfo), counters_(counters) {
  ReadPdlKind();
}

void CPjlJobHeader::ReadPdlKind() {
  if (!manager_) return;
  std::string option;
  if (FAILED(manager_->GetValue(std::string("PDLKind"), option))) return;
  static const char* const kNames[] = {"PS", "PCL", "KTW", "TZGL"};
  for (int kind = 0; kind < 4; ++kind) {
    if (option == kNames[kind]) {
      pdlKind_ = kind;
      return;
    }
  }
}

bool CPjlJobHeader::Build(std::string& out) {
  if (mode_ == kHeaderNone) return true;
  if (manager_) manager_->RefreshConstraints();

  auto run = [&](const auto& steps) {
    for (const Step& step : steps) {
      if (step.only == Only::PclOrTzgl && pdlKind_ != kPdlPcl && pdlKind_ != kPdlTzgl) continue;
      if (step.only == Only::Ktw && pdlKind_ != kPdlKtw) continue;
      std::unique_ptr<CPjlAttribute> item = step.make(manager_, jobInfo_);
      out += step.counters ? item->Run(mode_, pdlKind_, counters_) : item->Run(mode_, pdlKind_);
    }
  };
  run(kCommonBeginning);
  if (pdlKind_ == kPdlPostScript)
    run(kPostScriptPath);
  else
    run(kOtherPath);
  run(kCommonEnd);
  return true;
}

bool CPjlJobHeader::BuildTrailer(std::string& out) {
  if (mode_ == kHeaderNone) return true;
  out += CPjlAttr_Uel(manager_, jobInfo_).Run(mode_, pdlKind_);
  out += CPjlAttr_EndOfJob(manager_, jobInfo_).Run(mode_, pdlKind_);
  return true;
}

bool CSpecialPagesHeader::IsOn() {
  std::string value;
  return manager_ && SUCCEEDED(manager_->GetValue(std::string("pfsst_ZOVA_SpecialPages"), value)) && value == "ON";
}

bool CSpecialPagesHeader::Build(std::string& out) {
  if (!IsOn() || !builder_) return true;
  // Size query: a too-small (here null) buffer answers E_OUTOFMEMORY with the size.
  DWORD size = 0;
  const HRESULT hr = manager_->GetValue(std::string("SpecialPagesSummary"), nullptr, &size);
  if ((hr != S_OK && hr != E_OUTOFMEMORY) || size == 0) return true;
  std::vector<BYTE> record(size);
  DWORD read = size;
  if (manager_->GetValue(std::string("SpecialPagesSummary"), record.data(), &read) != S_OK || read > size) return true;
  builder_(record.data(), read, out);
  return true;
}

}  // namespace Qvpf
