// The Unix emulation's staging of the caller's bytes, which the driver's copy
// requests reach by a 32-bit address.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "bivrax.h"
#include "deviceio/deviceio.h"
#include "deviceio/unix/caller_memory.h"

namespace {

using bivrax::Load32;

// The caller's bytes as the driver reaches them: staged while their object
// lives, in any order of ending, and only for the thread that staged them.
TEST(CallerMemory, StagingsEndInAnyOrderAndBelongToTheirThread) {
    using deviceio::CallerMemory;
    using deviceio::staging::Resolve;
    uint32_t a = 0x11111111, b = 0x22222222, c = 0x33333333;
    auto* first = new CallerMemory(CallerMemory::Source(&a, 4));
    auto second = CallerMemory::Source(&b, 4);
    ASSERT_TRUE(first->ok() && second.ok());
    const uint32_t first_address = first->address();
    delete first;  // before the one staged after it
    EXPECT_EQ(Resolve(first_address, 4), nullptr);
    auto third = CallerMemory::Source(&c, 4);
    ASSERT_TRUE(third.ok());
    EXPECT_NE(third.address(), second.address());
    ASSERT_NE(Resolve(second.address(), 4), nullptr);
    EXPECT_EQ(Load32(Resolve(second.address(), 4)), 0x22222222u);
    EXPECT_EQ(Load32(Resolve(third.address(), 4)), 0x33333333u);
    std::thread([&] { EXPECT_EQ(Resolve(second.address(), 4), nullptr); }).join();
}

}  // namespace
