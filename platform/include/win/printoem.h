// The print cores' OEM plug-in interfaces and records: the user-interface
// plug-in (IPrintOemUI/2), the print-ticket provider, the render plug-in
// (IPrintOemUni/2/3) and the helpers a core publishes to its plug-ins.
// Interfaces are abstract structs with their methods in Windows slot order;
// records have the Windows layout in both builds.
#pragma once

#include <exception>

#include "win/devmode.h"
#include "win/types.h"
#include "win/unknwn.h"

// Sets out the binary contract by which a print core and its plug-ins call each other. The core
// fills a parameter record, such as OEMDMPARAM or OEMCUIPPARAM, and passes it to a plug-in method;
// the plug-in receives an IUnknown through a publish method and queries it for the core interface
// it wants to call back. Both sides agree on positions, not names, so neither the order of fields
// nor that of virtual methods may change; the static_asserts stop the build if a checked size or
// offset moves. Core faults arrive as a C++ exception, caught with QV_EXCEPT.
typedef DEVMODEW DEVMODE;
typedef PDEVMODEW PDEVMODE;
typedef ULONG FLONG;
typedef ULONG MIX;

// Records of other areas (engine, property sheets, XML DOM) that appear here
// only behind pointers.
struct HSURF__;
// Pointing to a struct of its own makes the handle a distinct type, so another pointer type passed
// as an HSURF fails to compile.
typedef struct HSURF__* HSURF;
struct _DRVENABLEDATA;
typedef struct _DRVENABLEDATA* PDRVENABLEDATA;
struct _GDIINFO;
typedef struct _GDIINFO GDIINFO;
struct _DEVINFO;
typedef struct _DEVINFO DEVINFO;
struct _SURFOBJ;
typedef struct _SURFOBJ SURFOBJ;
struct _STROBJ;
typedef struct _STROBJ STROBJ;
struct _FONTOBJ;
typedef struct _FONTOBJ FONTOBJ;
struct _CLIPOBJ;
typedef struct _CLIPOBJ CLIPOBJ;
struct _BRUSHOBJ;
typedef struct _BRUSHOBJ BRUSHOBJ;
struct tagBITMAPINFOHEADER;
typedef struct tagBITMAPINFOHEADER* PBITMAPINFOHEADER;
struct _PROPSHEETUI_INFO;
typedef struct _PROPSHEETUI_INFO* PPROPSHEETUI_INFO;
struct _DEVQUERYPRINT_INFO;
typedef struct _DEVQUERYPRINT_INFO* PDEVQUERYPRINT_INFO;
struct _OPTITEM;
typedef struct _OPTITEM* POPTITEM;
struct _CPSUICBPARAM;
typedef struct _CPSUICBPARAM* PCPSUICBPARAM;
struct _DRVPROCS;
typedef struct _DRVPROCS* PDRVPROCS;
struct _IPPARAMS;
typedef struct _IPPARAMS* PIPPARAMS;
struct _OEMMEMORYUSAGE;
typedef struct _OEMMEMORYUSAGE* POEMMEMORYUSAGE;
struct _UNIFONTOBJ;
typedef struct _UNIFONTOBJ* PUNIFONTOBJ;
struct _FINVOCATION;
typedef struct _FINVOCATION* PFINVOCATION;
struct IXMLDOMDocument2;
struct IStream;

// GetInfo modes and the helper request bits of OEMGI_GETREQUESTEDHELPERINTERFACES.
#define OEMGI_GETSIGNATURE 1
#define OEMGI_GETINTERFACEVERSION 2
#define OEMGI_GETVERSION 3
#define OEMGI_GETPUBLISHERINFO 4
#define OEMGI_GETREQUESTEDHELPERINTERFACES 5
#define OEMPUBLISH_DEFAULT 0
// A bit, not a mode number: a plug-in that answers OEMPUBLISH_DEFAULT has this bit clear and so
// does not ask for the core helper.
#define OEMPUBLISH_IPRINTCOREHELPER 1

// DevMode modes.
#define OEMDM_SIZE 1
#define OEMDM_DEFAULT 2
#define OEMDM_CONVERT 3
#define OEMDM_MERGE 4

// CommonUIProp modes.
#define OEMCUIP_DOCPROP 1
#define OEMCUIP_PRNPROP 2

// IPrintCoreUI2::SetOptions flags and the result word of both SetOptions.
#define SETOPTIONS_FLAG_RESOLVE_CONFLICT 0x00000001
// The two flags name opposite policies, so a caller passes one of them.
// IPrintCoreHelper::SetOptions offers the same choice as its BOOL bResolveConflicts.
#define SETOPTIONS_FLAG_KEEP_CONFLICT 0x00000002
#define SETOPTIONS_RESULT_NO_CONFLICT 0
#define SETOPTIONS_RESULT_CONFLICT_RESOLVED 1
// The results are plain values, not bits, so compare for equality. This one reports settings that
// still clash, which the HRESULT alone need not show.
#define SETOPTIONS_RESULT_CONFLICT_REMAINED 2

// PrinterEvent events.
#define PRINTER_EVENT_ADD_CONNECTION 1
#define PRINTER_EVENT_DELETE_CONNECTION 2
#define PRINTER_EVENT_INITIALIZE 3
#define PRINTER_EVENT_DELETE 4

