// The document events a user-interface plug-in receives from the print core,
// and the escape block the escape event carries.
#pragma once

#include <cstddef>

#include "win/types.h"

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
