// SPDX-License-Identifier: GPL-3.0-or-later
#include "webview/webview.h"

#include "webview/json-depth.h"

#include <cmath>

namespace webbridge {

namespace {

// Placed into every new document once per name: defines window[name], which numbers the call,
// keeps the promise's resolver in window._rpc and posts the call message.
constexpr std::string_view kStubPrefix = "(function() { var name = '";
constexpr std::string_view kStubBody = "';\n"
                                       "     var RPC = window._rpc = (window._rpc || {nextSeq: 1});\n"
                                       "     window[name] = function() {\n"
                                       "       var seq = RPC.nextSeq++;\n"
                                       "       var promise = new Promise(function(resolve, reject) {\n"
                                       "         RPC[seq] = {\n"
                                       "           resolve: resolve,\n"
                                       "           reject: reject,\n"
                                       "         };\n"
                                       "       });\n"
                                       "       window.external.invoke(JSON.stringify({\n"
                                       "         id: seq,\n"
                                       "         method: name,\n"
                                       "         params: Array.prototype.slice.call(arguments),\n"
                                       "       }));\n"
                                       "       return promise;\n"
                                       "     }\n"
                                       "   })()";

template <typename Int>
bool convertInteger(const json& value, Int& out, double lowest, double pastHighest) {
    switch (value.type()) {
    case json::value_t::boolean: out = value.get<bool>() ? 1 : 0; return true;
    case json::value_t::number_integer:
        // Wrapping to the low 32 bits is well defined for integer conversions.
        out = static_cast<Int>(value.get<int64_t>());
        return true;
    case json::value_t::number_unsigned: out = static_cast<Int>(value.get<uint64_t>()); return true;
    case json::value_t::number_float: {
        const double truncated = std::trunc(value.get<double>());
        if (!(truncated >= lowest && truncated < pastHighest)) return false;
        out = static_cast<Int>(truncated);
        return true;
    }
    default: return false;
    }
}

}  // namespace

bool toInt32(const json& value, int32_t& out) {
    return convertInteger(value, out, -2147483648.0, 2147483648.0);
}

bool toUint32(const json& value, uint32_t& out) {
    return convertInteger(value, out, 0.0, 4294967296.0);
}

WebviewLink::WebviewLink(Webview* webview) {
    if (webview != nullptr) *this = webview->link();
}

Webview::~Webview() {
    *self = nullptr;
}

WebviewLink Webview::link() const {
    WebviewLink made;
    made.target = self;
    return made;
}

void Webview::SetVisible(bool) {}

void Webview::SetContentScale(double) {}

bool Webview::IsScriptIdentifier(std::string_view name) {
    if (name.empty()) return false;
    auto isStart = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; };
    if (!isStart(name.front())) return false;
    for (char c : name.substr(1)) {
        if (!isStart(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

std::string Webview::StubScript(const std::string& name) {
    std::string script;
    script.reserve(kStubPrefix.size() + name.size() + kStubBody.size());
    script.append(kStubPrefix).append(name).append(kStubBody);
    return script;
}

std::string Webview::UnbindScript(const std::string& name) {
    return "delete window['" + name + "'];";
}

std::string Webview::ResolveScript(int32_t seq, const json& result) {
    const std::string number = std::to_string(seq);
    // Strict UTF-8 handling: a result holding invalid UTF-8 throws here instead of reaching the page.
    return "window._rpc[" + number + "].resolve(" + result.dump() + "); delete window._rpc[" + number + "]";
}

bool Webview::BindFunction(const std::string& name, BoundFunction handler) {
    if (!IsScriptIdentifier(name)) return false;
    Init(StubScript(name));
    functions[name] = std::move(handler);
    return true;
}

std::vector<std::string> Webview::FunctionNames() const {
    std::vector<std::string> names;
    for (const auto& entry : functions) names.push_back(entry.first);
    return names;
}

void Webview::UnbindFunction(const std::string& name) {
    auto entry = functions.find(name);
    if (entry == functions.end()) return;
    const std::string script = UnbindScript(name);
    Init(script);
    EvalJS(script, [](const json&) {});
    functions.erase(entry);
}

void Webview::ResolveFunctionDispatch(int32_t seq, const json& result) {
    // The script is built before it is handed on, so a result that cannot be serialised fails
    // here, in the caller, and never inside a browser's dispatch.
    std::string script = ResolveScript(seq, result);
    Dispatch([this, script = std::move(script)]() { EvalJS(script, [](const json&) {}); });
}

void Webview::OnMessage(const std::string& text) noexcept {
    try {
        // Refused before parsing: a value nested this deep could not be copied or written out
        // without running the UI thread's stack out.
        if (nestsDeeperThan(text, kMaxJsonDepth)) return;
        const json message = json::parse(text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
        if (!message.is_object()) return;
        const auto id = message.find("id");
        if (id == message.end() || !(id->is_number() || id->is_boolean())) return;
        int32_t seq = 0;
        if (!toInt32(*id, seq)) return;
        const auto method = message.find("method");
        if (method == message.end() || !method->is_string()) return;
        const std::string& name = method->get_ref<const std::string&>();
        static const json kNoArguments;
        const auto params = message.find("params");
        const json& arguments = params == message.end() ? kNoArguments : *params;

        const auto entry = functions.find(name);
        if (entry == functions.end()) return;
        // A copy, so that the handler stays alive even if it rebinds its own name.
        const BoundFunction handler = entry->second;
        // A handler may lead the host to re-parent the view, which destroys this browser: then
        // there is no page left to answer, and nothing of this object may be touched.
        const WebviewLink alive = link();
        const json result = handler(this, seq, name, arguments);
        if (alive.get() == nullptr) return;
        ResolveFunctionDispatch(seq, result);
    } catch (...) {
        // A failing handler or an unserialisable result leaves the promise pending.
    }
}

}  // namespace webbridge
