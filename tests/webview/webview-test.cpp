// SPDX-License-Identifier: GPL-3.0-or-later
#include "webview/webview.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include "tests/support/webview-test-support.h"

using vkxtest::RecordingWebview;
using webbridge::json;
using webbridge::Webview;

namespace {

// Holds its own copies of the name and arguments, so a record can still be read after OnMessage
// has returned.
struct Call {
    int32_t seq;
    std::string name;
    json arguments;
};

// Binds `name` with a handler that records each call and answers `answer`.
void bindRecorder(RecordingWebview& webview, const std::string& name, std::vector<Call>& calls, json answer) {
    // A failed ASSERT returns from this helper only, so the calling test carries on with the name
    // unbound. The handler keeps a reference to `calls`, so the vector has to outlive every
    // message sent to the webview, while `answer` is copied because the parameter is gone once
    // this function returns.
    ASSERT_TRUE(webview.BindFunction(
        name, [&calls, answer](Webview*, int32_t seq, const std::string& called, const json& arguments) {
            calls.push_back({seq, called, arguments});
            return answer;
        }));
}

// Runs the work on a thread with a stack of the given size, as small as some hosts give their UI
// thread, and waits for it.
void runOnStackOf(std::size_t bytes, const std::function<void()>& work) {
    // The work is handed over by address and not copied. That is sound because pthread_join below
    // keeps the caller, and so the referenced function, in place until the thread has finished. If
    // an ASSERT fails before the thread starts, the work never runs, so callers should start from
    // a state that then fails their own checks.
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
    pthread_t thread;
    // Captures nothing, so it converts to the plain function pointer that pthread_create takes.
    // The cast restores the const that the const_cast at the call had to remove to pass a void
    // pointer.
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// A call message whose only argument is `levels` arrays, each inside the next.
std::string nestedCall(std::size_t levels) {
    // With `levels` 2 the text ends in "params":[[[]]]}, where the outermost pair is the argument
    // list itself. The total depth is therefore `levels` plus 2.
    return R"({"id":1,"method":"f","params":[)" + std::string(levels, '[') + std::string(levels, ']') + "]}";
}

}  // namespace

TEST(WebviewScripts, StubScriptIsTheEighteenLineStubAfterTheName) {
    // The stub text line by line: (leading spaces, text). Joined by line feeds it starts with one
    // and ends without one.
    const std::pair<int, const char*> lines[] = {
        {0, ""},
        {5, "var RPC = window._rpc = (window._rpc || {nextSeq: 1});"},
        {5, "window[name] = function() {"},
        {7, "var seq = RPC.nextSeq++;"},
        {7, "var promise = new Promise(function(resolve, reject) {"},
        {9, "RPC[seq] = {"},
        {11, "resolve: resolve,"},
        {11, "reject: reject,"},
        {9, "};"},
        {7, "});"},
        {7, "window.external.invoke(JSON.stringify({"},
        {9, "id: seq,"},
        {9, "method: name,"},
        {9, "params: Array.prototype.slice.call(arguments),"},
        {7, "}));"},
        {7, "return promise;"},
        {5, "}"},
        {3, "})()"},
    };
    std::string stub;
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        // Separators go between entries only. The empty first entry thus yields a leading line
        // feed when the second is added, and nothing follows the last.
        if (i > 0) stub += '\n';
        stub += std::string(lines[i].first, ' ') + lines[i].second;
    }
    // Checks the table above before it is used as the expected value, so a slip in an indent or a
    // line shows up here and not as a mismatch blamed on StubScript.
    ASSERT_EQ(stub.size(), 481u);
    EXPECT_EQ(Webview::StubScript("getParameterCount"), "(function() { var name = 'getParameterCount';" + stub);
}

