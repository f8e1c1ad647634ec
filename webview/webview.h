// SPDX-License-Identifier: GPL-3.0-or-later
// The browser-independent core of the page bridge: the table of page functions, the scripts that
// make them callable from the page and resolve its promises, and the dispatch of the page's call
// messages. Everything here runs on the host's UI thread; nothing is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace webbridge {

using json = nlohmann::json;

class Webview;

// Names a browser without owning it: reads null once the browser has been destroyed. Whatever keeps
// a browser beyond one call (a notifier, a completion, a timer) keeps one of these, so that a
// browser destroyed under it (the view re-attached, removed or closed; a page function that led
// the host to re-parent the view) is never reached again. UI thread only.
class WebviewLink {
public:
    WebviewLink() = default;
    explicit WebviewLink(Webview* webview);

    Webview* get() const { return target ? *target : nullptr; }

private:
    friend class Webview;
    std::shared_ptr<Webview* const> target;
};

// A page function: (browser the call came from, sequence number, name called, argument value) to
// the result that resolves the page's promise. Failures are reported inside the result.
using BoundFunction = std::function<json(Webview*, int32_t, const std::string&, const json&)>;

// Every object that registers page functions. Bind runs again on every new browser, so it must be
// repeatable. Binding objects are owned and destroyed through their own types, hence no virtual
// destructor here.
class Bindings {
public:
    virtual void Bind(Webview* webview) = 0;

protected:
    ~Bindings() = default;
};

class Webview {
public:
    Webview() = default;
    Webview(const Webview&) = delete;
    Webview& operator=(const Webview&) = delete;
    // The order of these operations is the slot order that the concrete browser hosts rely on.
    virtual ~Webview();
    virtual void SetTitle(const std::string& title) = 0;
    // hint: 0 none, 1 minimum, 2 maximum, 3 fixed.
    virtual void SetViewSize(int width, int height, int hint) = 0;
    // The folder the page is loaded from, ending in a path separator; empty when unknown.
    virtual std::string ContentRootPath() = 0;
    virtual void Navigate(const std::string& url) = 0;
    virtual void EvalJS(const std::string& script, std::function<void(const json&)> completion) = 0;
    // The script runs at the start of every document created after this call, in call order.
    virtual void Init(const std::string& script) = 0;
    virtual void* GetWindow() = 0;
    virtual void Terminate() = 0;
    virtual void SetVisible(bool visible);
    virtual void SetContentScale(double scale);
    virtual void Dispatch(std::function<void()> work) = 0;

    // Registers a page function. A name must be a JavaScript identifier, because it is written
    // into the page's scripts unescaped; any other name is refused (false) and nothing changes.
    bool BindFunction(const std::string& name, BoundFunction handler);
    void UnbindFunction(const std::string& name);
    // The names of the functions bound now, in byte order.
    std::vector<std::string> FunctionNames() const;
    // Handles one message posted by the page. Never throws: whatever the page sends or a handler
    // does, the worst outcome is that the page's promise stays pending.
    void OnMessage(const std::string& text) noexcept;
    void ResolveFunctionDispatch(int32_t seq, const json& result);

    // A link that reads null once this browser is destroyed.
    WebviewLink link() const;

    // The scripts the bridge generates; exposed so that they can be checked and run elsewhere.
    static std::string StubScript(const std::string& name);
    static std::string UnbindScript(const std::string& name);
    static std::string ResolveScript(int32_t seq, const json& result);
    static bool IsScriptIdentifier(std::string_view name);

private:
    std::map<std::string, BoundFunction> functions;
    // Cleared when the browser is destroyed; shared by every link to it.
    std::shared_ptr<Webview*> self = std::make_shared<Webview*>(this);
};

// Argument conversions shared by the page functions. Each answers false when the JSON value has
// the wrong type or a floating-point value whose truncation the target integer cannot hold (such
// a conversion would be undefined), so callers give it their answer for a wrong type.
// Integers keep their low 32 bits, floating-point numbers are truncated toward zero, true is 1
// and false is 0.
bool toInt32(const json& value, int32_t& out);
bool toUint32(const json& value, uint32_t& out);

}  // namespace webbridge
