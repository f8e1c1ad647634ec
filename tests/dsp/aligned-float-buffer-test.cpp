// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/aligned-float-buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace VandrelKX {
namespace {

TEST(AlignedFloatBuffer, AllocatesZeroedFloatsAlignedForSimd) {
    // 1027 is not a multiple of four, so a size rounded up to whole SIMD registers would show in
    // size(). The 16 bytes checked below are one register of four floats.
    AlignedFloatBuffer buffer(1027);
    ASSERT_FALSE(buffer.empty());
    EXPECT_EQ(buffer.size(), 1027u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % 16, 0u);
    for (std::size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0.0f) << i;
    EXPECT_TRUE(AlignedFloatBuffer().empty());
    EXPECT_TRUE(AlignedFloatBuffer(0).empty());
}

TEST(AlignedFloatBuffer, MovingTransfersOwnershipAndLeavesTheSourceEmpty) {
    AlignedFloatBuffer a(64);
    a[3] = 7.0f;
    // The address and this value are followed through every move, which shows that the memory
    // changes hands and is not copied.
    float* const memory = a.data();
    AlignedFloatBuffer b(std::move(a));
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(b.data(), memory);
    EXPECT_EQ(b[3], 7.0f);

    AlignedFloatBuffer c(8);
    c = std::move(b);  // releases c's own eight floats (the sanitizer build sees a leak otherwise)
    EXPECT_EQ(c.data(), memory);
    EXPECT_TRUE(b.empty());

    // A self-move through a reference: releasing the target's memory before taking the source's
    // would lose the floats here.
    AlignedFloatBuffer& alias = c;
    c = std::move(alias);
    EXPECT_EQ(c.data(), memory);
    EXPECT_EQ(c[3], 7.0f);
}

}  // namespace
}  // namespace VandrelKX