TEST(WebviewScripts, ResolveScriptWritesSequenceNumberAndCompactUtf8Json) {
    const struct {
        int32_t seq;
        // A braced list whose elements are all pairs starting with a string becomes an object, and
        // any other becomes an array. That is why the -2 case gives {"a":1,"b":[1,2]}.
        json result;
        const char* script;
    } cases[] = {
        {7, true, "window._rpc[7].resolve(true); delete window._rpc[7]"},
        {3, 95, "window._rpc[3].resolve(95); delete window._rpc[3]"},
        {1, nullptr, "window._rpc[1].resolve(null); delete window._rpc[1]"},
        {-2, json{{"a", 1}, {"b", {1, 2}}}, "window._rpc[-2].resolve({\"a\":1,\"b\":[1,2]}); delete window._rpc[-2]"},
        {4, "caf\xc3\xa9", "window._rpc[4].resolve(\"caf\xc3\xa9\"); delete window._rpc[4]"},
    };
    for (const auto& c : cases) EXPECT_EQ(Webview::ResolveScript(c.seq, c.result), c.script);
}

TEST(WebviewBinding, BindPassesTheStubToInitAndRebindingReplacesTheHandler) {
    RecordingWebview webview;
    std::vector<Call> first, second;
    bindRecorder(webview, "answer", first, 1);
    bindRecorder(webview, "answer", second, 2);
    // Each bind adds a stub, the second one included. The two are identical because the stub
    // depends on the name and not on the handler.
    ASSERT_EQ(webview.initScripts.size(), 2u);
    EXPECT_EQ(webview.initScripts[0], Webview::StubScript("answer"));
    EXPECT_EQ(webview.initScripts[1], Webview::StubScript("answer"));

    // The handlers answer 1 and 2, so the resolve(2) below shows which of them produced the reply,
    // in addition to the recorded calls.
    webview.OnMessage(R"({"id":1,"method":"answer","params":[]})");
    EXPECT_TRUE(first.empty());
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(webview.evaluated, std::vector<std::string>{"window._rpc[1].resolve(2); delete window._rpc[1]"});
}

TEST(WebviewBinding, NamesThatAreNotScriptIdentifiersAreRefused) {
    // Each of these would break out of the quoted name in the stub or unbind script.
    const char* refused[] = {"", "1abc", "a'b", "a b", "x');alert(1);('", "a\\b", "a\nb", "a-b", "na\xc3\xafve"};
    for (const char* name : refused) {
        RecordingWebview webview;
        EXPECT_FALSE(webview.BindFunction(name, [](Webview*, int32_t, const std::string&, const json&) {
            return json(true);
        })) << name;
        EXPECT_TRUE(webview.initScripts.empty()) << name;
        // dump() escapes quotes, backslashes and line feeds, so the name reaches the dispatcher
        // exactly as it was given to BindFunction. Silence here shows that a refused name was not
        // entered in the table either.
        webview.OnMessage(json{{"id", 1}, {"method", name}, {"params", json::array()}}.dump());
        EXPECT_TRUE(webview.evaluated.empty()) << name;
    }
    // Digits are allowed after the first character, as in "a1_$", whereas "1abc" above is refused
    // for starting with one.
    const char* accepted[] = {"a", "_x", "$y", "getParameterObject", "a1_$"};
    for (const char* name : accepted) {
        RecordingWebview webview;
        EXPECT_TRUE(webview.BindFunction(name, [](Webview*, int32_t, const std::string&, const json&) {
            return json(true);
        })) << name;
    }
}

TEST(WebviewBinding, UnbindDeletesTheFunctionInNewAndCurrentDocuments) {
    RecordingWebview webview;
    std::vector<Call> calls;
    // Unbinding a name that was never bound must emit no script at all.
    webview.UnbindFunction("answer");
    EXPECT_TRUE(webview.initScripts.empty());
    EXPECT_TRUE(webview.evaluated.empty());

    bindRecorder(webview, "answer", calls, 1);
    webview.UnbindFunction("answer");
    // The stub from the bind stays in the list at index 0, so the delete has to come after it to
    // take effect in a new document.
    ASSERT_EQ(webview.initScripts.size(), 2u);
    EXPECT_EQ(webview.initScripts[1], "delete window['answer'];");
    EXPECT_EQ(webview.evaluated, std::vector<std::string>{"delete window['answer'];"});

    webview.OnMessage(R"({"id":1,"method":"answer","params":[]})");
    EXPECT_TRUE(calls.empty());
    // The single entry is still the delete script: a call arriving after the unbind gets no reply.
    EXPECT_EQ(webview.evaluated.size(), 1u);
}

