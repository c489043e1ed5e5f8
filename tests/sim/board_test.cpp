// The board model and driver, step by step: each request as the driver gets
// it, with a small caller memory and the trace events it reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bivrax.h"
#include "board.h"
#include "boardctl.h"

namespace {

using bivrax::Request;
using boardsim::Board;

// The first byte address the caller callbacks accept. With the fixture's 64 bytes, 0x00010000 to
// 0x0001003F is reachable; anything below or beyond stands for memory the caller does not have.
constexpr uint32_t kCallerBase = 0x00010000;  // where the fake caller's memory starts
// The owner under which requests are sent unless a test says otherwise. Tests use kOwner + 1 as a
// second client that must not reach the first one's mappings.
constexpr uint64_t kOwner = 7;

// Every test gets a fresh fixture, so mappings, registers, request counts and events start anew.
// The helpers go through Dispatch with packed little-endian buffers, and both the trace sink and
// the caller callbacks find their way back through the fixture's own address.
class BoardModel : public ::testing::Test {
  protected:
    BoardModel() : memory(64, 0) {
        // Each event is copied into the vector, so a test may inspect it after the board has gone
        // on to other requests. The sink is set in the constructor's body, when all the members it
        // uses exist.
        board.SetTraceSink({this, [](void* self, const boardsim::TraceEvent& e) {
                                static_cast<BoardModel*>(self)->events.push_back(e);
                            }});
        // The two callbacks are the board's way to the caller's memory, first to fetch from it,
        // then to store into it. Returning false makes the copy fail with ERROR_NOACCESS.
        caller = {this,
                  [](void* self, uint32_t at, uint8_t* into, uint32_t n) {
                      auto& m = static_cast<BoardModel*>(self)->memory;
                      // The first test keeps the subtraction from going below zero, and the 64-bit
                      // sum keeps a huge n from wrapping. Four bytes at kCallerBase + 62 give 62 +
                      // 4 = 66, more than 64, and are refused.
                      if (at < kCallerBase || at - kCallerBase + uint64_t{n} > m.size()) {
                          return false;
                      }
                      std::memcpy(into, m.data() + (at - kCallerBase), n);
                      return true;
                  },
                  [](void* self, uint32_t at, const uint8_t* from, uint32_t n) {
                      auto& m = static_cast<BoardModel*>(self)->memory;
                      if (at < kCallerBase || at - kCallerBase + uint64_t{n} > m.size()) {
                          return false;
                      }
                      std::memcpy(m.data() + (at - kCallerBase), from, n);
                      return true;
                  }};
    }

    // Uses one buffer for input and output, so the answer overwrites the request. The buffer must
    // hold the longer of the two lengths. A request without output gets a null output pointer, and
    // the returned length is dropped.
    uint32_t Send(Request r, uint8_t* buffer, uint64_t owner = kOwner) {
        const bivrax::RequestInfo& info = bivrax::Info(r);
        uint32_t returned = 0;
        return board.Dispatch(owner, info.code, buffer, info.input_length,
                              info.output_length ? buffer : nullptr, info.output_length, &returned,
                              caller);
    }

    uint32_t Map(uint32_t physical, uint32_t length, uint32_t* window, uint64_t owner = kOwner) {
        uint8_t b[8];
        bivrax::Store32(b, physical);
        bivrax::Store32(b + 4, length);
        // The window address comes back in the bytes that carried the length. This is read on
        // failure too, when it is no window address, so callers check the status before using it.
        uint32_t status = Send(Request::MapMemory, b, owner);
        *window = bivrax::Load32(b + 4);
        return status;
    }

    uint32_t Unmap(uint32_t window, uint32_t length, uint64_t owner = kOwner) {
        uint8_t b[8];
        bivrax::Store32(b, window);
        bivrax::Store32(b + 4, length);
        return Send(Request::UnmapMemory, b, owner);
    }

    // The order is destination, then source, for both directions. ReadMemory therefore takes a
    // caller address first and a window address second, and WriteMemory the reverse.
    uint32_t Copy(Request r, uint32_t destination, uint32_t source, uint32_t length,
                  uint64_t owner = kOwner) {
        uint8_t b[12];
        bivrax::Store32(b, destination);
        bivrax::Store32(b + 4, source);
        bivrax::Store32(b + 8, length);
        return Send(r, b, owner);
    }

