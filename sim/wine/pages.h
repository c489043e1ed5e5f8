// The control tool's own memory that a copy must not touch, for testing that
// the driver copies only where its caller could (tavro-simctl raw): pages
// that are read-only, no-access and guard pages, ranges that run from a good
// page into a bad one, the tool's PE header and a constant of its .rdata.
// Windows-free header; pages.cpp makes the pages.
#pragma once

#include <string>
#include <vector>

#include "raw.h"

namespace winedriver {

// Makes the pages and names them for raw lines:
//   WRITABLE      a read-write page, followed by
//   READONLY      a read-only page, followed by
//   NOACCESS      a no-access page, followed by
//   GUARD         a read-write guard page;
//   WRITABLE_END  the last two bytes of WRITABLE (a range on into READONLY);
//   READONLY_END  the last two bytes of READONLY (a range on into NOACCESS);
//   HEADER        the tool's PE header; RDATA a string in its .rdata.
// False with *error when the system refuses them.
bool MakeProbePages(std::vector<RawWord>* words, std::string* error);

// The JSON member "pages":"P P P P CRC": each page's protection, then a
// checksum of all their bytes, the header's and the string's. It changes
// when any of them changes.
std::string DescribeProbePages();

}  // namespace winedriver
