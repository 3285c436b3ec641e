// The raw TCP channel to a network device's print port, outside any job:
// one request with its reply, or a kept connection with keep-alive.
#pragma once

#include <cstdint>

#include "statmon.h"

namespace Statmon {

class RawChannel;

RawChannel* RawChannelCreate(BOOL blocking, BOOL keepAlive);
void RawChannelDestroy(RawChannel* channel);
BOOL RawConnect(RawChannel* channel, const char* host);
BOOL RawSend(RawChannel* channel, const void* data, DWORD length);
BOOL RawReceive(RawChannel* channel, char* buffer, DWORD size, DWORD* received);
BOOL RawRequest(const char* host, const void* data, DWORD length, char* reply, DWORD replySize, DWORD* replyLength);
BOOL RawOpen(RawChannel** channelOut, const char* host, BOOL keepAlive);
BOOL RawSendOn(RawChannel* channel, const void* data, DWORD length);
BOOL RawCollect(RawChannel* channel, char* reply, DWORD size, DWORD* replyLength);
BOOL RawClose(RawChannel* channel);

// For tests: the channel's last socket error, its keep-alive period and wait
// count; the TCP port connections go to (9100 unless a test moves it).
int RawLastError(const RawChannel* channel);
DWORD RawKeepAlivePeriod(const RawChannel* channel);
DWORD RawWaits(const RawChannel* channel);
void SetRawPort(uint16_t port);
// For tests: the receive and connect time-outs in milliseconds (10000 each;
// 0 restores the default), so that a wait for a silent device is short.
void SetRawTimeouts(DWORD receiveMs, DWORD connectMs);
DWORD RawReceiveTimeout();
DWORD RawConnectTimeout();

// The PJL request of a network port over a one-shot channel.
BOOL RawPjlRequest(PortRecord* port, const char* command, char* out, DWORD size);
void InstallRawParts();

}  // namespace Statmon
