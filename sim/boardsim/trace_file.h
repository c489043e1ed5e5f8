// The request trace: the simulator's --trace file.
#pragma once

#include <cstdint>
#include <string>

#include "output_file.h"

namespace boardsim {

// The request trace: one JSON line per request.
class TraceFile final : public OutputFile {
  public:
    TraceFile() : OutputFile("the trace file") {}

  private:
    std::string Holds(uint64_t lines) const override;
    std::string CutOff(uint64_t lines) const override;
    std::string MayLack(uint64_t lines) const override;
};

}  // namespace boardsim
