// SPDX-License-Identifier: GPL-3.0-or-later
// Page functions that expose any VST3 edit controller to the page: parameter descriptions and
// values, conversions, edit gestures, unit selection and messages to the processor, and the push
// of changes of subscribed parameters ("notifyParameterChange"). UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "public.sdk/source/vst/vsteditcontroller.h"

#include "webview/webview.h"

namespace webbridge {

class ParameterDependenciesProxy;

// The JSON object the page receives for one parameter; null for a null parameter.
json parameterToJson(Steinberg::Vst::Parameter* parameter);

class WebviewControllerBindings : public Bindings {
public:
    explicit WebviewControllerBindings(Steinberg::Vst::EditControllerEx1* controller);
    ~WebviewControllerBindings();
    WebviewControllerBindings(const WebviewControllerBindings&) = delete;
    WebviewControllerBindings& operator=(const WebviewControllerBindings&) = delete;

    void Bind(Webview* webview) override;
    // Stops every push to a page until the next Bind.
    void detachWebview();
    // Removes every subscription from the controller's parameters.
    void unsubscribeAll();

    // The page functions; each takes the call's argument value and answers the page's result.
    json getParameterObject(Webview* webview, const json& arguments);
    json getParameterObjects(Webview* webview, const json& arguments);
    json subscribeParameter(Webview* webview, const json& arguments);
    json setParamNormalized(Webview* webview, const json& arguments);
    json normalizedParamToPlain(Webview* webview, const json& arguments);
    json getParamNormalized(Webview* webview, const json& arguments);
    json beginEdit(Webview* webview, const json& arguments);
    json performEdit(Webview* webview, const json& arguments);
    json endEdit(Webview* webview, const json& arguments);
    json getParameterCount(Webview* webview, const json& arguments);
    json getSelectedUnit(Webview* webview, const json& arguments);
    json selectUnit(Webview* webview, const json& arguments);
    json sendMessage(Webview* webview, const json& arguments);

private:
    void removeSubscriptions();

    std::vector<std::pair<std::string, BoundFunction>> functions;
    ParameterDependenciesProxy* notifier = nullptr;
    std::vector<Steinberg::Vst::ParamID> subscribedIds;
    Steinberg::Vst::EditControllerEx1* controller;
};

}  // namespace webbridge