    // A 32-bit register through the window, as the program's register window does.
    uint32_t WriteReg(uint32_t window, uint32_t offset, uint32_t value) {
        // Register values travel through the first four bytes of memory, so each call overwrites
        // them. A test that prepares its own bytes there must do so after its last WriteReg or
        // ReadReg.
        bivrax::Store32(memory.data(), value);
        return Copy(Request::WriteMemory, window + offset, kCallerBase, 4);
    }
    uint32_t ReadReg(uint32_t window, uint32_t offset, uint32_t* value) {
        // A failed copy leaves the four bytes as they were, and *value then holds stale data. That
        // is why the tests assert the status before they look at the value.
        uint32_t status = Copy(Request::ReadMemory, kCallerBase, window + offset, 4);
        *value = bivrax::Load32(memory.data());
        return status;
    }

    // Maps at whatever base the board is configured with at that moment, so a test that changes
    // the base calls Configure first. It uses EXPECT_EQ because the ASSERT macros cannot be used
    // in a function that returns a value.
    uint32_t MapWindow() {
        uint32_t window = 0;
        EXPECT_EQ(Map(board.config().base, boardsim::kRegisterWindowSize, &window), 0u);
        return window;
    }

    Board board;
    boardsim::CallerAccess caller;
    // The callbacks look at the vector's size and data on each call, so a test can enlarge the
    // caller's memory at any time by assigning to it.
    std::vector<uint8_t> memory;
    std::vector<boardsim::TraceEvent> events;
};

// Follows the requests in the order of a bring-up: the Int15Call block, the identity, the base
// address, then the mapping, and checks that the status report has counted them by kind.
TEST_F(BoardModel, BringUpRequestsAnswerAsTheProgramExpects) {
    // Int15Call: word 0 is the board identifier, the other words come back as sent.
    uint8_t block[20] = {};
    // Word 1 carries a marker that must come back unchanged and also show in the traced input,
    // while word 0, sent as zero, must be replaced by the answer.
    bivrax::Store16(block + 2, 0x1234);
    ASSERT_EQ(Send(Request::Int15Call, block), 0u);
    EXPECT_EQ(bivrax::Load16(block), 12);
    EXPECT_EQ(bivrax::Load16(block + 2), 0x1234);
    EXPECT_EQ(events.back().words_in[1], 0x1234);
    EXPECT_EQ(events.back().words_out[0], 12);

    // The FPGA's identity and base; the window maps to an opaque address.
    uint8_t pci[9] = {1, 0, 0, 0x00, 3};
    ASSERT_EQ(Send(Request::ReadPciConfig, pci), 0u);
    EXPECT_EQ(bivrax::Load32(pci + 5), 0x0004187Cu);
    uint8_t bar[9] = {1, 0, 0, 0x10, 3};
    ASSERT_EQ(Send(Request::ReadPciConfig, bar), 0u);
    EXPECT_EQ(bivrax::Load32(bar + 5), 0xFEB00000u);
    uint32_t window = MapWindow();
    EXPECT_NE(window, 0xFFFFFFFFu);
    EXPECT_EQ(events.back().window, window);

    boardsim::Status status = board.GetStatus();
    EXPECT_TRUE(status.mapped);
    EXPECT_EQ(status.window, window);
    EXPECT_EQ(status.requests[int(Request::Int15Call)], 1u);
    EXPECT_EQ(status.requests[int(Request::ReadPciConfig)], 2u);
    EXPECT_EQ(status.requests[int(Request::MapMemory)], 1u);
}

// Sets a pci_id whose four bytes all differ, so that a read at a wrong offset or width shows.
// Stored little-endian, 0x12345678 has 0x5678 at offset 0, 0x1234 at offset 2 and 0x12 at offset
// 3.
TEST_F(BoardModel, PciConfigurationSpace) {
    boardsim::Config config;
    config.pci_id = 0x12345678;
    board.Configure(config);
    struct Case {
        uint8_t bus, device, function, offset, access;
        uint32_t status, value;
    } cases[] = {
        {1, 0, 0, 0x00, 3, 0, 0x12345678},
        {1, 0, 0, 0x00, 2, 0, 0x5678},                          // vendor word
        {1, 0, 0, 0x02, 2, 0, 0x1234},                          // device word
        {1, 0, 0, 0x03, 1, 0, 0x12},                            // one byte
        {1, 0, 1, 0x00, 3, 0, 0xFFFFFFFF},                      // no such function: all ones
        {0, 0, 0, 0x00, 3, 0, 0xFFFFFFFF},                      // nor bus
        {1, 1, 0, 0x00, 1, 0, 0xFF},                            // nor device, at the access width
        {1, 0, 0, 0x02, 3, win32::ERROR_INVALID_PARAMETER, 0},  // unaligned dword
        {1, 0, 0, 0x00, 4, win32::ERROR_INVALID_PARAMETER, 0},  // unknown access code
        {1, 0, 0, 0x00, 0, win32::ERROR_INVALID_PARAMETER, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "offset " << int(c.offset) << " access " << int(c.access));
        // The 0xAA filler shows what the board wrote. A one-byte read must give 0x00000012 and not
        // 0xAAAAAA12, so a success fills all four answer bytes, and a refusal must leave the
        // filler alone.
        uint8_t b[9] = {c.bus, c.device, c.function, c.offset, c.access, 0xAA, 0xAA, 0xAA, 0xAA};
        EXPECT_EQ(Send(Request::ReadPciConfig, b), c.status);
        if (c.status == 0) {
            EXPECT_EQ(bivrax::Load32(b + 5), c.value);
            EXPECT_EQ(events.back().value, c.value);
        } else {
            EXPECT_EQ(bivrax::Load32(b + 5), 0xAAAAAAAAu);  // failures return nothing
        }
    }
}

// Three errors are told apart: an input of the wrong size or too much room for output is
// ERROR_INVALID_PARAMETER, too little room is ERROR_INSUFFICIENT_BUFFER, and an unknown code is
// ERROR_INVALID_FUNCTION.
TEST_F(BoardModel, BufferLengthsAreCheckedFirst) {
    // A buffer of the wrong size is refused whatever it holds, and the trace
    // says so without decoding it.
    struct Case {
        uint32_t code;
        uint32_t in_length, out_length;
        uint32_t status;
    } cases[] = {
        {bivrax::CodeOf(Request::Int15Call), 19, 20, win32::ERROR_INVALID_PARAMETER},
        {bivrax::CodeOf(Request::Int15Call), 21, 20, win32::ERROR_INVALID_PARAMETER},
        {bivrax::CodeOf(Request::Int15Call), 20, 19, win32::ERROR_INSUFFICIENT_BUFFER},
        {bivrax::CodeOf(Request::Int15Call), 20, 21, win32::ERROR_INVALID_PARAMETER},
        {bivrax::CodeOf(Request::ReadPciConfig), 8, 9, win32::ERROR_INVALID_PARAMETER},
        {bivrax::CodeOf(Request::MapMemory), 8, 4, win32::ERROR_INSUFFICIENT_BUFFER},
        {bivrax::CodeOf(Request::UnmapMemory), 8, 8, win32::ERROR_INVALID_PARAMETER},
        {bivrax::CodeOf(Request::ReadMemory), 0, 12, win32::ERROR_INVALID_PARAMETER},
        {bivrax::CodeOf(Request::WriteMemory), 12, 0, win32::ERROR_INSUFFICIENT_BUFFER},
        {bivrax::ControlCode(0x937), 12, 12, win32::ERROR_INVALID_FUNCTION},
        {0x00090000, 20, 20, win32::ERROR_INVALID_FUNCTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << std::dec << " in " << c.in_length
                                        << " out " << c.out_length);
        uint8_t buffer[32] = {};
        // Starts at a value no case expects, so the zero checked below proves that Dispatch itself
        // sets the count when it refuses a request.
        uint32_t returned = 99;
        EXPECT_EQ(board.Dispatch(kOwner, c.code, buffer, c.in_length, buffer, c.out_length,
                                 &returned, caller),
                  c.status);
        EXPECT_EQ(returned, 0u);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().status, c.status);
        EXPECT_FALSE(events.back().decoded);
    }
    // The refused MapMemory among the cases must not have left a mapping behind.
    EXPECT_FALSE(board.GetStatus().mapped);
}