// Attribute data types of the helpers' Get*Attribute.
typedef enum _EATTRIBUTE_DATATYPE {
  // The value tells the caller how to read the untyped bytes of an attribute answer, so check it
  // before casting the data pointer.
  kADT_UNKNOWN = 0,
  kADT_BOOL = 1,
  kADT_INT = 2,
  kADT_LONG = 3,
  kADT_DWORD = 4,
  kADT_ASCII = 5,
  kADT_UNICODE = 6,
  kADT_BINARY = 7,
  kADT_SIZE = 8,
  kADT_RECT = 9,
  kADT_CUSTOMSIZEPARAMS = 10,
} EATTRIBUTE_DATATYPE;

// kADT_CUSTOMSIZEPARAMS data: CUSTOMPARAM_MAX entries, width first.
#define CUSTOMPARAM_WIDTH 0
// The constants are array indexes. With 12-byte entries the height's lMaxVal lies at byte 1 * 12 +
// 8 = 20, and the whole array takes 5 * 12 = 60 bytes.
#define CUSTOMPARAM_HEIGHT 1
#define CUSTOMPARAM_WIDTHOFFSET 2
#define CUSTOMPARAM_HEIGHTOFFSET 3
#define CUSTOMPARAM_ORIENTATION 4
#define CUSTOMPARAM_MAX 5
typedef struct _CUSTOMSIZEPARAM {
  // Signed like the two limits, in spite of the dw prefix, so comparisons with a DWORD need care.
  LONG dwOrder;
  LONG lMinVal;
  LONG lMaxVal;
} CUSTOMSIZEPARAM, *PCUSTOMSIZEPARAM;

// The record has neither lengths nor an owner, so whoever supplies it must keep both
// zero-terminated strings alive for as long as the receiver reads them.
typedef struct _PRINT_FEATURE_OPTION {
  PCSTR pszFeature;
  PCSTR pszOption;
} PRINT_FEATURE_OPTION, *PPRINT_FEATURE_OPTION;

// Heads every plug-in's part of the device mode.
typedef struct _OEM_DMEXTRAHEADER {
  // This head has to be the first member of the plug-in's own record, because a reader finds it at
  // the start of the private part without knowing the rest. A 4-byte field after it begins at byte
  // 12; an 8-byte pointer begins at byte 16.
  DWORD dwSize;
  DWORD dwSignature;
  DWORD dwVersion;
} OEM_DMEXTRAHEADER, *POEM_DMEXTRAHEADER;

// One record serves the different OEMDM_* modes of DevMode, so the meaning of its fields depends
// on the mode passed beside it. Input and output device modes have separate pointers, which lets a
// conversion or merge read one while writing the other.
typedef struct _OEMDMPARAM {
  DWORD cbSize;
  PVOID pdriverobj;
  HANDLE hPrinter;
  HANDLE hModule;
  PDEVMODEW pPublicDMIn;
  PDEVMODEW pPublicDMOut;
  PVOID pOEMDMIn;
  PVOID pOEMDMOut;
  // With 8-byte pointers this field sits at byte 64 and four padding bytes follow it, giving 72;
  // with 4-byte pointers the nine fields pack into 36.
  DWORD cbBufSize;
} OEMDMPARAM, *POEMDMPARAM;

// Apart from the implicit object pointer, the parameters are those of
// IPrintOemDriverUI::DrvGetDriverSetting. APIENTRY is part of the type because on x86 both sides
// must agree on who clears the stack.
typedef BOOL(APIENTRY* PFN_DrvGetDriverSetting)(PVOID pdriverobj, PCSTR Feature, PVOID pOutput, DWORD cbSize,
                                                PDWORD pcbNeeded, PDWORD pdwOptionsReturned);
typedef BOOL(APIENTRY* PFN_DrvUpdateUISetting)(PVOID pdriverobj, PVOID pOptItem, DWORD dwPreviousSelection,
                                               DWORD dwMode);
typedef BOOL(APIENTRY* PFN_DrvUpgradeRegistrySetting)(HANDLE hPrinter, PCSTR pFeature, PCSTR pOption);

// A plug-in reaches these functions by their position in the table, so a new entry could only go
// at the end.
typedef struct _OEMUIPROCS {
  PFN_DrvGetDriverSetting DrvGetDriverSetting;
  PFN_DrvUpdateUISetting DrvUpdateUISetting;
} OEMUIPROCS, *POEMUIPROCS;

// The core's object that the UI helper calls take (poemuiobj).
typedef struct _OEMUIOBJ {
  // The plug-in gets this object from the core in a parameter record and hands the same pointer
  // back as poemuiobj in calls such as IPrintCoreUI2::GetOptions. It has to be the core's own
  // object, not a copy built by the plug-in.
  DWORD cbSize;
  POEMUIPROCS pOemUIProcs;
} OEMUIOBJ, *POEMUIOBJ;

// Named ahead of its definition because the callback type takes a pointer to the record that also
// stores the callback.
struct _OEMCUIPPARAM;
typedef LONG(APIENTRY* OEMCUIPCALLBACK)(PCPSUICBPARAM, struct _OEMCUIPPARAM*);

// The argument of CommonUIProp, and of the callback stored in it, so the callback sees the same
// record again. It keeps the core's option items and the plug-in's in two separate arrays, each
// with its own count.
typedef struct _OEMCUIPPARAM {
  DWORD cbSize;
  POEMUIOBJ poemuiobj;
  HANDLE hPrinter;
  PWSTR pPrinterName;
  HANDLE hModule;
  HANDLE hOEMHeap;
  PDEVMODEW pPublicDM;
  PVOID pOEMDM;
  // Being 4 bytes wide between pointers, this field costs four bytes of padding on x86-64: it is
  // at 64 and pDrvOptItems at 72. On x86 they are at 32 and 36.
  DWORD dwFlags;
  POPTITEM pDrvOptItems;
  DWORD cDrvOptItems;
  POPTITEM pOEMOptItems;
  DWORD cOEMOptItems;
  // Untyped room for the plug-in's own state, which its callback can read back from the record
  // instead of using globals.
  PVOID pOEMUserData;
  OEMCUIPCALLBACK OEMCUIPCallback;
} OEMCUIPPARAM, *POEMCUIPPARAM;

