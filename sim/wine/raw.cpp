#include "raw.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string_view>
#include <vector>

#include "bivrax.h"
#include "hex.h"
#include "options.h"

namespace winedriver {

using boardsim::host::HexBytes;
using boardsim::host::HexDigit;

int RunRawRequests(SendRequest send, void* context, uint8_t* scratch, uint32_t scratch_address,
                   std::string* error) {
    constexpr int kScratchSize = 16;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        char code_text[32], in_text[1024];
        unsigned long out_length = 0;
        if (std::sscanf(line.c_str(), "%31s %1023s %lu", code_text, in_text, &out_length) != 3) {
            *error = "raw: bad line '" + line + "'";
            return 1;
        }
        uint32_t code = 0;
        if (!boardsim::host::ParseNumber(code_text, 0xFFFFFFFF, &code)) {
            *error = "raw: bad control code '" + std::string(code_text) + "'";
            return 1;
        }
        for (int i = 0; i < kScratchSize; ++i) {
            scratch[i] = static_cast<uint8_t>(i);
        }
        std::vector<uint8_t> in;
        std::string_view text = in_text;
        if (text == "-") {
            text = "";
        }
        while (!text.empty()) {
            if (text.substr(0, 7) == "SCRATCH") {
                uint8_t address[4];
                bivrax::Store32(address, scratch_address);
                in.insert(in.end(), address, address + 4);
                text.remove_prefix(7);
                continue;
            }
            int high = HexDigit(text[0]);
            int low = text.size() > 1 ? HexDigit(text[1]) : -1;
            if (high < 0 || low < 0) {
                *error = "raw: bad input bytes '" + std::string(in_text) + "'";
                return 1;
            }
            in.push_back(static_cast<uint8_t>(high * 16 + low));
            text.remove_prefix(2);
        }
        // One buffer for input and output, as the program's requests use it.
        std::vector<uint8_t> buffer(std::max<size_t>(in.size(), out_length) + 1, 0xEE);
        std::copy(in.begin(), in.end(), buffer.begin());
        uint32_t returned = 0;
        uint32_t result =
            send(context, code, in.empty() ? nullptr : buffer.data(),
                 static_cast<uint32_t>(in.size()), out_length == 0 ? nullptr : buffer.data(),
                 static_cast<uint32_t>(out_length), &returned);
        std::printf("{\"error\":%lu,\"returned\":%lu,\"out\":\"%s\",\"scratch\":\"%s\"}\n",
                    static_cast<unsigned long>(result), static_cast<unsigned long>(returned),
                    HexBytes(buffer.data(), out_length).c_str(),
                    HexBytes(scratch, kScratchSize).c_str());
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace winedriver
