/*
 * Plays a printer that speaks PJL behind a fake port. Bytes accepted by the write callback are
 * gathered into lines, the lines append replies to `output`, and reads hand that text out from
 * position `sent`. The fault settings cut, break off or replace this stream on the way. The
 * callbacks hold the device's lock while they run, and the private helpers rely on that. Two
 * functions at the end turn recorded port calls back into documents and bytes.
 */
#include "pjl_device.h"

#include "stand/clock.h"

namespace StatmonTest {
namespace {

// The quoted name of a "NAME=" in a PJL line, quotes included; "" without.
std::string NameIn(const std::string& line) {
  size_t at = line.find("NAME=");
  if (at == std::string::npos) return {};
  std::string rest = line.substr(at + 5);
  while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.pop_back();
  return rest;
}

}  // namespace

// The keys carry no line end, because TakeLine strips it before the lookup. Each answer repeats
// its query as the first line and ends with a form feed.
std::map<std::string, std::string> PjlDevice::DefaultAnswers() {
  return {
      {"@PJL INFO STATUS", "@PJL INFO STATUS\r\nCODE=10001\r\nDISPLAY=\"READY\"\r\nONLINE=TRUE\r\n\f"},
      {"@PJL INFO CONFIG", "@PJL INFO CONFIG\r\nIN TRAYS [2 ENUMERATED]\r\n\tINTRAY1\r\n\tINTRAY2\r\n"
                           "INTRAY2TYPE=LARGE\r\nDUPLEX\r\nMEMORY=65536\r\n\f"},
      {"@PJL INFO VARIABLES", "@PJL INFO VARIABLES\r\nPOWERSAVETIME=30 [4 ENUMERATED]\r\n\t1\r\n\t15\r\n\t30\r\n"
                              "\t60\r\nPAPERTYPE3=RECYCLE\r\nOUTBIN=OUTTRAY1 [2 ENUMERATED]\r\n\tOUTTRAY1\r\n"
                              "\tOUTTRAY2\r\n\f"},
      {"@PJL INFO PAGECOUNT", "@PJL INFO PAGECOUNT\r\nPAGECOUNT=12345\r\n\f"},
      {"@PJL INFO SERVICETAG", "@PJL INFO SERVICETAG\r\n7QXK29ABZZ\r\n\f"},
      {"@PJL INQUIRE OUTBIN", "@PJL INQUIRE OUTBIN\r\nOUTTRAY2\r\n\f"},
      {"@PJL DINQUIRE LANG", "@PJL DINQUIRE LANG\r\nJAPANESE\r\n\f"},
  };
}

void PjlDevice::Reconnect() {
  std::lock_guard<std::recursive_mutex> g(lock);
  disconnected = false;
  disconnectAt = SIZE_MAX;
  // `sent` is an index into `output`, so the two are reset together; an old index would hold back
  // new replies until the text had grown past it. Queued `replies`, `cutAt` and the `ustatus`
  // switch keep their values.
  output.clear();
  sent = 0;
}

void PjlDevice::Send(const std::string& text) {
  std::lock_guard<std::recursive_mutex> g(lock);
  output += text;
}

void PjlDevice::TakeLine(const std::string& raw) {
  // Whatever stands before "@PJL" is skipped, such as the escape sequence that opens a job. A line
  // without it is print data and is not recorded.
  size_t at = raw.find("@PJL");
  if (at == std::string::npos) return;
  std::string line = raw.substr(at);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  lines.push_back(line);
  if (line.rfind("@PJL USTATUSOFF", 0) == 0) {
    ustatus = false;
  } else if (line.rfind("@PJL USTATUS JOB=ON", 0) == 0) {
    ustatus = true;
  } else if (line.rfind("@PJL JOB", 0) == 0) {
    currentJob_ = NameIn(line);
    if (ustatus) output += "@PJL USTATUS JOB\r\nSTART\r\nNAME=" + currentJob_ + "\r\n\f";
  } else if (line.rfind("@PJL EOJ", 0) == 0) {
    if (ustatus) {
      std::string name = NameIn(line);
      // With two pages the job's end yields PAGE 1, PAGE 2, the garbage if set, then END, all
      // queued at once for later reads.
      for (int page = 1; page <= pagesPerJob; ++page)
        output += "@PJL USTATUS PAGE\r\n" + std::to_string(page) + "\r\n\f";
      output += garbage;
      output += "@PJL USTATUS JOB\r\nEND\r\nNAME=" + name + "\r\nPAGES=" + std::to_string(pagesPerJob) + "\r\n\f";
    }
  } else if (auto a = answers.find(line); a != answers.end()) {
    output += a->second;
  }
}

Stand::DeviceRead PjlDevice::Read(DWORD size) {
  // Scripted replies go first, even when the device counts as disconnected.
  if (!replies.empty()) {
    std::string r = replies.front();
    replies.pop_front();
    return Stand::DeviceRead{r, 0};
  }
  if (disconnected) return Stand::DeviceRead{"", ERROR_DEVICE_NOT_CONNECTED};
  size_t end = output.size() < cutAt ? output.size() : cutAt;
  if (sent >= disconnectAt) {
    disconnected = true;
    return Stand::DeviceRead{"", ERROR_DEVICE_NOT_CONNECTED};
  }
  if (sent < end) {
    size_t n = end - sent;
    if (n > size) n = size;
    // Stops the read at the disconnect point. With `disconnectAt` 10, `sent` 6 and 8 bytes wanted,
    // 4 are returned, and the next read finds `sent` at 10 and fails.
    if (sent + n > disconnectAt) n = disconnectAt - sent;
    std::string r = output.substr(sent, n);
    sent += n;
    return Stand::DeviceRead{r, 0};
  }
  if (endless) {
    if (sent == output.size()) {
      output += "@PJL USTATUS DEVICE\r\nDISPLAY=\"";
      sent = output.size();
      return Stand::DeviceRead{"@PJL USTATUS DEVICE\r\nDISPLAY=\"", 0};
    }
    return Stand::DeviceRead{std::string(size, 'z'), 0};
  }
  // With `readError` left at 0 this is a successful read of no bytes.
  return Stand::DeviceRead{"", readError};
}

Stand::FakeDevice PjlDevice::Attach(const std::shared_ptr<PjlDevice>& d) {
  Stand::FakeDevice f;
  f.write = [d](const std::string& bytes) {
    std::lock_guard<std::recursive_mutex> g(d->lock);
    DWORD n = static_cast<DWORD>(bytes.size());
    Stand::DeviceWrite w{n, 0};
    switch (d->writes) {
      case Writes::All: break;
      case Writes::Silent: w = {0, 0}; break;
      case Writes::PerWrite: w = {n < d->perWrite ? n : d->perWrite, 0}; break;
      case Writes::FailAfterPart: w = {n < d->perWrite ? n : d->perWrite, d->error}; break;
    }
    // The device reads what it took, line by line.
    if (!d->speaksPjl) return w;
    // Only the bytes taken count as read, so a line split over several short writes is put
    // together here before TakeLine sees it.
    d->pendingLine_ += bytes.substr(0, w.taken);
    for (size_t nl; (nl = d->pendingLine_.find('\n')) != std::string::npos;) {
      d->TakeLine(d->pendingLine_.substr(0, nl + 1));
      d->pendingLine_.erase(0, nl + 1);
    }
    // No newline is left at this point, so long binary data would pile up. The newest 4096 bytes
    // stay, in case a PJL line has begun in them.
    if (d->pendingLine_.size() > 4096) d->pendingLine_.erase(0, d->pendingLine_.size() - 4096);
    return w;
  };
  f.read = [d](DWORD size) {
    std::lock_guard<std::recursive_mutex> g(d->lock);
    return d->Read(size);
  };
  f.control = [d](DWORD control, const std::string&, DWORD outSize) {
    std::lock_guard<std::recursive_mutex> g(d->lock);
    d->controls.push_back(control);
    d->offered.push_back(outSize);
    d->controlTimes.push_back(Stand::NowTicks());
    // The request is already recorded above. A silent or vanished device answers with success and
    // no data, not with an error.
    if (d->silent || d->disconnected || d->sent >= d->disconnectAt) return Stand::DeviceRead{"", 0};
    if (control == 0x16000C) return Stand::DeviceRead{d->deviceId, 0};
    if (control == 0x220414) {
      // This request's answer has a two-byte length in front, high byte first, that counts itself.
      // The default ID of 49 characters gives 51, sent as 0x00 0x33.
      size_t n = d->deviceId.size() + 2;
      std::string prefixed;
      prefixed += static_cast<char>(n >> 8);
      prefixed += static_cast<char>(n & 0xFF);
      return Stand::DeviceRead{prefixed + d->deviceId, 0};
    }
    return Stand::DeviceRead{"", ERROR_NOT_SUPPORTED};
  };
  return f;
}

std::shared_ptr<PjlDevice> AddPjlPort(std::u16string_view port) {
  auto d = std::make_shared<PjlDevice>();
  Stand::AddFakePort(port, PjlDevice::Attach(d));
  return d;
}

std::vector<Document> Documents(const std::vector<Stand::PortCall>& calls) {
  std::vector<Document> docs;
  for (const auto& c : calls) {
    // A refused StartDocPort opens no document, and writes before the first document are dropped.
    if (c.function == "StartDocPort" && c.result) {
      docs.push_back({c.document, c.jobId, "", false});
    } else if (c.function == "WritePort" && !docs.empty()) {
      docs.back().bytes += c.bytes;
    } else if (c.function == "EndDocPort" && !docs.empty()) {
      docs.back().ended = true;
    }
  }
  return docs;
}

// Unlike Documents, this includes bytes written outside any document.
std::string Written(const std::vector<Stand::PortCall>& calls) {
  std::string all;
  for (const auto& c : calls)
    if (c.function == "WritePort") all += c.bytes;
  return all;
}

}  // namespace StatmonTest
