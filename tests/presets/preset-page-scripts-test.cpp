// SPDX-License-Identifier: GPL-3.0-or-later
// The preset page functions called from JavaScript: the bridge's stubs run in Node.js, and the
// promises resolve with what the page reads.
#include <gtest/gtest.h>

#include "parameters/parameter-catalogue.h"
#include "editor/preset-bindings.h"
#include "tests/support/temporary-folder.h"
#include "tests/support/node-page.h"

using namespace VandrelKX;
using webbridge::json;

namespace {

// Runs the preset functions as the page sees them, from a script in Node.js through PresetBindings
// to a real controller and a temporary profile. The script hands each promise's result to
// report(), and the test compares the collected reports with a list of the same shape, built by
// the helper here. The comparison includes the order, so the promises have to resolve in the order
// of the calls.
json report(const char* event, json value) {
    return {{"event", event}, {"value", std::move(value)}};
}

}  // namespace

TEST(PresetPageScripts, ThePageListsSavesReadsAndDeletesPresets) {
    VandrelKX::testing::TemporaryProfile profile;
    auto host = Steinberg::owned(new vkxtest::TestHostApplication);
    auto controller = Steinberg::owned(new VandrelKXController);
    controller->initialize(host->unknownCast());
    // 0.375 is exact in binary and fits into nine digits, so it survives the way through the
    // preset and can be compared exactly below.
    controller->setParamNormalized(ids::threshold, 0.375);
    {
        // The inner block destroys the bindings first and then the page, both before the
        // controller is terminated.
        vkxtest::NodeWebview page;
        ASSERT_TRUE(page.running());
        PresetBindings bindings(controller);
        bindings.Bind(&page);
        page.newDocument();
        // The calls build on each other: saving makes the preset the loaded one, and deleting it
        // leaves none loaded, hence the final null. A name that is not a string resolves to false,
        // and a surplus argument is ignored.
        page.run(R"(
          listPresetsByCategory().then(function(l) {
            report({event: 'list', value: l.map(function(c) { return c.category + ':' + c.presets.length; })});
          });
          savePresetByName('Drums/My Kick').then(function(v) { report({event: 'save', value: v}); });
          getLoadedPreset().then(function(p) {
            report({event: 'loaded', value: [p.name, Object.keys(p.values).length, p.values['100']]});
          });
          loadPresetByName(42).then(function(v) { report({event: 'bad', value: v}); });
          loadPresetByName('Drums/My Kick', 'ignored').then(function(v) { report({event: 'load', value: v}); });
          deletePresetByName('Drums/My Kick').then(function(v) { report({event: 'delete', value: v}); });
          getLoadedPreset().then(function(p) { report({event: 'after', value: p}); });
        )");
        ASSERT_TRUE(page.errors.empty()) << page.errors[0];
        // Drums shows 4 because the list is requested before "Drums/My Kick" is saved.
        const std::vector<json> expected = {
            report("list", {"Bass:1", "Drums:4", "Mix Bus:2", "Utility:3", "Vocals:3"}),
            report("save", true),
            report("loaded", {"Drums/My Kick", 95, 0.375}),
            report("bad", false),
            report("load", true),
            report("delete", true),
            report("after", nullptr),
        };
        EXPECT_EQ(page.reports, expected);
    }
    controller->terminate();
}
