// The request trace: the simulator's --trace file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "output_file.h"

namespace boardsim {

// The request trace: one JSON line per request. Its failure is said on
// `errors`, unless that is null.
class TraceFile final : public OutputFile {
  public:
    explicit TraceFile(std::FILE* errors = nullptr) : OutputFile("the trace file", errors) {}

  private:
    std::string Holds(uint64_t lines) const override;
    std::string CutOff(uint64_t lines) const override;
    std::string MayLack(uint64_t lines) const override;
};

}  // namespace boardsim
