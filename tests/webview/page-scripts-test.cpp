// SPDX-License-Identifier: GPL-3.0-or-later
// The scripts the bridge generates, run in a real JavaScript engine: the page calls its functions,
// each posted message goes through OnMessage, and the resolve and notification scripts the bridge
// produces are evaluated back in the same document.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <deque>

#include "webview-controller-bindings.h"
#include "webview-test-support.h"

extern char** environ;

using webbridge::json;
using namespace vkxtest;

namespace {

// The page side of window.external as a browser host installs it before any stub.
constexpr const char* kExternalShim = "window.external = { invoke: function(text) { __post(text); } };";

class NodePage {
public:
    NodePage() {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        char* argv[] = {const_cast<char*>(VKX_NODE_EXECUTABLE), const_cast<char*>(VKX_PAGE_DRIVER), nullptr};
        const int spawned = posix_spawn(&pid_, VKX_NODE_EXECUTABLE, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        if (spawned != 0) {
            pid_ = -1;
            close(toChild[1]);
            close(fromChild[0]);
            return;
        }
        input_ = fdopen(toChild[1], "w");
        output_ = fdopen(fromChild[0], "r");
    }
    ~NodePage() {
        if (input_)
            fclose(input_);
        if (output_)
            fclose(output_);
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
    }
    bool running() const { return input_ != nullptr && output_ != nullptr; }

    // Sends one command and returns the driver's output lines up to its "done".
    std::vector<json> command(const json& command) {
        std::vector<json> events;
        const std::string line = command.dump() + "\n";
        if (fwrite(line.data(), 1, line.size(), input_) != line.size() || fflush(input_) != 0) {
            ADD_FAILURE() << "node does not take input";
            return events;
        }
        std::string text;
        for (int c; (c = fgetc(output_)) != EOF;) {
            if (c != '\n') {
                text += static_cast<char>(c);
                continue;
            }
            json event = json::parse(text);
            text.clear();
            if (event.contains("done"))
                return events;
            events.push_back(std::move(event));
        }
        ADD_FAILURE() << "node ended early";
        return events;
    }

private:
    pid_t pid_ = -1;
    FILE* input_ = nullptr;
    FILE* output_ = nullptr;
};

// A browser host whose document is a Node.js context: stubs run in new documents, evaluated
// scripts run in the current one, and the page's posted messages come back through OnMessage.
class NodeWebview : public RecordingWebview {
public:
    std::vector<json> posted;
    std::vector<json> reports;
    std::vector<std::string> errors;

    NodeWebview() {
        onEval = [this](const std::string& script) { scripts_.push_back(script); };
    }

    void newDocument() {
        std::vector<std::string> scripts{kExternalShim};
        scripts.insert(scripts.end(), initScripts.begin(), initScripts.end());
        take(node_.command({{"document", scripts}}));
        pump();
    }
    void run(const std::string& script) {
        take(node_.command({{"eval", script}}));
        pump();
    }
    // Evaluates whatever the bridge handed over outside a page call (parameter notifications).
    void pump() {
        while (!scripts_.empty() || !messages_.empty()) {
            if (!scripts_.empty()) {
                const std::string script = scripts_.front();
                scripts_.pop_front();
                take(node_.command({{"eval", script}}));
            } else {
                const std::string message = messages_.front();
                messages_.pop_front();
                OnMessage(message);
            }
        }
    }
    bool running() const { return node_.running(); }

private:
    void take(const std::vector<json>& events) {
        for (const json& event : events) {
            if (event.contains("posted")) {
                const std::string text = event["posted"].get<std::string>();
                posted.push_back(json::parse(text));
                messages_.push_back(text);
            } else if (event.contains("report")) {
                reports.push_back(event["report"]);
            } else {
                errors.push_back(event["error"].get<std::string>());
            }
        }
    }

    NodePage node_;
    std::deque<std::string> scripts_;
    std::deque<std::string> messages_;
};

json report(const char* event, json value) { return {{"event", event}, {"value", std::move(value)}}; }

} // namespace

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
    const char* methods[] = {"getParameterCount", "getParameterObject", "subscribeParameter",
                             "setParamNormalized", "notRegistered", "getParameterObjects", "performEdit"};
    for (std::size_t i = 0; i < page.posted.size(); ++i) {
        EXPECT_EQ(page.posted[i]["id"], i + 1);
        EXPECT_EQ(page.posted[i]["method"], methods[i]);
        EXPECT_TRUE(page.posted[i]["params"].is_array());
    }
    EXPECT_EQ(page.posted[3]["params"], json({100, 0.25}));

    // The change is announced before the promise of the call that made it resolves.
    const std::vector<json> expected = {
        report("count", 5),
        report("object", {"Gain \xc3\xa9", {100, 66, 0}, true, 24}),
        report("subscribed", true),
        report("notify", {100, 0.25}),
        report("set", true),
        report("objects", {103, nullptr, "Style"}),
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
    EXPECT_EQ(page.reports, (std::vector<json>{report("subscribed", true), report("notify", {100, 0.375}),
                                               report("set", true)}));
    EXPECT_EQ(page.errors.size(), 1u);
}