TEST_F(BoardModel, RegistersThroughTheWindow) {
    uint32_t window = MapWindow();
    uint32_t value = 0;

    // A GPIO register keeps what was written, pins enabled or not.
    ASSERT_EQ(WriteReg(window, 0x500, 0x0003A5C3), 0u);
    ASSERT_EQ(ReadReg(window, 0x500, &value), 0u);
    EXPECT_EQ(value, 0x0003A5C3u);
    EXPECT_EQ(events.back().window_offset, 0x500u);
    EXPECT_EQ(events.back().data_length, 4u);
    // The trace holds the bytes as they were moved, lowest first, so 0x0003A5C3 appears as C3 A5
    // 03 00.
    EXPECT_EQ(std::memcmp(events.back().data, "\xC3\xA5\x03\x00", 4), 0);

    // Enabling pins does not change what the data register reads back.
    ASSERT_EQ(WriteReg(window, 0x508, 0x0000FFFF), 0u);
    ASSERT_EQ(ReadReg(window, 0x500, &value), 0u);
    EXPECT_EQ(value, 0x0003A5C3u);

    // An unknown register reads all ones and ignores writes.
    ASSERT_EQ(WriteReg(window, 0x100, 0), 0u);
    ASSERT_EQ(ReadReg(window, 0x100, &value), 0u);
    EXPECT_EQ(value, 0xFFFFFFFFu);

    // A narrow write merges into the register.
    memory[0] = 0x11;
    // Offset 0x481 is the second byte of register 0x480, so 0x11 lands in bits 8 to 15. The
    // register was still zero, which gives 0x00001100.
    ASSERT_EQ(Copy(Request::WriteMemory, window + 0x481, kCallerBase, 1), 0u);
    uint32_t peeked = 0;
    ASSERT_TRUE(board.Peek(0x480, &peeked));
    EXPECT_EQ(peeked, 0x00001100u);

    // Peek and poke are the same registers, untraced.
    size_t traced = events.size();
    ASSERT_TRUE(board.Poke(0x488, 0x2A));
    ASSERT_EQ(ReadReg(window, 0x488, &value), 0u);
    EXPECT_EQ(value, 0x2Au);
    // One event more than before: the ReadReg was traced and the Poke was not.
    EXPECT_EQ(events.size(), traced + 1);
    // Peek and Poke take only the offset of a whole register inside the window: 0x802 and 0x481
    // are not multiples of four, and 0x800 is the first offset past the end.
    EXPECT_FALSE(board.Poke(0x802, 1));
    EXPECT_FALSE(board.Poke(0x800, 1));
    EXPECT_FALSE(board.Peek(0x481, &value));
}

