// The document events a user-interface plug-in receives from the print core,
// and the escape block the escape event carries.
#pragma once

#include <cstddef>

#include "win/types.h"
#include "win/devmode.h"

#define DOCUMENTEVENT_FIRST 1
#define DOCUMENTEVENT_CREATEDCPRE 1
#define DOCUMENTEVENT_CREATEDCPOST 2
#define DOCUMENTEVENT_RESETDCPRE 3
#define DOCUMENTEVENT_RESETDCPOST 4
#define DOCUMENTEVENT_STARTDOC 5
#define DOCUMENTEVENT_STARTDOCPRE 5
#define DOCUMENTEVENT_STARTPAGE 6
#define DOCUMENTEVENT_ENDPAGE 7
#define DOCUMENTEVENT_ENDDOC 8
#define DOCUMENTEVENT_ENDDOCPRE 8
#define DOCUMENTEVENT_ABORTDOC 9
#define DOCUMENTEVENT_DELETEDC 10
#define DOCUMENTEVENT_ESCAPE 11
#define DOCUMENTEVENT_ENDDOCPOST 12
#define DOCUMENTEVENT_STARTDOCPOST 13
#define DOCUMENTEVENT_QUERYFILTER 14

// Results of a document event.
#define DOCUMENTEVENT_UNSUPPORTED 0
#define DOCUMENTEVENT_SUCCESS 1
#define DOCUMENTEVENT_FAILURE (-1)

// The input of DOCUMENTEVENT_ESCAPE: the escape of ExtEscape.
typedef struct _DOCEVENT_ESCAPE {
  int iEscape;
  int cjInput;
  PVOID pvInData;
} DOCEVENT_ESCAPE, *PDOCEVENT_ESCAPE;

static_assert(offsetof(DOCEVENT_ESCAPE, cjInput) == 4 && offsetof(DOCEVENT_ESCAPE, pvInData) == 8);
#if defined(__x86_64__)
static_assert(sizeof(DOCEVENT_ESCAPE) == 16);
#else
static_assert(sizeof(DOCEVENT_ESCAPE) == 12);
#endif

// The output of DOCUMENTEVENT_QUERYFILTER: room for cElementsAllocated event
// numbers; the plug-in lists the events it wants in aDocEventCall.
typedef struct _DOCEVENT_FILTER {
  UINT cbSize;
  UINT cElementsAllocated;
  UINT cElementsNeeded;
  UINT cElementsReturned;
  DWORD aDocEventCall[1];
} DOCEVENT_FILTER, *PDOCEVENT_FILTER;

static_assert(sizeof(DOCEVENT_FILTER) == 20 && offsetof(DOCEVENT_FILTER, aDocEventCall) == 16);

// The input of DOCUMENTEVENT_CREATEDCPRE: the context being created.
typedef struct _DOCEVENT_CREATEDCPRE {
  PWSTR pszDriver;
  PWSTR pszDevice;
  PDEVMODEW pdm;
  BOOL bIC;  // an information context (CreateICW)
} DOCEVENT_CREATEDCPRE, *PDOCEVENT_CREATEDCPRE;

#if defined(__x86_64__)
static_assert(sizeof(DOCEVENT_CREATEDCPRE) == 32 && offsetof(DOCEVENT_CREATEDCPRE, bIC) == 24);
#else
static_assert(sizeof(DOCEVENT_CREATEDCPRE) == 16 && offsetof(DOCEVENT_CREATEDCPRE, bIC) == 12);
#endif
