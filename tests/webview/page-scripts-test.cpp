// SPDX-License-Identifier: GPL-3.0-or-later
// The scripts the bridge generates, run in a real JavaScript engine: the page calls its functions,
// each posted message goes through OnMessage, and the resolve and notification scripts the bridge
// produces are evaluated back in the same document.
#include <gtest/gtest.h>

#include "tests/support/node-page.h"
#include "webview-plugin/webview-controller-bindings.h"
#include "tests/support/webview-test-support.h"

using webbridge::json;
using namespace vkxtest;

namespace {

json report(const char* event, json value) {
    return {{"event", event}, {"value", std::move(value)}};
}

}  // namespace

TEST(PageScripts, PageCallsResolveWithTheControllersAnswers) {
    ControllerRig rig;
    NodeWebview page;
    ASSERT_TRUE(page.running());
    webbridge::WebviewControllerBindings bindings(rig.controller);
    bindings.Bind(&page);
    // A name the page can call but the bridge does not know.
    page.Init(webbridge::Webview::StubScript("notRegistered"));
    page.newDocument();
    ASSERT_TRUE(page.errors.empty()) << page.errors[0];

    page.run(R"(
      window.notifyParameterChange = function(p) {
        report({event: 'notify', value: [p.info.id, p.normalized]});
      };
      var settled = false;
      getParameterCount().then(function(v) { report({event: 'count', value: v}); });
      getParameterObject(100).then(function(v) {
        report({event: 'object', value: [v.info.title, v.info.units.slice(0, 3), v.isRangeParameter, v.max]});
      });
      subscribeParameter(100).then(function(v) { report({event: 'subscribed', value: v}); });
      setParamNormalized(100, 0.25).then(function(v) { report({event: 'set', value: v}); });
      notRegistered(1).then(function() { settled = true; });
      getParameterObjects([102, 555]).then(function(v) { report({event: 'objects', value: [v.length, v[0], v[102].info.title]}); });
      performEdit(100, 0.9).then(function(v) { report({event: 'edit', value: v}); });
    )");
    ASSERT_TRUE(page.errors.empty()) << page.errors[0];

    // One message per call, numbered from 1 across all functions, arguments as an array.
    ASSERT_EQ(page.posted.size(), 7u);
    const char* methods[] = {"getParameterCount", "getParameterObject",  "subscribeParameter", "setParamNormalized",
                             "notRegistered",     "getParameterObjects", "performEdit"};
    for (std::size_t i = 0; i < page.posted.size(); ++i) {
        EXPECT_EQ(page.posted[i]["id"], i + 1);
        EXPECT_EQ(page.posted[i]["method"], methods[i]);
        EXPECT_TRUE(page.posted[i]["params"].is_array());
    }
    EXPECT_EQ(page.posted[3]["params"], json({100, 0.25}));

    // The change is announced before the promise of the call that made it resolves.
    const std::vector<json> expected = {
        report("count", 5),         report("object", {"Gain \xc3\xa9", {100, 66, 0}, true, 24}),
        report("subscribed", true), report("notify", {100, 0.25}),
        report("set", true),        report("objects", {103, nullptr, "Style"}),
        report("edit", true),
    };
    EXPECT_EQ(page.reports, expected);

    // The unknown name's promise is still pending, its resolver still kept; the others are gone.
    page.reports.clear();
    page.run("report({event: 'state', value: [settled, Object.keys(window._rpc), window._rpc.nextSeq]});");
    EXPECT_EQ(page.reports, std::vector<json>{report("state", {false, {"5", "nextSeq"}, 8})});

    // A change made by the controller itself reaches the page; setting the same value does not.
    page.reports.clear();
    rig.controller->setParamNormalized(100, 0.5);
    rig.controller->setParamNormalized(100, 0.5);
    page.pump();
    EXPECT_EQ(page.reports, std::vector<json>{report("notify", {100, 0.5})});
}

TEST(PageScripts, NewDocumentsRestartNumberingAndEarlyNotificationsFailOnlyInThePage) {
    ControllerRig rig;
    NodeWebview page;
    ASSERT_TRUE(page.running());
    webbridge::WebviewControllerBindings bindings(rig.controller);
    bindings.Bind(&page);
    page.newDocument();
    page.run("getParamNormalized(100); subscribeParameter(7);");
    ASSERT_EQ(page.posted.size(), 2u);

    page.newDocument();
    page.run(R"(
      subscribeParameter(100).then(function(v) { report({event: 'subscribed', value: v}); });
    )");
    ASSERT_EQ(page.posted.size(), 3u);
    EXPECT_EQ(page.posted[2]["id"], 1);
    EXPECT_EQ(page.reports, std::vector<json>{report("subscribed", true)});

    // The page has not defined notifyParameterChange yet: the evaluated call fails in the page.
    rig.controller->setParamNormalized(100, 0.125);
    page.pump();
    ASSERT_EQ(page.errors.size(), 1u);
    EXPECT_NE(page.errors[0].find("notifyParameterChange"), std::string::npos);

    page.run(R"(
      window.notifyParameterChange = function(p) { report({event: 'notify', value: [p.info.id, p.normalized]}); };
      setParamNormalized(100, 0.375).then(function(v) { report({event: 'set', value: v}); });
    )");
    EXPECT_EQ(page.reports,
              (std::vector<json>{report("subscribed", true), report("notify", {100, 0.375}), report("set", true)}));
    EXPECT_EQ(page.errors.size(), 1u);
}