TEST_F(BoardModel, ACopyAcrossRegistersTouchesOnlyItsOwnBytes) {
    uint32_t window = MapWindow();

    // Twelve bytes from 0x47E: the top of 0x47C, all of 0x480 and 0x484, the
    // bottom of 0x488. Each GPIO register takes its own bytes and keeps the rest.
    ASSERT_TRUE(board.Poke(0x488, 0xAABBCCDD));
    for (uint8_t i = 0; i < 12; ++i) {
        memory[i] = static_cast<uint8_t>(0x01 + i);
    }
    // The bytes 01 to 0C fall as 01 02 on 0x47C, 03 to 06 on 0x480, 07 to 0A on 0x484 and 0B 0C on
    // 0x488. Register 0x480 thus reads 0x06050403, and 0x488 keeps its upper half, 0xAABB.
    ASSERT_EQ(Copy(Request::WriteMemory, window + 0x47E, kCallerBase, 12), 0u);
    uint32_t value = 0;
    ASSERT_TRUE(board.Peek(0x480, &value));
    EXPECT_EQ(value, 0x06050403u);
    ASSERT_TRUE(board.Peek(0x488, &value));
    EXPECT_EQ(value, 0xAABB0C0Bu);

    // Read back the same way; the unknown registers read all ones.
    ASSERT_EQ(Copy(Request::ReadMemory, kCallerBase, window + 0x47E, 12), 0u);
    const uint8_t read[12] = {0xFF, 0xFF, 0x03, 0x04, 0x05, 0x06,
                              0xFF, 0xFF, 0xFF, 0xFF, 0x0B, 0x0C};
    EXPECT_EQ(std::memcmp(memory.data(), read, sizeof read), 0);
    EXPECT_EQ(std::memcmp(events.back().data, read, sizeof read), 0);

    // A mapping past the window's end: the bytes beyond it read all ones.
    uint32_t beyond = 0;
    // This mapping begins with the last four bytes of the window and runs four bytes beyond. The
    // write at beyond + 2 crosses that border and ends exactly at the mapping's end, so it
    // succeeds though nothing keeps its bytes.
    ASSERT_EQ(Map(board.config().base + 0x7FC, 8, &beyond), 0u);
    ASSERT_EQ(Copy(Request::WriteMemory, beyond + 2, kCallerBase, 6), 0u);
    ASSERT_EQ(Copy(Request::ReadMemory, kCallerBase, beyond, 8), 0u);
    EXPECT_EQ(bivrax::Load32(memory.data()), 0xFFFFFFFFu);
    EXPECT_EQ(bivrax::Load32(memory.data() + 4), 0xFFFFFFFFu);
}

