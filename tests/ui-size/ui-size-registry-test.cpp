// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui-size/ui-size-registry.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/support/temporary-folder.h"

using namespace VandrelKX;
using VandrelKX::testing::readBytes;
using VandrelKX::testing::TemporaryProfile;
using VandrelKX::testing::writeBytes;

namespace {

// Controllers and views are only compared by address here.
UiSizeRegistry::Controller fakeController(int n) {
    // Static, so that the same n gives the same address on each call, as the lookups need; n must
    // stay within 0 to 7.
    static char storage[8];
    return reinterpret_cast<UiSizeRegistry::Controller>(&storage[n]);
}
// Has storage of its own, so a view never shares an address with a controller. The range of n is
// again 0 to 7.
UiSizeView* fakeView(int n) {
    static char storage[8];
    return reinterpret_cast<UiSizeView*>(&storage[n]);
}

}  // namespace

// The file is rewritten between the calls, so the values that come back tell which moment each
// entry was read from. The registry is given no path; the profile has to be in place before the
// first registration.
TEST(UiSizeRegistry, EntriesAreSeededFromTheFileAndKeptPerController) {
    TemporaryProfile profile;
    const auto file = profile.documents() / "ui-size.txt";
    writeBytes(file, "fixed 150 1600 800\n");
    UiSizeRegistry registry;
    registry.registerController(fakeController(0));
    writeBytes(file, "auto 200 2000 1000\n");
    registry.registerController(fakeController(0));  // the first entry stays
    registry.registerController(fakeController(1));
    // "fixed 150 1600 800" becomes mode 1, scale 150 / 100 = 1.5 and the two sizes as they stand;
    // "auto" becomes mode 0.
    EXPECT_EQ(registry.getSettings(fakeController(0)), (UiSizeSettings{1, 1.5, 1600, 800}));
    EXPECT_EQ(registry.getSettings(fakeController(1)), (UiSizeSettings{0, 2.0, 2000, 1000}));

    // Unknown controllers read the file afresh and get no entry.
    writeBytes(file, "fixed 125 1200 600\n");
    EXPECT_EQ(registry.getSettings(fakeController(2)), (UiSizeSettings{1, 1.25, 1200, 600}));
    // An update without an entry is dropped: it neither creates one nor reaches the file, as the
    // next read shows.
    registry.updateSettings(fakeController(2), {1, 2.0, 3000, 2000});
    EXPECT_EQ(registry.getSettings(fakeController(2)), (UiSizeSettings{1, 1.25, 1200, 600}));
    std::filesystem::remove(file);
    // With no entry and no file, the defaults are all that is left.
    EXPECT_EQ(registry.getSettings(fakeController(2)), UiSizeSettings{});

    // Updates are stored normalised.
    registry.updateSettings(fakeController(1), {5, 1.234, 9999, 100});
    // The unknown mode 5 becomes 0, 1.234 is rounded to 1.23, 9999 is lowered to 3840 and 100 is
    // raised to 560.
    EXPECT_EQ(registry.getSettings(fakeController(1)), (UiSizeSettings{0, 1.23, 3840, 560}));
    EXPECT_EQ(registry.getSettings(fakeController(0)), (UiSizeSettings{1, 1.5, 1600, 800}));

    registry.unregisterController(fakeController(0));
    // The file was removed above, so the defaults show that the entry is really gone.
    EXPECT_EQ(registry.getSettings(fakeController(0)), UiSizeSettings{});
}

TEST(UiSizeRegistry, ViewsAreAttachedAndDetachedOnlyByTheirOwnEntry) {
    TemporaryProfile profile;
    UiSizeRegistry registry;
    registry.attachView(fakeController(0), fakeView(0));  // no entry: nothing
    EXPECT_EQ(registry.findView(fakeController(0)), nullptr);

    registry.registerController(fakeController(0));
    registry.attachView(fakeController(0), fakeView(0));
    EXPECT_EQ(registry.findView(fakeController(0)), fakeView(0));
    // A view that goes away late must not take its successor's place out of the entry, so
    // detaching compares the view first.
    registry.detachView(fakeController(0), fakeView(1));  // another view: left alone
    EXPECT_EQ(registry.findView(fakeController(0)), fakeView(0));
    registry.updateSettings(fakeController(0), {1, 1.5, 1600, 800});
    EXPECT_EQ(registry.findView(fakeController(0)), fakeView(0));  // the view stays
    // Attaching over another view replaces it; no detach is needed in between.
    registry.attachView(fakeController(0), fakeView(1));
    EXPECT_EQ(registry.findView(fakeController(0)), fakeView(1));
    registry.detachView(fakeController(0), fakeView(1));
    EXPECT_EQ(registry.findView(fakeController(0)), nullptr);
}

TEST(UiSizeRegistry, TheProcessRegistryIsSharedAndSafeAcrossThreads) {
    TemporaryProfile profile;
    UiSizeRegistry& registry = uiSizeRegistry();
    EXPECT_EQ(&registry, &uiSizeRegistry());
    std::vector<std::thread> threads;
    // Each thread works on its own controller, so what they contend for is the registry that holds
    // all the entries.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&registry, t] {
            for (int i = 0; i < 200; ++i) {
                registry.registerController(fakeController(t));
                // Scales of 1.0, 1.25, 1.5 and 1.75 and sizes within the limits pass through
                // normalising unchanged, so they can be compared exactly below.
                registry.updateSettings(fakeController(t), {1, 1.0 + t * 0.25, 1200 + t, 600 + t});
                registry.attachView(fakeController(t), fakeView(t));
                registry.findView(fakeController(t));
                // Even rounds remove the entry and odd ones keep it. The last round, 199, is odd,
                // so each thread ends with its entry and view in place.
                if (i % 2 == 0) registry.unregisterController(fakeController(t));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(registry.getSettings(fakeController(t)), (UiSizeSettings{1, 1.0 + t * 0.25, 1200 + t, 600 + t}));
        EXPECT_EQ(registry.findView(fakeController(t)), fakeView(t));
        // The process registry outlives this test, so its entries are taken out again.
        registry.unregisterController(fakeController(t));
    }
}