// It starts with the same eight fields as OEMCUIPPARAM, up to pOEMDM, but the two differ after
// that and can't be cast to each other.
typedef struct _OEMUIPSPARAM {
  DWORD cbSize;
  POEMUIOBJ poemuiobj;
  HANDLE hPrinter;
  PWSTR pPrinterName;
  HANDLE hModule;
  HANDLE hOEMHeap;
  PDEVMODEW pPublicDM;
  PVOID pOEMDM;
  PVOID pOEMUserData;
  // Here pOEMUserData comes before the flags, so they lie at byte 72 on x86-64, where OEMCUIPPARAM
  // has its flags at 64.
  DWORD dwFlags;
  PVOID pOemEntry;
} OEMUIPSPARAM, *POEMUIPSPARAM;

// Untyped because the layout of the per-device data is the plug-in's own affair. EnablePDEV hands
// such a pointer out through its last parameter, and the plug-in has to cast it back to its own
// type.
typedef PVOID PDEVOEM;

// The render core's per-device object handed to the render plug-in.
typedef struct _DEVOBJ {
  // The first field is 4 bytes and the other seven are pointer-sized. On x86-64 padding follows
  // it, so the record is 8 * 8 = 64 bytes; on x86 it is 8 * 4 = 32.
  DWORD dwSize;
  // The plug-in's own per-device data, so its methods can find their state from the pdevobj
  // argument without globals.
  PDEVOEM pdevOEM;
  HANDLE hEngine;
  HANDLE hPrinter;
  HANDLE hOEM;
  PDEVMODEW pPublicDM;
  // The plug-in's private part of the device mode, held apart from the public part in pPublicDM.
  PVOID pOEMDM;
  PDRVPROCS pDrvProcs;
} DEVOBJ, *PDEVOBJ;

typedef struct _OEMPTOPTS {
  DWORD cbSize;
  DWORD dwFlags;
} OEMPTOPTS, *POEMPTOPTS;

#if defined(__x86_64__)
// These numbers assume 8-byte pointers aligned to 8. A failure means that a field changed its type
// or place, and a plug-in or core built with the other layout would then read the wrong bytes.
static_assert(sizeof(PRINT_FEATURE_OPTION) == 16);
static_assert(sizeof(OEMDMPARAM) == 72);
static_assert(offsetof(OEMDMPARAM, pdriverobj) == 8 && offsetof(OEMDMPARAM, pPublicDMIn) == 32);
static_assert(offsetof(OEMDMPARAM, pOEMDMOut) == 56 && offsetof(OEMDMPARAM, cbBufSize) == 64);
static_assert(sizeof(OEMUIOBJ) == 16);
static_assert(sizeof(OEMCUIPPARAM) == 120);
static_assert(offsetof(OEMCUIPPARAM, dwFlags) == 64 && offsetof(OEMCUIPPARAM, cOEMOptItems) == 96);
static_assert(sizeof(OEMUIPSPARAM) == 88);
static_assert(offsetof(OEMUIPSPARAM, dwFlags) == 72 && offsetof(OEMUIPSPARAM, pOemEntry) == 80);
static_assert(sizeof(DEVOBJ) == 64);
#else
// A build that does not define __x86_64__ is checked against 4-byte pointers. Without padding the
// sizes are simply four times the field count, for example 15 * 4 = 60 for OEMCUIPPARAM.
static_assert(sizeof(PRINT_FEATURE_OPTION) == 8);
static_assert(sizeof(OEMDMPARAM) == 36);
static_assert(offsetof(OEMDMPARAM, pdriverobj) == 4 && offsetof(OEMDMPARAM, pPublicDMIn) == 16);
static_assert(offsetof(OEMDMPARAM, pOEMDMOut) == 28 && offsetof(OEMDMPARAM, cbBufSize) == 32);
static_assert(sizeof(OEMUIOBJ) == 8);
static_assert(sizeof(OEMCUIPPARAM) == 60);
static_assert(offsetof(OEMCUIPPARAM, dwFlags) == 32 && offsetof(OEMCUIPPARAM, cOEMOptItems) == 48);
static_assert(sizeof(OEMUIPSPARAM) == 44);
static_assert(offsetof(OEMUIPSPARAM, dwFlags) == 36 && offsetof(OEMUIPSPARAM, pOemEntry) == 40);
static_assert(sizeof(DEVOBJ) == 32);
#endif
// With no pointers inside, one number serves both builds. It also catches a DWORD or LONG mapped
// to an 8-byte long, which would double the size.
static_assert(sizeof(OEM_DMEXTRAHEADER) == 12);
static_assert(sizeof(CUSTOMSIZEPARAM) == 12);
static_assert(sizeof(OEMPTOPTS) == 8);

// ---- Plug-in interfaces (implemented by plug-ins, called by the cores) ----

struct IPrintOemCommon : public IUnknown {
  // As the first method after the three of IUnknown it takes slot 3 and DevMode slot 4, in the
  // user-interface and render plug-ins alike. The core can therefore query either kind through
  // this common base.
  virtual HRESULT STDMETHODCALLTYPE GetInfo(DWORD dwMode, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) = 0;
  // dwMode takes an OEMDM_* value. The record is passed by a non-const pointer, so the plug-in can
  // answer through its fields as well as through the buffers they point to.
  virtual HRESULT STDMETHODCALLTYPE DevMode(DWORD dwMode, POEMDMPARAM pOemDMParam) = 0;
};