TEST_F(BoardModel, TheRegisterWindowDecodesAtTheBarAddress) {
    // The low four bits of a memory BAR are flags: a program that maps the raw
    // value lands 0xC bytes into the window.
    boardsim::Config config;
    // The registers stay at 0xFEB00000 while the mapping starts at 0xFEB0000C. Register 0x480 is
    // therefore found at 0x480 - 0xC = 0x474 from the window address, whereas Poke still counts
    // from the registers' start.
    config.base = 0xFEB0000C;
    board.Configure(config);
    uint32_t window = MapWindow();
    ASSERT_TRUE(board.Poke(0x480, 0x12345678));
    uint32_t value = 0;
    ASSERT_EQ(ReadReg(window, 0x480 - 0xC, &value), 0u);
    EXPECT_EQ(value, 0x12345678u);
}

TEST_F(BoardModel, MemoryOutsideTheRegisterWindowReadsAllOnes) {
    uint32_t window = 0;
    ASSERT_EQ(Map(0x00100000, 16, &window), 0u);
    uint32_t value = 0;
    // Writing zero also clears the caller's four bytes, so the ones read next can only have come
    // from the board.
    ASSERT_EQ(WriteReg(window, 0, 0), 0u);
    ASSERT_EQ(ReadReg(window, 0, &value), 0u);
    EXPECT_EQ(value, 0xFFFFFFFFu);
}

// Calls LedsFrom directly with the four register values, so every combination is tried without a
// mapping. Its arguments are the first pins' data and enables, then the second pins' data and
// enables.
TEST_F(BoardModel, LedIsLitOnlyWithBothPinsEnabledFirstLowSecondHigh) {
    struct Case {
        uint32_t data1, enable1, data2, enable2;
        bool lit;
    } cases[] = {
        {0, 1, 1, 1, true},  {1, 1, 1, 1, false},  // first pin high
        {0, 1, 0, 1, false},                       // second pin low
        {0, 0, 1, 1, false},                       // first pin not driven
        {0, 1, 1, 0, false},                       // second pin not driven
        {1, 1, 0, 1, false},                       // reversed polarity
    };
    for (int led = 0; led < boardsim::kLedCount; ++led) {
        for (bool green : {false, true}) {
            // Each LED has two neighbouring bits, red below green: D1 red is bit 0, D1 green bit 1
            // and D3 green 2 * 2 + 1 = bit 5.
            uint32_t bit = uint32_t{1} << (2 * led + (green ? 1 : 0));
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << "D" << led + 1 << (green ? " green" : " red")
                                                << " case " << (&c - cases));
                boardsim::LedState leds[boardsim::kLedCount];
                // All other pins are set to light their colours: only `bit` varies.
                uint32_t others = 0x3FFFF & ~bit;
                boardsim::LedsFrom(c.data1 ? bit : 0, others | (c.enable1 ? bit : 0),
                                   others | (c.data2 ? bit : 0), others | (c.enable2 ? bit : 0),
                                   leds);
                // Every other colour must stay lit. A decoder that mixed up red and green, or took
                // a neighbour's bit, would fail here even if the tested colour came out right.
                for (int other = 0; other < boardsim::kLedCount; ++other) {
                    bool red_varies = other == led && !green;
                    bool green_varies = other == led && green;
                    EXPECT_EQ(leds[other].red, red_varies ? c.lit : true) << "D" << other + 1;
                    EXPECT_EQ(leds[other].green, green_varies ? c.lit : true) << "D" << other + 1;
                }
            }
        }
    }
}

TEST_F(BoardModel, StatusShowsLedsLitThroughTheWindow) {
    uint32_t window = MapWindow();
    // D3 green: bit 5. Enable both pins, first low, second high.
    ASSERT_EQ(WriteReg(window, 0x488, 0x20), 0u);
    ASSERT_EQ(WriteReg(window, 0x508, 0x20), 0u);
    ASSERT_EQ(WriteReg(window, 0x500, 0x20), 0u);
    boardsim::Status status = board.GetStatus();
    for (int led = 0; led < boardsim::kLedCount; ++led) {
        EXPECT_EQ(status.leds[led].green, led == 2) << "D" << led + 1;
        EXPECT_FALSE(status.leds[led].red) << "D" << led + 1;
    }
    EXPECT_EQ(status.registers[2], 0x20u);  // 0x500
}