TEST(WebviewDispatch, CallMessagesReachTheHandlerWithConvertedIdAndArguments) {
    const struct {
        const char* message;
        // Fractions are cut toward zero, so 3.7 gives 3 and -3.7 gives -3. 4294967297 is 2^32 + 1
        // and leaves 1 in its low 32 bits; 18446744073709551615 has all bits set and reads as -1.
        // For fractional ids the range applies after the cut, which is why 2147483647.9 still
        // fits.
        int32_t seq;
        // "params" is passed on in whatever form it arrives, object and string included, and a
        // message without it gives the handler null.
        json arguments;
    } cases[] = {
        {R"({"id":3,"method":"f","params":[]})", 3, json::array()},
        {R"({"id":3.7,"method":"f","params":[1,"x"]})", 3, json{1, "x"}},
        {R"({"id":-3.7,"method":"f","params":[]})", -3, json::array()},
        {R"({"id":true,"method":"f","params":{"k":2}})", 1, json{{"k", 2}}},
        {R"({"id":false,"method":"f","params":"text"})", 0, "text"},
        {R"({"id":5,"method":"f"})", 5, nullptr},
        // Integers keep their low 32 bits.
        {R"({"id":4294967297,"method":"f","params":[]})", 1, json::array()},
        {R"({"id":18446744073709551615,"method":"f","params":[]})", -1, json::array()},
        {R"({"id":2147483647.9,"method":"f","params":[]})", 2147483647, json::array()},
        {R"({"id":-2147483648.5,"method":"f","params":[]})", -2147483647 - 1, json::array()},
    };
    for (const auto& c : cases) {
        RecordingWebview webview;
        std::vector<Call> calls;
        bindRecorder(webview, "f", calls, "ok");
        webview.OnMessage(c.message);
        // Must be an ASSERT, since the lines below index calls[0].
        ASSERT_EQ(calls.size(), 1u) << c.message;
        EXPECT_EQ(calls[0].seq, c.seq) << c.message;
        EXPECT_EQ(calls[0].name, "f");
        EXPECT_EQ(calls[0].arguments, c.arguments) << c.message;
        // The reply carries the converted number, so the call with id -3.7 is answered under
        // window._rpc[-3].
        EXPECT_EQ(webview.evaluated, std::vector<std::string>{Webview::ResolveScript(c.seq, "ok")}) << c.message;
    }
}

TEST(WebviewDispatch, MalformedMessagesAndUnknownNamesAreIgnored) {
    // Only "f" is bound, and names match exactly, so "F" and "f " miss. A quoted "1" is no id,
    // although true and false are accepted as 1 and 0 elsewhere. Floating-point ids out of range
    // are refused, while integers of the same size wrap.
    const char* ignored[] = {
        "",
        "not json",
        "null",
        "[]",
        "42",
        "\"f\"",
        R"({"id":1,"method":"f",})",
        R"({"id":1,/* comment */"method":"f"})",
        R"({"method":"f","params":[]})",
        R"({"id":"1","method":"f","params":[]})",
        R"({"id":null,"method":"f","params":[]})",
        R"({"id":[1],"method":"f","params":[]})",
        R"({"id":1,"params":[]})",
        R"({"id":1,"method":7,"params":[]})",
        R"({"id":1,"method":null,"params":[]})",
        R"({"id":1,"method":"F","params":[]})",
        R"({"id":1,"method":"f ","params":[]})",
        R"({"id":1,"method":"g","params":[]})",
        // Floating-point ids whose truncation an int cannot hold.
        R"({"id":2147483648.0,"method":"f","params":[]})",
        R"({"id":-2147483649.0,"method":"f","params":[]})",
        R"({"id":1e300,"method":"f","params":[]})",
        // Invalid UTF-8 in the text.
        "{\"id\":1,\"method\":\"f\",\"params\":[\"\xff\"]}",
    };
    for (const char* message : ignored) {
        RecordingWebview webview;
        std::vector<Call> calls;
        bindRecorder(webview, "f", calls, true);
        webview.OnMessage(message);
        EXPECT_TRUE(calls.empty()) << message;
        EXPECT_TRUE(webview.evaluated.empty()) << message;
    }
}

