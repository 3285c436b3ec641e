/*
 * Writes the header by walking constant tables of steps: for each step that applies, one item is
 * made, run and destroyed, and its text is appended to the caller's string. The PDL kind, read
 * when the header object is constructed, chooses which of two middle tables runs between a common
 * beginning and a common end. The items of one build share a single record of reads, and the
 * constraints are refreshed before the first item runs. The trailer skips the tables and runs its
 * two items directly. A separate builder fetches a stored record and hands it to a callback that
 * writes the ticket.
 */
#include "pjl/PjlJobHeader.h"

#include <iterator>
#include <memory>
#include <vector>

#include "model/IDeviceModelMgr.h"
#include "pjl/PjlAttr_Account.h"
#include "pjl/PjlAttr_Frame.h"
#include "pjl/PjlAttr_Identity.h"
#include "pjl/PjlAttr_Finishing.h"
#include "pjl/PjlAttr_Layout.h"
#include "pjl/PjlAttr_Media.h"
#include "pjl/PjlAttr_Output.h"
#include "pjl/PjlAttr_Quality.h"
#include "pjl/PjlAttr_StoredJob.h"

namespace Qvpf {

namespace {

using Factory = std::unique_ptr<CPjlAttribute> (*)(IDeviceModelMgr*, JobInfoBlock*);

// Gives every item class a plain function of one signature, so that its address can stand in a
// constant table. The caller owns the item.
template <class T>
std::unique_ptr<CPjlAttribute> Make(IDeviceModelMgr* manager, JobInfoBlock* jobInfo) {
  return std::make_unique<T>(manager, jobInfo);
}

enum class Only { Any, PclOrTzgl, Ktw };

// Rows are filled by position, so a row that sets counters must also spell out Only::Any. A row
// with two values runs for every kind and gets no counters.
struct Step {
  Factory make;
  const char* codes;  // what the item writes, for the reader
  Only only = Only::Any;
  // Selects the three-argument Run, which also receives the counters pointer.
  bool counters = false;
};

// PostScript and KTW skip the two comment rows and go from STRINGCODESET straight to JOB MODE. The
// universal exit must stay first, because it puts the printer into PJL.
const Step kCommonBeginning[] = {
    {&Make<CPjlAttr_Uel>, "UEL"},
    {&Make<CPjlAttr_StringCodeSet>, "STRINGCODESET"},
    {&Make<CPjlAttr_DateTime>, "COMMENT DATE, TIME", Only::PclOrTzgl},
    {&Make<CPjlAttr_DocNameComment>, "COMMENT DNAME", Only::PclOrTzgl},
    {&Make<CPjlAttr_JobMode>, "JOB MODE"},
};

// The order differs from kOtherPath even for shared items: NLPP comes before LUNA here and after
// it there. Moving a row moves its line in the header.
const Step kPostScriptPath[] = {
    {&Make<CPjlAttr_JobClientId>, "JCID"},
    {&Make<CPjlAttr_JobOwnerText>, "job-owner QJCL text"},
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
    {&Make<CPjlAttr_OffsetStacking>, "JOBOFFSET, OCSN"},
    {&Make<CPjlAttr_NumberInSequence>, "MDOC"},
    {&Make<CPjlAttr_BookletTrim>, "TRMR"},
    {&Make<CPjlAttr_SquareFold>, "SQFD"},
    {&Make<CPjlAttr_LetterheadDuplex>, "DDPM"},
    {&Make<CPjlAttr_MixedSizeOrientation>, "MSDA"},
    {&Make<CPjlAttr_OutputFace>, "FACE"},
};
// Stops the compile when a row is lost or added without changing the count. It does not notice a
// changed order.
static_assert(std::size(kPostScriptPath) == 24);

// Serves PCL, TZGL and KTW. KTW runs all 74 rows; the other two skip PBLK and EMOD and run 72.
const Step kOtherPath[] = {
    {&Make<CPjlAttr_UserName>, "LUNA"},
    {&Make<CPjlAttr_TrayChoice>, "TRCH"},
    {&Make<CPjlAttr_Duplex>, "DUPLEX, BINDING"},
    {&Make<CPjlAttr_ManualDuplexBinding>, "LONGEDGE, SHORTEDGE, IWAMANUALDUP"},
    {&Make<CPjlAttr_ManualDuplexSide2>, "IWASIDE2START", Only::Any, true},
    {&Make<CPjlAttr_TraySubstitution>, "SPSE"},
    {&Make<CPjlAttr_BypassPaperType>, "MSIP"},
    {&Make<CPjlAttr_PaperType>, "APSP"},
    {&Make<CPjlAttr_StoredJob>, "ACPR, HOLD"},
    {&Make<CPjlAttr_StoredJobUser>, "USERNAME"},
    {&Make<CPjlAttr_StoredJobName>, "JOBNAME, ACNA"},
    {&Make<CPjlAttr_RenderMode>, "RENDERMODE"},
    {&Make<CPjlAttr_EconoMode>, "ECONOMODE"},
    {&Make<CPjlAttr_ImageEnhancement>, "RET"},
    {&Make<CPjlAttr_ColourBalance>, "AJCH .. AJKL"},
    {&Make<CPjlAttr_BitmapSmoothing>, "IREC"},
    {&Make<CPjlAttr_Trapping>, "TRAP"},
    {&Make<CPjlAttr_ImageExtend>, "IEXT"},
    {&Make<CPjlAttr_JobClientId>, "JCID"},
    {&Make<CPjlAttr_JobOwnerPassword>, "JOEP, JOAP"},
    {&Make<CPjlAttr_AccountIdJba>, "DAID"},
    {&Make<CPjlAttr_AccountCharge>, "ACID, ACEP"},
    {&Make<CPjlAttr_DocumentName>, "ACNA"},
    {&Make<CPjlAttr_MtfCorrection>, "DSHP"},
    {&Make<CPjlAttr_TextSmoothing>, "TGRT"},
    {&Make<CPjlAttr_LineSmoothing>, "GGRT"},
    {&Make<CPjlAttr_SkipBlankPages>, "SBKP"},
    {&Make<CPjlAttr_Banner>, "BANR"},
    {&Make<CPjlAttr_NotifyAddress>, "JCRQ"},
    {&Make<CPjlAttr_BookletCount>, "BKTP", Only::Any, true},
    {&Make<CPjlAttr_PagesPerSheet>, "NLPP"},
    {&Make<CPjlAttr_JobOwnerText>, "job-owner QJCL text"},
    {&Make<CPjlAttr_Fax>, "FARE, TRRE, TXHE, FCSS"},
    {&Make<CPjlAttr_JobOwner>, "JOAU"},
    {&Make<CPjlAttr_HostName>, "CNAM"},
    {&Make<CPjlAttr_SeparatorTray>, "SPRT"},
    {&Make<CPjlAttr_Barcode>, "AOTB"},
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
    {&Make<CPjlAttr_BookletTrim>, "TRMR"},
    {&Make<CPjlAttr_SquareFold>, "SQFD"},
    {&Make<CPjlAttr_OffsetStacking>, "JOBOFFSET, OCSN"},
    {&Make<CPjlAttr_InputTray>, "INPT"},
    {&Make<CPjlAttr_InterleafSheet>, "SLIPSHEET"},
    {&Make<CPjlAttr_PaperDirection>, "PAPERDIRECTION"},
    {&Make<CPjlAttr_ColorConversion>, "FCMS"},
    {&Make<CPjlAttr_ImageQuality>, "RESOLUTION, BITSPERPIXEL, IMAGEADAPT, DRDM, DDQM"},
    {&Make<CPjlAttr_PrintAsGray>, "PBLK", Only::Ktw},
    {&Make<CPjlAttr_EcoMode>, "EMOD", Only::Ktw},
    {&Make<CPjlAttr_ScreenSelect>, "TSCR, GSCR, ISCR"},
    {&Make<CPjlAttr_ColourProcess>, "TCPR, GCPR, ICPR"},
    {&Make<CPjlAttr_GrayGuarantee>, "GRGU"},
    {&Make<CPjlAttr_TabShift>, "TABS"},
    {&Make<CPjlAttr_NumberInSequence>, "MDOC"},
    {&Make<CPjlAttr_TransparentProcessing>, "FSCM"},
    {&Make<CPjlAttr_Gradation>, "GREN"},
    {&Make<CPjlAttr_MonochromeFaster>, "BSPM"},
    {&Make<CPjlAttr_LetterheadDuplex>, "DDPM"},
    {&Make<CPjlAttr_Sharpness>, "TDFT, GDFT, IDFT"},
    {&Make<CPjlAttr_JamRecovery>, "IWAJAMRECOVERY", Only::Any, true},
    {&Make<CPjlAttr_MediaColor>, "MEDIACOLOR"},
    {&Make<CPjlAttr_MixedSizeOrientation>, "MSDA"},
    {&Make<CPjlAttr_OutputFace>, "FACE"},
    {&Make<CPjlAttr_TabStockSide>, "TABD"},
    {&Make<CPjlAttr_PeelingPrevention>, "UNPP"},
    {&Make<CPjlAttr_PaperSizeMismatch>, "PSMD"},
};
static_assert(std::size(kOtherPath) == 74);

// ENTER LANGUAGE hands the rest of the stream to the page language, so no PJL line may follow it.
const Step kCommonEnd[] = {
    {&Make<CPjlAttr_EnterLanguage>, "ENTER LANGUAGE"},
};

}  // namespace

// The kind is fixed here: a later change of the setting is not seen until ReadPdlKind is called
// again.
CPjlJobHeader::CPjlJobHeader(IDeviceModelMgr* manager, JobInfoBlock* jobInfo, const PjlJobCounters* counters)
    : CJobHeaderBase(manager, jobInfo), counters_(counters) {
  ReadPdlKind();
}

void CPjlJobHeader::ReadPdlKind() {
  if (!manager_) return;
  std::string option;
  if (FAILED(manager_->GetValue(std::string("PDLKind"), option))) return;
  // The position in this array is stored as the kind, so the order must match the kPdl constants.
  // The comparison is exact, and "pcl" matches nothing.
  static const char* const kNames[] = {"PS", "PCL", "KTW", "TZGL"};
  for (int kind = 0; kind < 4; ++kind) {
    if (option == kNames[kind]) {
      pdlKind_ = kind;
      return;
    }
  }
}

// Appends without clearing `out`, so text already there, such as a ticket, stays in front. A PCL
// build runs 5 + 72 + 1 = 78 items, a PostScript build 3 + 24 + 1 = 28.
bool CPjlJobHeader::Build(std::string& out) {
  if (mode_ == kHeaderNone) return true;
  if (manager_) manager_->RefreshConstraints();

  // Declared outside the lambda so that all three tables share it. It outlives each item, but not
  // this call, so every build starts with fresh reads.
  PjlHeaderReads reads;
  // Generic because the tables are arrays of different lengths, each its own type.
  auto run = [&](const auto& steps) {
    for (const Step& step : steps) {
      if (step.only == Only::PclOrTzgl && pdlKind_ != kPdlPcl && pdlKind_ != kPdlTzgl) continue;
      if (step.only == Only::Ktw && pdlKind_ != kPdlKtw) continue;
      std::unique_ptr<CPjlAttribute> item = step.make(manager_, jobInfo_);
      // Must come before Run, which is when the item produces its text.
      item->ShareHeaderReads(&reads);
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

// The universal exit goes first to leave the page language; only then is the end-of-job line read
// as PJL.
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
  // IsOn is false for a null manager, so manager_ can be used below without another check.
  if (!IsOn() || !builder_) return true;
  // Every read decodes the whole stored record: the first try takes a
  // buffer the usual record fits, and only a larger one asks again with the
  // size a too-small buffer is answered with (E_OUTOFMEMORY).
  const std::string feature("SpecialPagesSummary");
  std::vector<BYTE> record(kSummaryGuess);
  DWORD read = DWORD(record.size());
  HRESULT hr = manager_->GetValue(feature, record.data(), &read);
  // A 40,000-byte record fails the first read and sets `read` to 40,000; the buffer grows to that
  // and the second read fills it. There is no third try.
  if (hr == E_OUTOFMEMORY && read > record.size()) {
    record.assign(read, 0);
    read = DWORD(record.size());
    hr = manager_->GetValue(feature, record.data(), &read);
  }
  // Only S_OK is accepted, not other success codes. The last test keeps the builder from being
  // given a length beyond the buffer.
  if (hr != S_OK || read == 0 || read > record.size()) return true;
  // Passes `read` rather than the vector's size: a 3-byte record still sits in a 16,384-byte
  // buffer.
  builder_(record.data(), read, out);
  return true;
}

}  // namespace Qvpf
