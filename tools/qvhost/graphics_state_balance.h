// A check of a printed job's PCL XL stream shared by the qvhost tests.
#pragma once

#include <string>
#include <vector>

#include "xl_reader.h"

namespace QvHostTesting {

// Where the job's graphics state is left unbalanced: a PushGS without its
// PopGS at an EndPage or at the session's end, or a PopGS with nothing to
// pop; empty when every page and the session close what they open.
inline std::string UnbalancedGraphicsState(const std::string& job) {
  // A job without a page stream (job data alone) opens nothing.
  const size_t xl = job.find(") HP-PCL XL");
  if (xl == std::string::npos) return "";
  // To the closing UEL; a job that has none (cut short after its pages)
  // is read as operators from its header line to the file's end.
  const size_t end = job.find("\x1B%-12345X", xl);
  const size_t line = job.find('\n', xl);
  const Qvpf::Testing::XlStream read =
      end != std::string::npos
          ? Qvpf::Testing::ReadXlStream(std::vector<uint8_t>(job.begin() + xl, job.begin() + end))
          : Qvpf::Testing::ReadXlFragment(std::vector<uint8_t>(
                job.begin() + (line == std::string::npos ? job.size() : line + 1), job.end()));
  if (!read.ok) return read.error;
  int depth = 0, page = 0, pushed = 0, popped = 0;
  std::string faults;
  for (const auto& op : read.operators) {
    if (op.code == 0x61) ++depth, ++pushed;  // PushGS
    if (op.code == 0x60) ++popped;
    if (op.code == 0x60 && --depth < 0) {
      faults += "PopGS with nothing pushed on page " + std::to_string(page + 1) + "\n";
      depth = 0;
    }
    if (op.code == 0x44) {  // EndPage
      ++page;
      if (depth != 0) faults += std::to_string(depth) + " PushGS open at the end of page " + std::to_string(page) + "\n";
      depth = 0;
    }
    if (op.code == 0x42 && pushed != popped)  // EndSession
      faults += std::to_string(pushed - popped) + " PushGS open at the session's end\n";
  }
  return faults;
}

}  // namespace QvHostTesting