TEST(WebviewDispatch, FailingHandlersAndUnserialisableResultsEvaluateNothing) {
    RecordingWebview webview;
    // The return type is spelled out because a body that only throws would otherwise be deduced as
    // void.
    ASSERT_TRUE(webview.BindFunction("throwsRuntime", [](Webview*, int32_t, const std::string&, const json&) -> json {
        throw std::runtime_error("handler failed");
    }));
    // Throws an int, which a catch clause for std::exception alone would let through.
    ASSERT_TRUE(webview.BindFunction("throwsOther",
                                     [](Webview*, int32_t, const std::string&, const json&) -> json { throw 42; }));
    // The bytes ED A0 80 encode a surrogate, which is not valid UTF-8. The handler itself
    // succeeds; the failure comes only when its result is turned into script text.
    ASSERT_TRUE(webview.BindFunction("badText", [](Webview*, int32_t, const std::string&, const json&) {
        return json{{"title", std::string("B\xed\xa0\x80x")}};
    }));
    ASSERT_TRUE(
        webview.BindFunction("fine", [](Webview*, int32_t, const std::string&, const json&) { return json(1); }));
    for (const char* name : {"throwsRuntime", "throwsOther", "badText"}) {
        webview.OnMessage(json{{"id", 1}, {"method", name}, {"params", json::array()}}.dump());
        EXPECT_TRUE(webview.evaluated.empty()) << name;
    }
    // The table is intact afterwards.
    webview.OnMessage(R"({"id":2,"method":"fine","params":[]})");
    EXPECT_EQ(webview.evaluated, std::vector<std::string>{"window._rpc[2].resolve(1); delete window._rpc[2]"});
}

// A page function may lead the host to re-parent the view (a size change the host answers by
// moving the editor), which destroys the browser the call came from while the handler runs: the
// call ends there and nothing of the destroyed browser is touched.
TEST(WebviewDispatch, AHandlerThatDestroysItsBrowserEndsTheCall) {
    // Shared with the browser so that the log can still be read after the browser is destroyed;
    // the inherited `evaluated` member would be gone with it.
    auto evaluated = std::make_shared<std::vector<std::string>>();
    struct LoggingWebview : RecordingWebview {
        std::shared_ptr<std::vector<std::string>> log;
        void EvalJS(const std::string& script, std::function<void(const json&)>) override { log->push_back(script); }
    };
    auto browser = std::make_unique<LoggingWebview>();
    browser->log = evaluated;
    // Destroys the object whose OnMessage is still on the call stack. After the reset the handler
    // uses none of its captures and only returns a fresh value.
    ASSERT_TRUE(browser->BindFunction("reparent", [&](Webview*, int32_t, const std::string&, const json&) {
        browser.reset();
        return json(true);
    }));
    ASSERT_TRUE(browser->BindFunction("stay", [](Webview*, int32_t, const std::string&, const json&) { return json(1); }));
    // A normal call first, to show that the log does receive replies; without it the unchanged
    // size at the end would prove little.
    browser->OnMessage(R"({"id":4,"method":"stay","params":[]})");
    EXPECT_EQ(*evaluated, std::vector<std::string>{"window._rpc[4].resolve(1); delete window._rpc[4]"});
    // Dangles as soon as the next call returns, so the checks after it look only at `browser` and
    // the shared log.
    LoggingWebview* raw = browser.get();
    raw->OnMessage(R"({"id":5,"method":"reparent","params":[]})");
    EXPECT_EQ(browser, nullptr);
    EXPECT_EQ(evaluated->size(), 1u);
}

