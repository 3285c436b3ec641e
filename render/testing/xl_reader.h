// A strict reader of PCL XL streams in the binary low-byte-first binding,
// written from the published protocol (class 2.1) for tests: it checks the
// stream header line, every tag, each attribute's value type, each
// operator's attributes, embedded-data lengths and operator brackets, and
// gives the operators with their typed values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Qvpf::Testing {

struct XlAttribute {
  uint16_t id = 0;
  uint8_t type = 0;            // data-type tag
  std::vector<double> values;  // one, two (xy), four (box) or the array's elements
  std::string Text() const;    // the elements of a ubyte array as characters
};

struct XlOperator {
  uint8_t code = 0;
  size_t offset = 0;  // of the operator byte
  std::vector<XlAttribute> attributes;
  std::vector<uint8_t> data;  // embedded data that followed
  const XlAttribute* Find(uint16_t id) const;
};

struct XlStream {
  bool ok = false;
  std::string error;   // with the byte offset, when not ok
  std::string header;  // the stream header line, without its line feed
  std::vector<XlOperator> operators;
};

// A whole stream: header line, session and data source, pages; everything
// closed at its end.
XlStream ReadXlStream(const std::vector<uint8_t>& bytes);
// A run of operators as a writer produced it: no header and no session or
// page brackets required, the other brackets checked.
XlStream ReadXlFragment(const std::vector<uint8_t>& bytes);

const char* XlOperatorName(uint8_t code);
const char* XlAttributeName(uint16_t id);
// "SetPageOrigin PageOrigin=(20005,15)"; embedded data as "<data N>".
std::string Describe(const XlOperator& op);
std::vector<std::string> Describe(const XlStream& stream);

}  // namespace Qvpf::Testing
