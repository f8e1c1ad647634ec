// SPDX-License-Identifier: GPL-3.0-or-later
// What the size registry keeps of an open editor view, and all that the page's size functions ask
// of it: the editor's view implements it. Host UI thread only.
#pragma once

#include <cstdint>

#include "ui-size/ui-size.h"

namespace VandrelKX {

// What the page function getUiSize reports of an open view.
struct UiSizeReport {
    UiSizeSettings settings;
    double scale = 1.0;
    double autoScale = 1.0;
    double fitScale = 2.0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t maxWidth = 0;
    int32_t maxHeight = 0;
};

class UiSizeView {
public:
    // Reads the monitor's work area afresh.
    virtual void refreshWorkArea() = 0;
    virtual UiSizeReport sizeReport() const = 0;
    // The page's size changes: true when applied, false (settings as before) when the host refused.
    virtual bool setAutoMode() = 0;
    virtual bool setFixedScale(double scale) = 0;
    virtual bool setLogicalSize(int width, int height) = 0;

protected:
    // The registry never owns a view.
    ~UiSizeView() = default;
};

}  // namespace VandrelKX