TEST(WebviewDispatch, MessagesNestedDeeperThanTheBoundAreRefusedBeforeParsing) {
    // The message object is one level and its "params" array another, so an argument of 62 nested
    // arrays makes the deepest allowed text (64) and 63 one too deep. Brackets inside strings are
    // text, not nesting.
    const struct {
        std::string message;
        bool handled;
    } cases[] = {
        {nestedCall(62), true},
        {nestedCall(63), false},
        {nestedCall(200000), false},
        {R"({"id":1,"method":"f","params":[")" + std::string(1000, '[') + R"("]})", true},
        {R"({"id":1,"method":"f","params":["\"", [[1]]]})", true},
    };
    for (const auto& c : cases) {
        RecordingWebview webview;
        int calls = 0;
        ASSERT_TRUE(webview.BindFunction("f", [&calls](Webview*, int32_t, const std::string&, const json&) {
            ++calls;
            return json(true);
        }));
        webview.OnMessage(c.message);
        // The longest message runs to about 400,000 characters, so only its start is printed on
        // failure.
        EXPECT_EQ(calls, c.handled ? 1 : 0) << c.message.substr(0, 80);
        EXPECT_EQ(webview.evaluated.size(), c.handled ? 1u : 0u) << c.message.substr(0, 80);
    }
}

// 200,000 levels are about 400 KB, well inside what the browsers deliver; taken apart level by
// level, such a value would need far more than a small UI thread's stack.
TEST(WebviewDispatch, AHugelyNestedMessageIsHarmlessOnASmallStack) {
    const std::string message = nestedCall(200000);
    // Starts as true so that the test fails if the thread could not be started and the work never
    // ran.
    bool answered = true;
    runOnStackOf(256 * 1024, [&] {
        RecordingWebview webview;
        // "f" is bound so that an unknown name cannot be the reason for the missing reply.
        webview.BindFunction("f", [](Webview*, int32_t, const std::string&, const json&) { return json(true); });
        webview.OnMessage(message);
        answered = !webview.evaluated.empty();
    });
    EXPECT_FALSE(answered);
}

TEST(WebviewConversion, ArgumentIdsConvertOnlyWhereTheTargetHoldsTheValue) {
    const struct {
        json value;
        // Integers keep their low 32 bits for both targets, so -1 becomes 4294967295 unsigned.
        // Fractions are cut first and then range-checked: -0.5 becomes 0 and fits both, -1.5
        // becomes -1 and fits only the signed target, and 3000000000.5 fits only the unsigned one.
        bool signedOk;
        int32_t signedValue;
        bool unsignedOk;
        uint32_t unsignedValue;
    } cases[] = {
        {3, true, 3, true, 3u},
        {-1, true, -1, true, 4294967295u},
        {4294967298ll, true, 2, true, 2u},
        {true, true, 1, true, 1u},
        {false, true, 0, true, 0u},
        {2.9, true, 2, true, 2u},
        {-0.5, true, 0, true, 0u},
        {-1.5, true, -1, false, 0u},
        {3000000000.5, false, 0, true, 3000000000u},
        {4294967296.0, false, 0, false, 0u},
        {"3", false, 0, false, 0u},
        {nullptr, false, 0, false, 0u},
        {json::array({1}), false, 0, false, 0u},
    };
    for (const auto& c : cases) {
        int32_t s = 0;
        uint32_t u = 0;
        EXPECT_EQ(webbridge::toInt32(c.value, s), c.signedOk) << c.value;
        // The output is compared only after a successful conversion; the zeros in the refused rows
        // are fillers, and nothing is asserted about what a refusal leaves behind.
        if (c.signedOk) {
            EXPECT_EQ(s, c.signedValue) << c.value;
        }
        EXPECT_EQ(webbridge::toUint32(c.value, u), c.unsignedOk) << c.value;
        if (c.unsignedOk) {
            EXPECT_EQ(u, c.unsignedValue) << c.value;
        }
    }
}
