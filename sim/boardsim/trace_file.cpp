/*
 * Words what a failed trace still holds, for the base class's error message, taking line N of the
 * file to be request N's.
 */
#include "trace_file.h"

namespace boardsim {

std::string TraceFile::Holds(uint64_t lines) const {
    std::string holds = lines == 0   ? "it holds no request"
                        : lines == 1 ? "it holds request 1 only"
                                     : "it holds requests 1 to " + std::to_string(lines);
    return holds + ", later ones are not traced";
}

std::string TraceFile::CutOff(uint64_t lines) const {
    // The count leaves out the partial line: after 4 whole lines, the cut one is request 5's.
    return "its last line, request " + std::to_string(lines + 1) + "'s, is cut off";
}

std::string TraceFile::MayLack(uint64_t lines) const {
    return "it may lack some of its " + std::to_string(lines) + " lines";
}

}  // namespace boardsim
