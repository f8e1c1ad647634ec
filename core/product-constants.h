// SPDX-License-Identifier: GPL-3.0-or-later
// The product's identity strings, written once for every subsystem that shows, stores or sends them.
#pragma once

#include "core/product-version.h"

namespace VandrelKX {

inline constexpr char kProductName[] = "VandrelKX";
inline constexpr char kControllerClassName[] = "VandrelKXController";
// Lower-case id: the update checker's product key and the stem of the preset file extension.
inline constexpr char kProductId[] = "vandrelkx";
inline constexpr char kVendorName[] = "VandrelDSP";
// The vendor's address and e-mail, as the module's factory gives them to hosts.
inline constexpr char kVendorUrl[] = "https://vandreldsp.example/vandrelkx";
inline constexpr char kVendorEmail[] = "mailto:support@vandreldsp.example";
inline constexpr char kModuleFileName[] = "VandrelKX.vst3";
// Appended to the user's profile folder to name the product's documents folder.
inline constexpr char kDocumentsFolderSuffix[] = "\\Documents\\VandrelKX";
inline constexpr char kEditorOpenMessageId[] = "VandrelKX.EditorOpen";
// Sent by the processor when its latency moved through a change the controller may not have seen.
inline constexpr char kLatencyChangedMessageId[] = "VandrelKX.LatencyChanged";
inline constexpr char kPresetFileHeader[] = "# VandrelKX preset";
inline constexpr char kUpdateUserAgent[] = "VandrelKX-UpdateCheck";

}  // namespace VandrelKX
