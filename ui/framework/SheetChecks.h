// What a sheet checks once when it opens: the printer's own defaults for an
// application's document, the opening rules of the description, the job
// settings a held job cannot print with, and the header and footer lock.
// Each check takes the dialog that prepares the sheet for its data manager,
// owner and parent window.
#pragma once

#include <string>
#include <vector>

#include "DspBasic.h"
#include "constraints/CstResults.h"

namespace Qvpf {

// The twelve settings an application's document takes from the printer.
extern const char* const kPrinterDefaultFeatures[12];

bool GetPrinterDefaultValue(CDspBase& dialog, const std::string& feature, std::string& value);
void ApplyPrinterDefaults(CDspBase& dialog);
void RunOpenChecks(CDspBase& dialog);
void CheckHeaderFooterLimit(CDspBase& dialog);
void QueueJobTypeMessage(CDspBase& dialog);
bool IsSamplePrintSingleCopy(CDspBase& dialog);
bool IsSecurePrintUserMissing(CDspBase& dialog);
void CheckMarginEntries(CDspBase& dialog);
void CheckTraySelection(CDspBase& dialog);
void CheckOutputPaperSize(CDspBase& dialog);
bool HasPrinterPropertyCause(CDspBase& dialog, const CstEntryList& features);
// The user's decimal separator into "DecimalComma" when it is one
// single-byte character; true when it was written.
bool PublishDecimalSeparator(CDspBase& dialog);

// The host kind the settings were loaded for (the manager's, else the
// owner's).
LONG SheetHostKind(CDspBase& dialog);

}  // namespace Qvpf
