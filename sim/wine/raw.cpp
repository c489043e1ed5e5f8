/*
 * Turns each line of standard input into one request, sends it through the caller's function and
 * prints the outcome as one JSON line. RunRawRequests drives the loop: ParseRawLine checks a
 * line's three fields, and ParseInput expands the middle one into bytes, replacing words by
 * addresses. The first bad line ends the run, after the requests before it have already been sent.
 */
#include "raw.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "bivrax.h"
#include "hex.h"
#include "options.h"

namespace winedriver {

namespace {

using boardsim::host::HexBytes;
using boardsim::host::HexDigit;

// RunRawRequests writes and prints this many bytes at memory.scratch, so the caller's buffer must
// hold at least that.
constexpr int kScratchSize = 16;
constexpr std::string_view kScratchWord = "SCRATCH";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The line's fields, split at runs of blanks.
std::vector<std::string_view> Fields(std::string_view line) {
    // These are views into the line, valid only while its text is unchanged.
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && IsBlank(line[at])) {
            ++at;
        }
        size_t start = at;
        while (at < line.size() && !IsBlank(line[at])) {
            ++at;
        }
        // Trailing blanks leave start at the end of the line; the test keeps them from adding an
        // empty field.
        if (at > start) {
            fields.push_back(line.substr(start, at - start));
        }
    }
    return fields;
}

std::string Quoted(std::string_view text) {
    // Long enough to recognise, short enough for one line of a message.
    constexpr size_t kShown = 64;
    std::string shown(text.substr(0, kShown));
    return "'" + shown + (text.size() > kShown ? "...'" : "'");
}

bool ParseInput(std::string_view text, std::span<const RawWord> words, std::vector<uint8_t>* in,
                std::string* error) {
    // The caller reuses one request for all lines, so the previous line's bytes must go, also for
    // "-".
    in->clear();
    if (text == "-") {
        return true;
    }
    std::string_view rest = text;
    while (!rest.empty()) {
        // The longest word that starts here, so that one word may begin another.
        const RawWord* word = nullptr;
        // Words are tried before hex digits. For WRITABLE_END both WRITABLE and WRITABLE_END
        // match; taking the shorter would leave "_END", which is no hex. Of two equal words the
        // first in the list wins.
        for (const RawWord& w : words) {
            if (!w.word.empty() && rest.starts_with(w.word) &&
                (word == nullptr || w.word.size() > word->word.size())) {
                word = &w;
            }
        }
        if (word != nullptr) {
            uint8_t address[4];
            bivrax::Store32(address, word->address);
            in->insert(in->end(), address, address + 4);
            rest.remove_prefix(word->word.size());
        } else {
            int high = HexDigit(rest[0]);
            // A lone last digit gets -1 here and is refused like a bad one, without reading past
            // the end.
            int low = rest.size() > 1 ? HexDigit(rest[1]) : -1;
            if (high < 0 || low < 0) {
                *error = "raw: bad input bytes " + Quoted(text) +
                         ": expected pairs of hex digits, the tool's words or '-'";
                return false;
            }
            in->push_back(static_cast<uint8_t>(high * 16 + low));
            rest.remove_prefix(2);
        }
        // Tested after every step, so the vector outgrows the limit by at most one word's four
        // bytes, however long the text is. Exactly kMaxRawBuffer bytes pass.
        if (in->size() > kMaxRawBuffer) {
            *error = "raw: input " + Quoted(text) + " is longer than " +
                     std::to_string(kMaxRawBuffer) + " bytes";
            return false;
        }
    }
    return true;
}

}  // namespace

// The fields are stored as they are parsed, so after a failure the request may mix this line's
// values with older ones; use it only when this returns true.
bool ParseRawLine(std::string_view line, std::span<const RawWord> words, RawRequest* request,
                  std::string* error) {
    std::vector<std::string_view> fields = Fields(line);
    if (fields.size() != 3) {
        *error = "raw: bad line " + Quoted(line) + ": expected CODE IN OUT_LENGTH";
        return false;
    }
    if (!boardsim::host::ParseNumber(fields[0], 0xFFFFFFFF, &request->code)) {
        *error = "raw: bad control code " + Quoted(fields[0]) +
                 ": expected a number from 0 to 0xFFFFFFFF";
        return false;
    }
    if (!ParseInput(fields[1], words, &request->in, error)) {
        return false;
    }
    if (!boardsim::host::ParseNumber(fields[2], kMaxRawBuffer, &request->out_length)) {
        *error = "raw: bad output length " + Quoted(fields[2]) + ": expected a number from 0 to " +
                 std::to_string(kMaxRawBuffer);
        return false;
    }
    return true;
}

int RunRawRequests(SendRequest send, void* context, const RawMemory& memory, std::string* error) {
    std::vector<RawWord> words = {{kScratchWord, memory.scratch_address}};
    words.insert(words.end(), memory.words.begin(), memory.words.end());
    std::string line;
    RawRequest request;
    while (std::getline(std::cin, line)) {
        // getline strips only the line feed; without this, a CRLF line's carriage return would
        // stick to the output length and spoil the number.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (Fields(line).empty()) {
            continue;
        }
        if (!ParseRawLine(line, words, &request, error)) {
            return 2;
        }
        // Refilled for each request, so that a change in the printed scratch bytes comes from this
        // request and not from an earlier one.
        for (int i = 0; i < kScratchSize; ++i) {
            memory.scratch[i] = static_cast<uint8_t>(i);
        }
        // One buffer for input and output, as the program's requests use it;
        // both lengths are bounded, so its size cannot wrap.
        const std::vector<uint8_t>& in = request.in;
        uint32_t out_length = request.out_length;
        // The extra byte keeps the buffer non-empty when both lengths are 0. The 0xEE filling
        // shows what was not written: with 4 bytes in and 8 out, an untouched buffer prints the
        // input followed by four EE bytes.
        std::vector<uint8_t> buffer(std::max<size_t>(in.size(), out_length) + 1, 0xEE);
        std::copy(in.begin(), in.end(), buffer.begin());
        uint32_t returned = 0;
        // A zero length goes with a null pointer, so the request carries no buffer on that side.
        uint32_t result = send(context, request.code, in.empty() ? nullptr : buffer.data(),
                               static_cast<uint32_t>(in.size()),
                               out_length == 0 ? nullptr : buffer.data(), out_length, &returned);
        // Called after the request, so that it describes the memory as the request left it; an
        // empty std::function would throw if called.
        std::string described = memory.describe ? "," + memory.describe() : "";
        // All out_length bytes are printed, not just the returned ones, so that writes beyond the
        // reported count show too.
        std::printf("{\"error\":%lu,\"returned\":%lu,\"out\":\"%s\",\"scratch\":\"%s\"%s}\n",
                    static_cast<unsigned long>(result), static_cast<unsigned long>(returned),
                    HexBytes(buffer.data(), out_length).c_str(),
                    HexBytes(memory.scratch, kScratchSize).c_str(), described.c_str());
        // Flushed per line, so that a test reading through a pipe gets each answer before it sends
        // the next request.
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace winedriver
