// A test with the device open on the recording stand-in and a register file
// behind the mapped window that serves the copy requests, the shadow table
// cleared: what the register window and the LED control run against.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "Int15fun.h"
#include "recorded_device.h"
#include "regwindow.h"

using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

class MappedWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        recorded::Reset().answer = recorded::ServeWindow;
        std::fill(std::begin(RegShadow), std::end(RegShadow), 0u);
        ASSERT_TRUE(OpenDriver());
    }
    void TearDown() override { recorded::Reset(); }

    uint32_t window() const { return recorded::TheWindow().address; }
    uint32_t& hw(uint32_t offset) { return recorded::TheWindow().registers[offset]; }
    recorded::Device& device = recorded::Get();
};