// A copy is accepted when its whole range lies in one mapping of the same owner. Four bytes at
// 0x7FC end exactly at 0x800 and pass; at 0x7FE they would end at 0x802 and are refused.
TEST_F(BoardModel, CopiesMustLieWhollyInsideTheirOwnMapping) {
    uint32_t window = MapWindow();
    struct Case {
        const char* what;
        Request request;
        uint32_t window_address, length;
        uint64_t owner;
        uint32_t status;
    } cases[] = {
        {"last register", Request::ReadMemory, window + 0x7FC, 4, kOwner, 0},
        {"crosses the end", Request::ReadMemory, window + 0x7FE, 4, kOwner,
         win32::ERROR_INVALID_PARAMETER},
        {"past the end", Request::WriteMemory, window + 0x800, 4, kOwner,
         win32::ERROR_INVALID_PARAMETER},
        {"before the start", Request::WriteMemory, window - 4, 4, kOwner,
         win32::ERROR_INVALID_PARAMETER},
        {"wraps around", Request::ReadMemory, 0xFFFFFFFE, 4, kOwner,
         win32::ERROR_INVALID_PARAMETER},
        {"another owner's window", Request::ReadMemory, window + 0x480, 4, kOwner + 1,
         win32::ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts a known value in a register before each case, so that a refused write that changed
        // it would show.
        ASSERT_TRUE(board.Poke(0x508, 0x55));
        bool read = c.request == Request::ReadMemory;
        // The window address is the source of a read and the destination of a write, so the
        // arguments swap places with the request.
        EXPECT_EQ(read ? Copy(c.request, kCallerBase, c.window_address, c.length, c.owner)
                       : Copy(c.request, c.window_address, kCallerBase, c.length, c.owner),
                  c.status);
        uint32_t value = 0;
        ASSERT_TRUE(board.Peek(0x508, &value));
        EXPECT_EQ(value, 0x55u);  // a refused access changes nothing
    }

    // The caller's side: memory the caller cannot reach fails with ERROR_NOACCESS.
    EXPECT_EQ(Copy(Request::ReadMemory, kCallerBase + 62, window + 0x480, 4),
              win32::ERROR_NOACCESS);
    // Address 0x100 lies below kCallerBase, so the fetch fails. Register 0x480 must then still be
    // zero, its starting value.
    EXPECT_EQ(Copy(Request::WriteMemory, window + 0x480, 0x100, 4), win32::ERROR_NOACCESS);
    uint32_t value = 0;
    ASSERT_TRUE(board.Peek(0x480, &value));
    EXPECT_EQ(value, 0u);
}

// Within a mapping longer than the largest copy, that copy moves whole and
// one byte more is refused before anything moves, either way.
TEST_F(BoardModel, NoCopyIsLongerThanTheLargest) {
    constexpr uint32_t kMax = boardsim::kMaxCopy;
    uint32_t window = 0;
    // The mapping is twice the limit, and the caller's memory is made one byte longer than the
    // limit. Neither can be the reason for the refusal of kMax + 1 bytes, which leaves the copy
    // limit itself.
    ASSERT_EQ(Map(board.config().base, 2 * kMax, &window), 0u);
    memory.assign(kMax + 1, 0x5A);
    EXPECT_EQ(Copy(Request::ReadMemory, kCallerBase, window, kMax), 0u);
    EXPECT_EQ(memory[0x500], 0u);        // a register's byte
    EXPECT_EQ(memory[kMax - 1], 0xFFu);  // past the registers, all ones
    // The one byte past the copy is a guard: it keeps its filler only if the board moved no more
    // than kMax bytes.
    EXPECT_EQ(memory[kMax], 0x5Au);
    std::fill(memory.begin(), memory.end(), 0x5A);
    EXPECT_EQ(Copy(Request::WriteMemory, window, kCallerBase, kMax), 0u);
    uint32_t value = 0;
    ASSERT_TRUE(board.Peek(0x500, &value));
    EXPECT_EQ(value, 0x5A5A5A5Au);

    ASSERT_TRUE(board.Poke(0x500, 0x55));
    memory.assign(kMax + 1, 0x77);
    EXPECT_EQ(Copy(Request::ReadMemory, kCallerBase, window, kMax + 1),
              win32::ERROR_INVALID_PARAMETER);
    // Every filler byte must remain, which rules out a copy cut down to the limit as well as one
    // stopped halfway.
    EXPECT_EQ(std::count(memory.begin(), memory.end(), 0x77), std::ptrdiff_t{kMax + 1});
    EXPECT_EQ(Copy(Request::WriteMemory, window, kCallerBase, kMax + 1),
              win32::ERROR_INVALID_PARAMETER);
    ASSERT_TRUE(board.Peek(0x500, &value));
    EXPECT_EQ(value, 0x55u);
}

TEST_F(BoardModel, MappingsAndTheirRelease) {
    uint32_t window = 0;
    EXPECT_EQ(Map(0xFEB00000, 0, &window), win32::ERROR_INVALID_PARAMETER);
    // 0xFFFFF000 + 0x2000 is 0x100001000, past what 32 bits hold. With a length of 0x1000 the end
    // is exactly 0x100000000, which is still allowed.
    EXPECT_EQ(Map(0xFFFFF000, 0x2000, &window), win32::ERROR_INVALID_PARAMETER);  // wraps
    // The last page below 4 GiB ends where 32 bits do: it maps.
    ASSERT_EQ(Map(0xFFFFF000, 0x1000, &window), 0u);
    EXPECT_EQ(Unmap(window, 0x1000), 0u);
    EXPECT_EQ(Map(0, boardsim::kMaxMapLength + 1, &window), win32::ERROR_NOT_ENOUGH_MEMORY);

    uint32_t first = MapWindow();
    // A release must name the mapping's exact start, its full length and its owner. Each of the
    // three refusals must leave the mapping in place, or the correct Unmap after them would fail.
    EXPECT_EQ(Unmap(first, 0x400), win32::ERROR_INVALID_PARAMETER);              // wrong length
    EXPECT_EQ(Unmap(first + 4, 0x800), win32::ERROR_INVALID_PARAMETER);          // not a mapping
    EXPECT_EQ(Unmap(first, 0x800, kOwner + 1), win32::ERROR_INVALID_PARAMETER);  // not theirs
    EXPECT_EQ(Unmap(first, 0x800), 0u);
    EXPECT_EQ(Unmap(first, 0x800), win32::ERROR_INVALID_PARAMETER);  // already gone
    EXPECT_FALSE(board.GetStatus().mapped);

    // The table is small and fixed; closing the device releases its mappings.
    for (int i = 0; i < boardsim::kMaxMappings; ++i) {
        // The same physical range may be mapped repeatedly, and each mapping takes its own slot.
        // The loop needs the whole table, so every mapping made earlier in this test has to be
        // released by now.
        ASSERT_EQ(Map(0xFEB00000, 0x800, &window), 0u) << i;
        EXPECT_NE(window, 0xFFFFFFFFu);
    }
    EXPECT_EQ(Map(0xFEB00000, 0x800, &window), win32::ERROR_NOT_ENOUGH_MEMORY);
    board.ReleaseOwner(kOwner);
    EXPECT_FALSE(board.GetStatus().mapped);
    EXPECT_EQ(Map(0xFEB00000, 0x800, &window), 0u);
}

// A fault rule names a request, which occurrence of it fails, and the error to return. Occurrence
// 0 means every one and 2 only the second; fault_count says how many entries apply. refuse_map
// works apart from the rules.
TEST_F(BoardModel, FaultsFailTheChosenRequestsAndStillTraceTheirInputs) {
    boardsim::Config config;
    config.refuse_map = true;
    config.faults[0] = {Request::ReadPciConfig, 2, 1234};
    config.faults[1] = {Request::Int15Call, 0, win32::ERROR_GEN_FAILURE};
    config.fault_count = 2;
    board.Configure(config);

    uint8_t block[20] = {5};
    EXPECT_EQ(Send(Request::Int15Call, block), win32::ERROR_GEN_FAILURE);
    EXPECT_EQ(bivrax::Load16(block), 5);  // nothing came back
    EXPECT_TRUE(events.back().decoded);
    EXPECT_FALSE(events.back().succeeded);
    EXPECT_EQ(events.back().words_in[0], 5);
    EXPECT_EQ(Send(Request::Int15Call, block), win32::ERROR_GEN_FAILURE);  // every one

    uint8_t pci[9] = {1, 0, 0, 0, 3};
    // The same buffer is sent three times without being refilled. That works because the board
    // hands back the five address bytes unchanged, so each request asks for the same thing.
    EXPECT_EQ(Send(Request::ReadPciConfig, pci), 0u);
    EXPECT_EQ(Send(Request::ReadPciConfig, pci), 1234u);  // only the second
    EXPECT_EQ(events.back().offset, 0);
    EXPECT_EQ(Send(Request::ReadPciConfig, pci), 0u);

    uint32_t window = 0;
    EXPECT_EQ(Map(0xFEB00000, 0x800, &window), win32::ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_FALSE(board.GetStatus().mapped);
    // Requests that a fault made fail are counted as well: both Int15Call attempts failed and the
    // count is 2.
    EXPECT_EQ(board.GetStatus().requests[int(Request::Int15Call)], 2u);
}

TEST_F(BoardModel, PrivateRequestsAreCheckedAndNotTraced) {
    // One byte longer than the report. The first call passes sizeof status - 1, which is exactly
    // kSize, while the later one offers only 8 bytes and is refused.
    uint8_t status[boardctl::status::kSize + 1] = {};
    uint32_t returned = 0;
    EXPECT_EQ(board.Dispatch(kOwner, boardctl::kStatus, nullptr, 0, status, sizeof status - 1,
                             &returned, caller),
              0u);
    EXPECT_EQ(returned, boardctl::status::kSize);
    EXPECT_EQ(board.Dispatch(kOwner, boardctl::kStatus, nullptr, 0, status, 8, &returned, caller),
              win32::ERROR_INSUFFICIENT_BUFFER);

    uint8_t poke[8];
    // A poke carries the register offset and then the value, eight bytes in all. A peek sends just
    // the four-byte offset and gets the value back in a separate buffer.
    bivrax::Store32(poke, 0x508);
    bivrax::Store32(poke + 4, 0xABCD);
    EXPECT_EQ(board.Dispatch(kOwner, boardctl::kPoke, poke, 8, nullptr, 0, &returned, caller), 0u);
    bivrax::Store32(poke, 0x509);
    EXPECT_EQ(board.Dispatch(kOwner, boardctl::kPoke, poke, 8, nullptr, 0, &returned, caller),
              win32::ERROR_INVALID_PARAMETER);
    uint8_t value[4];
    bivrax::Store32(poke, 0x508);
    EXPECT_EQ(board.Dispatch(kOwner, boardctl::kPeek, poke, 4, value, 4, &returned, caller), 0u);
    EXPECT_EQ(bivrax::Load32(value), 0xABCDu);

    // Configuration round trip, and refusal of rules the board cannot apply.
    boardsim::Config config;
    config.board_id = 7;
    config.faults[0] = {Request::WriteMemory, 3, 5};
    config.fault_count = 1;
    uint8_t wire[boardctl::configure::kSize];
    boardsim::EncodeConfig(config, wire);
    EXPECT_EQ(board.Dispatch(kOwner, boardctl::kConfigure, wire, sizeof wire, nullptr, 0, &returned,
                             caller),
              0u);
    EXPECT_EQ(board.config().board_id, 7);
    EXPECT_EQ(board.config().faults[0].request, Request::WriteMemory);
    EXPECT_EQ(board.config().faults[0].nth, 3u);
    // Overwrites the request number of the first rule in the encoded bytes. 6 names no request
    // that a rule can apply to, so the whole configuration is refused.
    bivrax::Store32(wire + boardctl::configure::kRules + boardctl::configure::kRuleRequest, 6);
    EXPECT_EQ(board.Dispatch(kOwner, boardctl::kConfigure, wire, sizeof wire, nullptr, 0, &returned,
                             caller),
              win32::ERROR_INVALID_PARAMETER);
    // An error code wider than 16 bits could not reach a caller.
    config.faults[0].error = 0x10000;
    // Encoding again from config restores the valid request number, so the error code 0x10000, the
    // first value that needs more than 16 bits, is the only reason left for the refusal.
    boardsim::EncodeConfig(config, wire);
    EXPECT_EQ(board.Dispatch(kOwner, boardctl::kConfigure, wire, sizeof wire, nullptr, 0, &returned,
                             caller),
              win32::ERROR_INVALID_PARAMETER);
    // Still the 5 from the accepted configuration: a refused one replaces nothing. The empty event
    // list below covers the refused private requests as well as the successful ones.
    EXPECT_EQ(board.config().faults[0].error, 5u);
    EXPECT_TRUE(events.empty());

    // The status report survives its wire form.
    ASSERT_TRUE(board.Poke(0x488, 1));
    ASSERT_TRUE(board.Poke(0x508, 1));
    ASSERT_TRUE(board.Poke(0x500, 1));
    uint8_t encoded[boardctl::status::kSize];
    boardsim::EncodeStatus(board.GetStatus(), encoded);
    boardsim::Status decoded = boardsim::DecodeStatus(encoded);
    EXPECT_TRUE(decoded.leds[0].red);
    EXPECT_FALSE(decoded.leds[0].green);
    EXPECT_EQ(decoded.registers[3], 1u);
}

// A Board needs no static constructor: the Wine test driver keeps one as a global.
constinit Board g_board;

// With constinit the build fails if the Board cannot be initialised as a constant. The test adds
// that such a board is usable as it stands, with its default identifier of 12 and nothing mapped.
TEST(BoardInit, AGlobalBoardIsConstantInitialised) {
    EXPECT_EQ(g_board.config().board_id, 12);
    EXPECT_FALSE(g_board.GetStatus().mapped);
}

}  // namespace
