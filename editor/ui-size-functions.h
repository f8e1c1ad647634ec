// SPDX-License-Identifier: GPL-3.0-or-later
// The page functions of the editor's size: getUiSize reports the size model of the instance,
// setUiScale switches between auto mode and a fixed scale, setWindowSize asks for a logical size.
// They find the controller's open view through the size registry at every call, so none holds a
// view. Host UI thread.
#pragma once

#include "webview/webview.h"

namespace Steinberg::Vst {
class EditController;
}

namespace VandrelKX {

// Registers "getUiSize", "setUiScale" and "setWindowSize", in that order.
void kxBindUiSizeFunctions(webbridge::Webview* webview, const Steinberg::Vst::EditController* controller);

webbridge::json getUiSize(const Steinberg::Vst::EditController* controller);
// ["auto"] or [scale]; false when nothing changed.
webbridge::json setUiScale(const Steinberg::Vst::EditController* controller, const webbridge::json& params);
// [width, height] in logical pixels; false when nothing changed.
webbridge::json setWindowSize(const Steinberg::Vst::EditController* controller, const webbridge::json& params);

}  // namespace VandrelKX
