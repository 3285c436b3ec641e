// Filling the job-information block for a document from the spooler, the
// system and the job's settings (read through the block's owner).
#pragma once

#include <string>

#include "jobinfo/JobInfo.h"
#include "windows.h"

namespace Qvpf {

class IDeviceModelMgr;

// Spooler names, user and host, the local address when marking is on, the
// N-up count, the job settings and the job-owner strings. True.
bool JobInfo_FillForDocument(JobInfoBlock* block, HANDLE printer);
// Fields 1-5 and 7; true when both spooler queries answered.
bool JobInfo_SetSpoolerNames(JobInfoBlock* block, HANDLE printer, DWORD jobId);
// Fields 12, 13, 16, 17, 18, 19 and 21.
void JobInfo_SetJobSettings(JobInfoBlock* block);
// 0: the "_User" settings, 1: the "_Admin" ones.
void JobInfo_SetAccountRecord(JobInfoBlock* block, int set);
void JobInfo_SetOwnerNames(JobInfoBlock* block, int set);
// Fields 14 and 15 through the job-owner library; the library's answer.
bool JobInfo_SetJobOwnerStrings(JobInfoBlock* block);
// The account set the settings choose: 1 only for "Administrator".
int JobInfo_AccountSet(IDeviceModelMgr* manager);

// Whether the account prompt would ask at print time for this job type.
bool CheckAccountPopup(IDeviceModelMgr* manager, const std::string& jobType);

}  // namespace Qvpf
