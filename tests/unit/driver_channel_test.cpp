// The driver channel against the recording stand-in: what goes out for each
// request, what comes back, and how failures show.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Int15fun.h"
#include "bivrax.h"
#include "deviceio/unix/caller_memory.h"
#include "recorded_device.h"

namespace {

using bivrax::Load32;
using Bytes = std::vector<uint8_t>;

class DriverChannel : public ::testing::Test {
  protected:
    void SetUp() override { recorded::Reset(); }
    void TearDown() override { recorded::Reset(); }
    recorded::Device& device = recorded::Get();
};

TEST_F(DriverChannel, OpensTheDeviceOnceForReadingAndWriting) {
    ASSERT_TRUE(OpenDriver());
    ASSERT_EQ(device.opens.size(), 1u);
    const recorded::Open& open = device.opens[0];
    EXPECT_EQ(open.name, "\\\\.\\BivraxDevice0");
    EXPECT_EQ(open.access, deviceio::GENERIC_READ | deviceio::GENERIC_WRITE);
    EXPECT_EQ(open.share_mode, deviceio::FILE_SHARE_READ);
    EXPECT_EQ(open.disposition, deviceio::OPEN_EXISTING);
    EXPECT_EQ(open.flags, 0u);

    // Already open: refused, the handle kept, nothing opened again.
    deviceio::HANDLE handle = DriverHandle;
    LastError = 99;
    EXPECT_FALSE(OpenDriver());
    EXPECT_EQ(DriverHandle, handle);
    EXPECT_EQ(LastError, 0u);
    EXPECT_EQ(device.opens.size(), 1u);
}

TEST_F(DriverChannel, FailedOpenKeepsTheSystemError) {
    device.open_error = deviceio::ERROR_FILE_NOT_FOUND;
    EXPECT_FALSE(OpenDriver());
    EXPECT_EQ(LastError, deviceio::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DriverHandle, deviceio::InvalidHandle());
}

TEST_F(DriverChannel, CloseIsOnceAndOnlyWhenOpen) {
    LastError = 99;
    CloseDriver();
    EXPECT_EQ(device.closes, 0);
    EXPECT_EQ(LastError, 0u);

    ASSERT_TRUE(OpenDriver());
    CloseDriver();
    CloseDriver();
    EXPECT_EQ(device.closes, 1);
    EXPECT_EQ(DriverHandle, deviceio::InvalidHandle());

    // A failing close still leaves the handle invalid, with the error kept.
    ASSERT_TRUE(OpenDriver());
    device.close_error = deviceio::ERROR_INVALID_HANDLE;
    CloseDriver();
    EXPECT_EQ(LastError, deviceio::ERROR_INVALID_HANDLE);
    EXPECT_EQ(DriverHandle, deviceio::InvalidHandle());
}

// What each request puts on the wire. Caller-side addresses are checked
// separately: they are wherever the caller's bytes were staged.
struct Wire {
    const char* name;
    std::function<void()> call;
    uint32_t code;
    Bytes in;  // empty: checked by the test case itself
    uint32_t out_length;
};

TEST_F(DriverChannel, EachRequestHasItsCodeLayoutAndLengths) {
    uint32_t word = 0xA1B2C3D4;
    uint16_t block[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<Wire> table = {
        {"Int15Call", [&] { Int15Call(block); }, 0x00220000,
         Bytes{0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0}, 20},
        {"GetBoardId", [] { GetBoardId(); }, 0x00220000, Bytes(20, 0), 20},
        {"ReadPciConfig", [] { ReadPciConfig(1, 0, 0, 0x10, 3); }, 0x00220028,
         Bytes{1, 0, 0, 0x10, 3, 0, 0, 0, 0}, 9},
        // Bus, device and function each in their own byte.
        {"ReadPciConfig of another function", [] { ReadPciConfig(2, 3, 5, 0x3C, 3); }, 0x00220028,
         Bytes{2, 3, 5, 0x3C, 3, 0, 0, 0, 0}, 9},
        {"MapMemory", [] { MapMemory(0xFEB00000, 2048); }, 0x002224CC,
         Bytes{0x00, 0x00, 0xB0, 0xFE, 0x00, 0x08, 0x00, 0x00}, 8},
        {"UnmapMemory", [] { UnmapMemory(0x20000010, 2048); }, 0x002224D0,
         Bytes{0x10, 0x00, 0x00, 0x20, 0x00, 0x08, 0x00, 0x00}, 0},
        {"ReadMemory", [&] { ReadMemory(&word, 0x20000500, 4); }, 0x002224D4, {}, 12},
        {"WriteMemory", [&] { WriteMemory(0x20000500, &word, 4); }, 0x002224D8, {}, 12},
    };
    for (const Wire& row : table) {
        SCOPED_TRACE(row.name);
        recorded::Reset();
        ASSERT_TRUE(OpenDriver());
        row.call();
        ASSERT_EQ(device.requests.size(), 1u);
        const recorded::Request& r = device.requests[0];
        EXPECT_EQ(r.code, row.code);
        EXPECT_EQ(r.in_length, r.in.size());
        EXPECT_EQ(r.out_length, row.out_length);
        // Output goes back into the input buffer; UnmapMemory has none at all.
        if (row.out_length == 0) {
            EXPECT_TRUE(r.out_null);
        } else {
            EXPECT_TRUE(r.out_is_in);
        }
        if (!row.in.empty()) {
            EXPECT_EQ(r.in, row.in);
        } else {
            EXPECT_EQ(r.in_length, 12u);
        }
    }
}

TEST_F(DriverChannel, CopiesNameTheCallerFirstForReadsAndTheWindowFirstForWrites) {
    ASSERT_TRUE(OpenDriver());
    uint32_t source = 0x11223344;
    uint32_t destination = 0;
    // The stand-in plays the driver: it copies through the addresses it was given.
    device.answer = [](const recorded::Request& r, uint8_t* buffer) {
        uint32_t to = Load32(buffer + bivrax::copy::kDestination);
        uint32_t from = Load32(buffer + bivrax::copy::kSource);
        uint32_t length = Load32(buffer + bivrax::copy::kLength);
        if (r.code == bivrax::CodeOf(bivrax::Request::WriteMemory)) {
            EXPECT_EQ(to, 0x20000500u);
            const uint8_t* caller = deviceio::staging::Resolve(from, length);
            EXPECT_NE(caller, nullptr);
            recorded::TheWindow().registers[0x500] = Load32(caller);
        } else {
            EXPECT_EQ(from, 0x20000500u);
            uint8_t* caller = deviceio::staging::Resolve(to, length);
            EXPECT_NE(caller, nullptr);
            bivrax::Store32(caller, recorded::TheWindow().registers[0x500] ^ 0xFF);
        }
        EXPECT_EQ(length, 4u);
        return 0u;
    };
    EXPECT_TRUE(WriteMemory(0x20000500, &source, 4));
    EXPECT_TRUE(ReadMemory(&destination, 0x20000500, 4));
    EXPECT_EQ(recorded::TheWindow().registers[0x500], 0x11223344u);
    EXPECT_EQ(destination, 0x112233BBu);
}

TEST_F(DriverChannel, AnswersAreDecodedLittleEndian) {
    ASSERT_TRUE(OpenDriver());
    device.answer = [](const recorded::Request& r, uint8_t* buffer) {
        if (r.code == bivrax::CodeOf(bivrax::Request::Int15Call)) {
            bivrax::Store16(buffer, 12);
            bivrax::Store16(buffer + 18, 0xBEEF);
        } else if (r.code == bivrax::CodeOf(bivrax::Request::ReadPciConfig)) {
            bivrax::Store32(buffer + 5, 0x0004187C);
        } else if (r.code == bivrax::CodeOf(bivrax::Request::MapMemory)) {
            bivrax::Store32(buffer + 4, 0x30000008);
        }
        return 0u;
    };
    uint16_t block[10] = {};
    EXPECT_TRUE(Int15Call(block));
    EXPECT_EQ(block[9], 0xBEEF);
    EXPECT_EQ(GetBoardId(), 12u);
    EXPECT_EQ(BoardId, 12u);
    EXPECT_EQ(ReadPciConfig(1, 0, 0, 0, 3), 0x0004187Cu);
    EXPECT_EQ(MapMemory(0xFEB00000, 2048), 0x30000008u);
}

// Each request as the program calls it, what its failure returns, and
// whether it starts with LastError cleared: Int15Call and GetBoardId keep an
// earlier error, every other request starts afresh, so success leaves 0.
struct Outcome {
    const char* name;
    std::function<uint32_t(uint32_t* word)> call;
    uint32_t sentinel;
    bool resets;
};

const std::vector<Outcome>& Outcomes() {
    static const std::vector<Outcome> table = {
        {"Int15Call",
         [](uint32_t*) {
             uint16_t b[10] = {};
             return uint32_t{Int15Call(b)};
         },
         0, false},
        {"GetBoardId", [](uint32_t*) { return GetBoardId(); }, 0xFFFF, false},
        {"ReadPciConfig", [](uint32_t*) { return ReadPciConfig(1, 0, 0, 0, 3); }, 0xFFFFFFFF, true},
        {"MapMemory", [](uint32_t*) { return MapMemory(0xFEB00000, 2048); }, 0xFFFFFFFF, true},
        {"UnmapMemory", [](uint32_t*) { return uint32_t{UnmapMemory(0x20000000, 2048)}; }, 0, true},
        {"ReadMemory", [](uint32_t* w) { return uint32_t{ReadMemory(w, 0x20000000, 4)}; }, 0, true},
        {"WriteMemory", [](uint32_t* w) { return uint32_t{WriteMemory(0x20000000, w, 4)}; }, 0,
         true},
    };
    return table;
}

// Failure of each request: its sentinel, and the system's code in LastError.
TEST_F(DriverChannel, FailuresGiveSentinelsAndTheErrorCode) {
    uint32_t word = 0x5A5A5A5A;
    for (const Outcome& row : Outcomes()) {
        SCOPED_TRACE(row.name);
        recorded::Reset();
        ASSERT_TRUE(OpenDriver());
        BoardId = 7;  // a value from an earlier success
        device.answer = [](const recorded::Request&, uint8_t* buffer) {
            bivrax::Store32(buffer + 4, 0x12345678);  // garbage a failed driver left
            return 31u;
        };
        EXPECT_EQ(row.call(&word), row.sentinel);
        EXPECT_EQ(LastError, 31u);
        EXPECT_EQ(BoardId, 7u);
    }
    EXPECT_EQ(word, 0x5A5A5A5Au);  // a failed read leaves the caller's variable alone
}

TEST_F(DriverChannel, WhichRequestsResetLastError) {
    uint32_t word = 0;
    for (const Outcome& row : Outcomes()) {
        SCOPED_TRACE(row.name);
        recorded::Reset();
        ASSERT_TRUE(OpenDriver());
        LastError = 31;
        row.call(&word);
        EXPECT_EQ(LastError, row.resets ? 0u : 31u);
    }
}

TEST_F(DriverChannel, RequestsWithoutAnOpenDeviceFailWithInvalidHandle) {
    EXPECT_EQ(MapMemory(0xFEB00000, 2048), 0xFFFFFFFFu);
    EXPECT_EQ(LastError, deviceio::ERROR_INVALID_HANDLE);
}

}  // namespace