struct IPrintOemUI : public IPrintOemCommon {
  // The argument is a bare IUnknown, so the plug-in queries it for the interface it needs, such as
  // IID_IPrintCoreUI2. A successful query adds a reference, which the plug-in must release when it
  // has finished with the interface.
  virtual HRESULT STDMETHODCALLTYPE PublishDriverInterface(IUnknown* pIUnknown) = 0;
  // dwMode tells whether the options are for a document (OEMCUIP_DOCPROP) or for the printer
  // (OEMCUIP_PRNPROP).
  virtual HRESULT STDMETHODCALLTYPE CommonUIProp(DWORD dwMode, POEMCUIPPARAM pOemCUIPParam) = 0;
  virtual HRESULT STDMETHODCALLTYPE DocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) = 0;
  virtual HRESULT STDMETHODCALLTYPE DevicePropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) = 0;
  virtual HRESULT STDMETHODCALLTYPE DevQueryPrintEx(POEMUIOBJ poemuiobj, PDEVQUERYPRINT_INFO pDQPInfo,
                                                    PDEVMODEW pPublicDM, PVOID pOEMDM) = 0;
  // The capability's answer travels through *dwResult because the return value is taken by the
  // HRESULT. dwOld carries the earlier answer in, so a plug-in can build on it.
  virtual HRESULT STDMETHODCALLTYPE DeviceCapabilities(POEMUIOBJ poemuiobj, HANDLE hPrinter, PWSTR pDeviceName,
                                                       WORD wCapability, PVOID pOutput, PDEVMODEW pPublicDM,
                                                       PVOID pOEMDM, DWORD dwOld, DWORD* dwResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE UpgradePrinter(DWORD dwLevel, PBYTE pDriverUpgradeInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE PrinterEvent(PWSTR pPrinterName, INT iDriverEvent, DWORD dwFlags,
                                                 LPARAM lParam) = 0;
  virtual HRESULT STDMETHODCALLTYPE DriverEvent(DWORD dwDriverEvent, DWORD dwLevel, LPBYTE pDriverInfo,
                                                LPARAM lParam) = 0;
  // Two outputs belong together here: pvProfileData receives bytes and *pcbProfileData their
  // count, while *pflProfileData tells how to interpret them.
  virtual HRESULT STDMETHODCALLTYPE QueryColorProfile(HANDLE hPrinter, POEMUIOBJ poemuiobj, PDEVMODEW pPublicDM,
                                                      PVOID pOEMDM, ULONG ulQueryMode, VOID* pvProfileData,
                                                      ULONG* pcbProfileData, FLONG* pflProfileData) = 0;
  virtual HRESULT STDMETHODCALLTYPE FontInstallerDlgProc(HWND hWnd, UINT usMsg, WPARAM wParam, LPARAM lParam) = 0;
  virtual HRESULT STDMETHODCALLTYPE UpdateExternalFonts(HANDLE hPrinter, HANDLE hHeap, PWSTR pwstrCartridges) = 0;
};

struct IPrintOemUI2 : public IPrintOemUI {
  // New methods go into a derived interface so that the slots of IPrintOemUI stay put. This one
  // takes slot 17, right after UpdateExternalFonts in slot 16, and older callers never reach it.
  virtual HRESULT STDMETHODCALLTYPE QueryJobAttributes(HANDLE hPrinter, PDEVMODEW pDevmode, DWORD dwLevel,
                                                       LPBYTE lpAttributeInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE HideStandardUI(DWORD dwMode) = 0;
  // The meaning and size of both buffers depend on iEsc, so check cbIn and cbOut before casting.
  // The event's own result goes to *piResult, apart from the HRESULT.
  virtual HRESULT STDMETHODCALLTYPE DocumentEvent(HANDLE hPrinter, HDC hdc, INT iEsc, ULONG cbIn, PVOID pvIn,
                                                  ULONG cbOut, PVOID pvOut, PINT piResult) = 0;
};

struct IPrintOemPrintTicketProvider : public IUnknown {
  // In a parameter list INT* ppVersions[] means INT**. The provider therefore returns one pointer
  // to an array of INT, with its length in *cVersions; it does not fill an array of pointers.
  virtual HRESULT STDMETHODCALLTYPE GetSupportedVersions(HANDLE hPrinter, INT* ppVersions[], INT* cVersions) = 0;
  // version is one of the numbers that GetSupportedVersions reported, so that call comes first.
  // The namespaces come back as one array of BSTR, with its length in *cNamespaces.
  virtual HRESULT STDMETHODCALLTYPE BindPrinter(HANDLE hPrinter, INT version, POEMPTOPTS pOptions, INT* cNamespaces,
                                                BSTR** ppNamespaces) = 0;
  virtual HRESULT STDMETHODCALLTYPE PublishPrintTicketHelperInterface(IUnknown* pHelper) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryDeviceDefaultNamespace(BSTR* pbstrNamespaceUri) = 0;
  // The public and the private part of the device mode are separate buffers with separate byte
  // counts, and a write to either must stay within its own count.
  virtual HRESULT STDMETHODCALLTYPE ConvertPrintTicketToDevMode(IXMLDOMDocument2* pPrintTicket, ULONG cbDevmode,
                                                                PDEVMODEW pDevmode, ULONG cbDrvPrivateSize,
                                                                PVOID pPrivateDevmode) = 0;
  // The reverse direction also reverses the arguments: the device mode comes first and the ticket,
  // now the output document, last.
  virtual HRESULT STDMETHODCALLTYPE ConvertDevModeToPrintTicket(ULONG cbDevmode, PDEVMODEW pDevmode,
                                                                ULONG cbDrvPrivateSize, PVOID pPrivateDevmode,
                                                                IXMLDOMDocument2* pPrintTicket) = 0;
  virtual HRESULT STDMETHODCALLTYPE CompletePrintCapabilities(IXMLDOMDocument2* pPrintTicket,
                                                              IXMLDOMDocument2* pCapabilities) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExpandIntentOptions(IXMLDOMDocument2* pPrintTicket) = 0;
  virtual HRESULT STDMETHODCALLTYPE ValidatePrintTicket(IXMLDOMDocument2* pBaseTicket) = 0;
};

// The render plug-in. Only a few methods carry bodies in a typical plug-in;
// the others answer E_NOTIMPL.
struct IPrintOemUni : public IPrintOemCommon {
  // DisableDriver is the counterpart of this call, and EnablePDEV and DisablePDEV pair up within
  // that span for a single device. What an enabling call allocates is released in its partner.
  virtual HRESULT STDMETHODCALLTYPE EnableDriver(DWORD DriverVersion, DWORD cbSize, PDRVENABLEDATA pded) = 0;
  virtual HRESULT STDMETHODCALLTYPE DisableDriver() = 0;
  // cjGdiInfo and cjDevInfo are byte counts that limit what may be touched in the two records,
  // whereas cPatterns counts handles in phsurfPatterns. *pDevOem receives the plug-in's per-device
  // data.
  virtual HRESULT STDMETHODCALLTYPE EnablePDEV(PDEVOBJ pdevobj, PWSTR pPrinterName, ULONG cPatterns,
                                               HSURF* phsurfPatterns, ULONG cjGdiInfo, GDIINFO* pGdiInfo,
                                               ULONG cjDevInfo, DEVINFO* pDevInfo, PDRVENABLEDATA pded,
                                               PDEVOEM* pDevOem) = 0;
  virtual HRESULT STDMETHODCALLTYPE DisablePDEV(PDEVOBJ pdevobj) = 0;
  // Both device objects are passed together, so this is the place to carry state from the old
  // device's data over to the new one.
  virtual HRESULT STDMETHODCALLTYPE ResetPDEV(PDEVOBJ pdevobjOld, PDEVOBJ pdevobjNew) = 0;
  // Same signature as in IPrintOemUI but another slot: 10 here, 5 there. A pointer to one
  // interface must therefore never be cast to the other.
  virtual HRESULT STDMETHODCALLTYPE PublishDriverInterface(IUnknown* pIUnknown) = 0;
  // The method is asked for by its name as narrow text, and the HRESULT is the whole answer.
  // S_FALSE also passes SUCCEEDED, so a caller has to compare with S_OK to tell yes from no.
  virtual HRESULT STDMETHODCALLTYPE GetImplementedMethod(PSTR pMethodName) = 0;
  // pDevObj is a PVOID here, while the neighbouring methods take a PDEVOBJ, so the compiler won't
  // notice a wrong pointer.
  virtual HRESULT STDMETHODCALLTYPE DriverDMS(PVOID pDevObj, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) = 0;
  virtual HRESULT STDMETHODCALLTYPE CommandCallback(PDEVOBJ pdevobj, DWORD dwCallbackID, DWORD dwCount,
                                                    PDWORD pdwParams, INT* piResult) = 0;
  // The processed image is returned by pointer in *ppbResult, so it need not be written over
  // pSrcBitmap.
  virtual HRESULT STDMETHODCALLTYPE ImageProcessing(PDEVOBJ pdevobj, PBYTE pSrcBitmap,
                                                    PBITMAPINFOHEADER pBitmapInfoHeader, PBYTE pColorTable,
                                                    DWORD dwCallbackID, PIPPARAMS pIPParams, PBYTE* ppbResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE FilterGraphics(PDEVOBJ pdevobj, PBYTE pBuf, DWORD dwLen) = 0;
  // dwOutLen is the room in pOutBuf and must bound the writes, since compressed data can come out
  // longer than its input. *piResult carries the outcome apart from the HRESULT.
  virtual HRESULT STDMETHODCALLTYPE Compression(PDEVOBJ pdevobj, PBYTE pInBuf, PBYTE pOutBuf, DWORD dwInLen,
                                                DWORD dwOutLen, INT* piResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE HalftonePattern(PDEVOBJ pdevobj, PBYTE pHTPattern, DWORD dwHTPatternX,
                                                    DWORD dwHTPatternY, DWORD dwHTNumPatterns, DWORD dwCallbackID,
                                                    PBYTE pResource, DWORD dwResourceSize) = 0;
  virtual HRESULT STDMETHODCALLTYPE MemoryUsage(PDEVOBJ pdevobj, POEMMEMORYUSAGE pMemoryUsage) = 0;
  virtual HRESULT STDMETHODCALLTYPE TTYGetInfo(PDEVOBJ pdevobj, DWORD dwInfoIndex, PVOID pOutputBuf, DWORD dwSize,
                                               DWORD* pcbcNeeded) = 0;
  virtual HRESULT STDMETHODCALLTYPE DownloadFontHeader(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, DWORD* pdwResult) = 0;
  // hGlyph is a ULONG_PTR so that it keeps a full pointer width on x86-64; storing it in a DWORD
  // would cut off the upper half.
  virtual HRESULT STDMETHODCALLTYPE DownloadCharGlyph(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, ULONG_PTR hGlyph,
                                                      PDWORD pdwWidth, DWORD* pdwResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE TTDownloadMethod(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, DWORD* pdwResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE OutputCharStr(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, DWORD dwType, DWORD dwCount,
                                                  PVOID pGlyph) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendFontCmd(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, PFINVOCATION pFInv) = 0;
  // No device object is passed, so the device has to be found through the surface. The ten
  // parameters match those of IPrintOemDriverUni::DrvUniTextOut in type and order, which lets a
  // plug-in forward the call unchanged.
  virtual HRESULT STDMETHODCALLTYPE TextOutAsBitmap(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco,
                                                    RECTL* prclExtra, RECTL* prclOpaque, BRUSHOBJ* pboFore,
                                                    BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) = 0;
};

struct IPrintOemUni2 : public IPrintOemUni {
  // Receives output bytes in the plug-in; *pcbWritten reports how many it took, which may differ
  // from cbBuffer.
  virtual HRESULT STDMETHODCALLTYPE WritePrinter(PDEVOBJ pdevobj, PVOID pBuf, DWORD cbBuffer, PDWORD pcbWritten) = 0;
};

struct IPrintOemUni3 : public IPrintOemUni2 {
  // *pbAdjustmentDone separates "understood but nothing changed" from "changed", which the HRESULT
  // alone would not tell. This is slot 27, the last of the render chain.
  virtual HRESULT STDMETHODCALLTYPE GetPDEVAdjustment(PDEVOBJ pdevobj, DWORD dwAdjustType, PVOID pBuf, DWORD cbBuffer,
                                                      BOOL* pbAdjustmentDone) = 0;
};

// ---- Core interfaces (implemented by the cores, called by plug-ins) ----

// The render core's services to the render plug-in.
struct IPrintOemDriverUni : public IUnknown {
  // pcbNeeded lets a caller learn the size an answer needs, while pdwOptionsReturned counts
  // options, not bytes.
  virtual HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID pdriverobj, PCSTR Feature, PVOID pOutput, DWORD cbSize,
                                                        PDWORD pcbNeeded, PDWORD pdwOptionsReturned) = 0;
  // Compare *pdwResult with cbSize as well as testing the HRESULT, so that a partial write does
  // not go unnoticed.
  virtual HRESULT STDMETHODCALLTYPE DrvWriteSpoolBuf(PDEVOBJ pdevobj, PVOID pBuffer, DWORD cbSize,
                                                     DWORD* pdwResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE DrvXMoveTo(PDEVOBJ pdevobj, INT x, DWORD dwFlags, INT* piResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE DrvYMoveTo(PDEVOBJ pdevobj, INT y, DWORD dwFlags, INT* piResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE DrvGetStandardVariable(PDEVOBJ pdevobj, DWORD dwIndex, PVOID pBuffer, DWORD cbSize,
                                                           PDWORD pcbNeeded) = 0;
  virtual HRESULT STDMETHODCALLTYPE DrvGetGPDData(PDEVOBJ pdevobj, DWORD dwType, PVOID pInputData, PVOID pBuffer,
                                                  DWORD cbSize, PDWORD pcbNeeded) = 0;
  virtual HRESULT STDMETHODCALLTYPE DrvUniTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco,
                                                  RECTL* prclExtra, RECTL* prclOpaque, BRUSHOBJ* pboFore,
                                                  BRUSHOBJ* pboOpaque, POINTL* pptlBrushOrg, MIX mix) = 0;
  // Unlike DrvWriteSpoolBuf it has no result pointer, so the HRESULT is all the caller learns.
  virtual HRESULT STDMETHODCALLTYPE DrvWriteAbortBuf(PDEVOBJ pdevobj, PVOID pBuffer, DWORD cbSize, DWORD dwWait) = 0;
};

// Settings of the core, by feature and option keyword. String and array
// results are owned by the helper and stay valid while it lives.
struct IPrintCoreHelper : public IUnknown {
  // The device mode is const and only read. *ppszOption points into the helper's storage, so the
  // caller must not free it and must copy it to keep it beyond the helper's life.
  virtual HRESULT STDMETHODCALLTYPE GetOption(const DEVMODEW* pDevmode, DWORD cbSize, PCSTR pszFeatureRequested,
                                              PCSTR* ppszOption) = 0;
  // cPairs counts feature and option pairs, not strings: two settings make cPairs 2 with four
  // strings. Check *pcPairsWritten and *pdwResult too, as they report how many pairs went in and
  // whether a conflict remains.
  virtual HRESULT STDMETHODCALLTYPE SetOptions(DEVMODEW* pDevmode, DWORD cbSize, BOOL bResolveConflicts,
                                               const PRINT_FEATURE_OPTION* pFOPairs, DWORD cPairs,
                                               DWORD* pcPairsWritten, DWORD* pdwResult) = 0;
  // The extra pointer level returns the address of a ready array of strings, so the caller passes
  // the address of a PCSTR* and allocates nothing.
  virtual HRESULT STDMETHODCALLTYPE EnumConstrainedOptions(const DEVMODEW* pDevmode, DWORD cbSize,
                                                           PCSTR pszFeatureKeyword, PCSTR** pConstrainedOptionList,
                                                           DWORD* pdwNumOptions) = 0;
  virtual HRESULT STDMETHODCALLTYPE WhyConstrained(const DEVMODEW* pDevmode, DWORD cbSize, PCSTR pszFeatureKeyword,
                                                   PCSTR pszOptionKeyword, const PRINT_FEATURE_OPTION** ppFOConstraints,
                                                   DWORD* pdwNumOptions) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumFeatures(PCSTR** pFeatureList, DWORD* pdwNumFeatures) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumOptions(PCSTR pszFeatureKeyword, PCSTR** pOptionList, DWORD* pdwNumOptions) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFontSubstitution(PCWSTR pszTrueTypeFontName, PCWSTR* ppszDevFontName) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFontSubstitution(PCWSTR pszTrueTypeFontName, PCWSTR pszDevFontName) = 0;
  // The parameters follow the order of CoCreateInstance. By COM rules the object in *ppv carries a
  // reference that the caller must release.
  virtual HRESULT STDMETHODCALLTYPE CreateInstanceOfMSXMLObject(REFCLSID rclsid, IUnknown* pUnkOuter,
                                                                DWORD dwClsContext, REFIID riid, LPVOID* ppv) = 0;
};

struct IPrintCoreHelperUni : public IPrintCoreHelper {
  // The snapshot comes back as a COM stream, not as helper storage, so the caller owns a reference
  // and releases it.
  virtual HRESULT STDMETHODCALLTYPE CreateGDLSnapshot(DEVMODEW* pDevmode, DWORD cbSize, DWORD dwFlags,
                                                      IStream** ppSnapshotStream) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateDefaultGDLSnapshot(DWORD dwFlags, IStream** ppSnapshotStream) = 0;
};

// Attribute answers point into the helper's own storage (*ppbData, *pcbSize).
struct IPrintCoreHelperPS : public IPrintCoreHelper {
  // *pdwDataType receives an EATTRIBUTE_DATATYPE that says how to read the *pcbSize bytes at
  // *ppbData. For kADT_CUSTOMSIZEPARAMS, for instance, expect 60 bytes.
  virtual HRESULT STDMETHODCALLTYPE GetGlobalAttribute(PCSTR pszAttribute, DWORD* pdwDataType, PBYTE* ppbData,
                                                       DWORD* pcbSize) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFeatureAttribute(PCSTR pszFeatureKeyword, PCSTR pszAttribute, DWORD* pdwDataType,
                                                        PBYTE* ppbData, DWORD* pcbSize) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOptionAttribute(PCSTR pszFeatureKeyword, PCSTR pszOptionKeyword,
                                                       PCSTR pszAttribute, DWORD* pdwDataType, PBYTE* ppbData,
                                                       DWORD* pcbSize) = 0;
};

// The core's services during the user interface.
struct IPrintOemDriverUI : public IUnknown {
  // The methods of this base keep their slots in IPrintCoreUI2, so a pointer to the larger
  // interface also serves code that knows only this one.
  virtual HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID pci, PCSTR Feature, PVOID pOutput, DWORD cbSize,
                                                        PDWORD pcbNeeded, PDWORD pdwOptionsReturned) = 0;
  virtual HRESULT STDMETHODCALLTYPE DrvUpgradeRegistrySetting(HANDLE hPrinter, PCSTR pFeature, PCSTR pOption) = 0;
  virtual HRESULT STDMETHODCALLTYPE DrvUpdateUISetting(PVOID pci, PVOID pOptItem, DWORD dwPreviousSelection,
                                                       DWORD dwMode) = 0;
};

// Lists are multi-strings ("a\0b\0\0"); every answer is sized in two calls:
// a short or missing buffer gives E_OUTOFMEMORY with *pcbNeeded set.
struct IPrintCoreUI2 : public IPrintOemDriverUI {
  // cbIn is a byte count that includes both closing zeros: "a\0b\0\0" is 5. The same two-call
  // sizing applies to the output, so call again with at least *pcbNeeded bytes.
  virtual HRESULT STDMETHODCALLTYPE GetOptions(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pmszFeaturesRequested,
                                               DWORD cbIn, PSTR pmszFeatureOptionBuf, DWORD cbSize,
                                               PDWORD pcbNeeded) = 0;
  // Features and options alternate in one multi-string: "Duplex\0None\0\0" is one pair in 6 + 1 +
  // 4 + 1 + 1 = 13 bytes. An odd number of strings would leave a feature without its option.
  virtual HRESULT STDMETHODCALLTYPE SetOptions(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pmszFeatureOptionBuf,
                                               DWORD cbIn, PDWORD pdwResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumConstrainedOptions(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pszFeatureKeyword,
                                                           PSTR pmszConstrainedOptionList, DWORD cbSize,
                                                           PDWORD pcbNeeded) = 0;
  virtual HRESULT STDMETHODCALLTYPE WhyConstrained(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pszFeatureKeyword,
                                                   PCSTR pszOptionKeyword, PSTR pmszReasonList, DWORD cbSize,
                                                   PDWORD pcbNeeded) = 0;
  // The data is copied into the caller's buffer, whereas IPrintCoreHelperPS returns a pointer to
  // its own storage under the same method name. Code moved from one to the other has to change its
  // ownership handling.
  virtual HRESULT STDMETHODCALLTYPE GetGlobalAttribute(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pszAttribute,
                                                       PDWORD pdwDataType, PBYTE pbData, DWORD cbSize,
                                                       PDWORD pcbNeeded) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFeatureAttribute(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pszFeatureKeyword,
                                                        PCSTR pszAttribute, PDWORD pdwDataType, PBYTE pbData,
                                                        DWORD cbSize, PDWORD pcbNeeded) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOptionAttribute(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pszFeatureKeyword,
                                                       PCSTR pszOptionKeyword, PCSTR pszAttribute, PDWORD pdwDataType,
                                                       PBYTE pbData, DWORD cbSize, PDWORD pcbNeeded) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumFeatures(POEMUIOBJ poemuiobj, DWORD dwFlags, PSTR pmszFeatureList, DWORD cbSize,
                                                 PDWORD pcbNeeded) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumOptions(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pszFeatureKeyword,
                                                PSTR pmszOptionList, DWORD cbSize, PDWORD pcbNeeded) = 0;
  virtual HRESULT STDMETHODCALLTYPE QuerySimulationSupport(HANDLE hPrinter, DWORD dwLevel, PBYTE pCaps, DWORD cbSize,
                                                           PDWORD pcbNeeded) = 0;
};

// {C6A7A9D0-774C-11D1-947F-00A0C90640B8}
inline constexpr IID IID_IPrintOemUI = {0xC6A7A9D0, 0x774C, 0x11D1, {0x94, 0x7F, 0x00, 0xA0, 0xC9, 0x06, 0x40, 0xB8}};
// {292515F9-B54B-489B-9275-BAB56821395E}
inline constexpr IID IID_IPrintOemUI2 = {0x292515F9, 0xB54B, 0x489B, {0x92, 0x75, 0xBA, 0xB5, 0x68, 0x21, 0x39, 0x5E}};
// {BCF5E011-F60A-49FF-AB2F-E06F4ABDF281}
inline constexpr IID IID_IPrintOemPrintTicketProvider = {
    0xBCF5E011, 0xF60A, 0x49FF, {0xAB, 0x2F, 0xE0, 0x6F, 0x4A, 0xBD, 0xF2, 0x81}};
// {4E4A7747-BC76-4AED-ACC8-C76AF22AAD43}
inline constexpr IID IID_IPrintOemUni3 = {0x4E4A7747, 0xBC76, 0x4AED, {0xAC, 0xC8, 0xC7, 0x6A, 0xF2, 0x2A, 0xAD, 0x43}};
// {D67EBBF1-78BF-11D1-9480-00A0C90640B8}
inline constexpr IID IID_IPrintOemDriverUni = {
    0xD67EBBF1, 0x78BF, 0x11D1, {0x94, 0x80, 0x00, 0xA0, 0xC9, 0x06, 0x40, 0xB8}};
// {A89EC53E-3905-49C6-9C1A-C0A88117FDB6}: the base helper; the render
// plug-in asks for the host-based helper under this one.
inline constexpr IID IID_IPrintCoreHelper = {
    0xA89EC53E, 0x3905, 0x49C6, {0x9C, 0x1A, 0xC0, 0xA8, 0x81, 0x17, 0xFD, 0xB6}};
// {7E8E51D6-E5EE-4426-817B-958B9444EB79}
inline constexpr IID IID_IPrintCoreHelperUni = {
    0x7E8E51D6, 0xE5EE, 0x4426, {0x81, 0x7B, 0x95, 0x8B, 0x94, 0x44, 0xEB, 0x79}};
// {C2C14F6F-95D3-4D63-96CF-6BD9E6C907C2}
inline constexpr IID IID_IPrintCoreHelperPS = {
    0xC2C14F6F, 0x95D3, 0x4D63, {0x96, 0xCF, 0x6B, 0xD9, 0xE6, 0xC9, 0x07, 0xC2}};
// {085CCFCA-3ADF-4C9E-B491-D851A6EDC997}
inline constexpr IID IID_IPrintCoreUI2 = {0x085CCFCA, 0x3ADF, 0x4C9E, {0xB4, 0x91, 0xD8, 0x51, 0xA6, 0xED, 0xC9, 0x97}};
// The OEM render plug-in class {6D6ABF26-9F38-11D1-882A-00C04FB961EC}.
inline constexpr CLSID CLSID_OEMRENDER = {0x6D6ABF26, 0x9F38, 0x11D1, {0x88, 0x2A, 0x00, 0xC0, 0x4F, 0xB9, 0x61, 0xEC}};
// The OEM user-interface plug-in class {ABCE80D7-9F46-11D1-882A-00C04FB961EC}.
inline constexpr CLSID CLSID_OEMUI = {0xABCE80D7, 0x9F46, 0x11D1, {0x88, 0x2A, 0x00, 0xC0, 0x4F, 0xB9, 0x61, 0xEC}};
// The print-ticket provider class {AD223CA4-9BA8-418C-AC82-63A89045F41C}.
inline constexpr CLSID CLSID_OEMPTPROVIDER = {
    0xAD223CA4, 0x9BA8, 0x418C, {0xAC, 0x82, 0x63, 0xA8, 0x90, 0x45, 0xF4, 0x1C}};

// ---- Structured exceptions of a faulting core ----
// On Windows a core helper that faults raises an access violation that the
// caller catches with __try/__except. Here the helper throws this type and
// the caller writes QV_TRY { ... } QV_EXCEPT { ... }; any other exception
// passes through, as with an __except filter for that one code.
#define EXCEPTION_ACCESS_VIOLATION ((DWORD)0xC0000005L)

namespace Stand {
// Because it derives from std::exception, a handler for that base placed inside the guarded block
// would catch it before QV_EXCEPT does.
struct AccessViolation : std::exception {
  DWORD code() const noexcept { return EXCEPTION_ACCESS_VIOLATION; }
  const char* what() const noexcept override { return "access violation (0xC0000005)"; }
};
}  // namespace Stand

// A plain C++ try, so a QV_EXCEPT block must follow directly, and destructors of the locals inside
// run when the helper throws.
#define QV_TRY try
// The exception is caught by reference and left unnamed, so the handler body can't query it; it
// already knows the one code this type stands for.
#define QV_EXCEPT catch (const ::Stand::AccessViolation&)
