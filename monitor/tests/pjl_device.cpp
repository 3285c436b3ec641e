#include "pjl_device.h"

namespace StatmonTest {

Stand::FakeDevice PjlDevice::Attach(const std::shared_ptr<PjlDevice>& d) {
  Stand::FakeDevice f;
  f.write = [d](const std::string& bytes) {
    DWORD n = static_cast<DWORD>(bytes.size());
    switch (d->writes) {
      case Writes::All: return Stand::DeviceWrite{n, 0};
      case Writes::Silent: return Stand::DeviceWrite{0, 0};
      case Writes::PerWrite: return Stand::DeviceWrite{n < d->perWrite ? n : d->perWrite, 0};
      case Writes::FailAfterPart: return Stand::DeviceWrite{n < d->perWrite ? n : d->perWrite, d->error};
    }
    return Stand::DeviceWrite{n, 0};
  };
  f.read = [d](DWORD) {
    if (d->replies.empty()) return Stand::DeviceRead{"", d->readError};
    std::string r = d->replies.front();
    d->replies.pop_front();
    return Stand::DeviceRead{r, 0};
  };
  f.control = [d](DWORD control, const std::string&, DWORD outSize) {
    d->controls.push_back(control);
    d->offered.push_back(outSize);
    if (d->silent) return Stand::DeviceRead{"", 0};
    if (control == 0x16000C) return Stand::DeviceRead{d->deviceId, 0};
    if (control == 0x220414) {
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

std::string Written(const std::vector<Stand::PortCall>& calls) {
  std::string all;
  for (const auto& c : calls)
    if (c.function == "WritePort") all += c.bytes;
  return all;
}

}  // namespace StatmonTest
