// SPDX-License-Identifier: GPL-3.0-or-later
// The control side of the stand-in WebView2 runtime, a test-only WebView2Loader.dll that lies
// beside the test program. It answers the loader's CreateCoreWebView2EnvironmentWithOptions with an
// environment, a controller, a web view and its settings, delivers every completion and queued
// event later through the calling thread's message loop, as the real runtime does, and records
// every call the browser makes.
#pragma once

#include <windows.h>

#include <cstddef>

#ifdef VKX_STAND_IN_RUNTIME
#define VKX_STAND_IN_API extern "C" __declspec(dllexport)
#else
#define VKX_STAND_IN_API extern "C" __declspec(dllimport)
#endif

// What the runtime answers; every call not named here succeeds.
struct StandInConfig {
    HRESULT createEnvironment = S_OK;     // CreateCoreWebView2EnvironmentWithOptions itself
    HRESULT environmentCompleted = S_OK;  // the error code the environment completion reports
    HRESULT controllerCompleted = S_OK;   // the error code the controller completion reports
    bool controllerNull = false;          // the controller completion reports no controller
    HRESULT getCoreWebView2 = S_OK;
    bool offersWebView10 = true;
    HRESULT getSettings = S_OK;
    bool offersSettings5 = true;
    bool offersController3 = true;
    HRESULT openDevToolsWindow = S_OK;
    HRESULT addWebMessageReceived = S_OK;
    HRESULT addPermissionRequested = S_OK;
    HRESULT addNavigationStarting = S_OK;
    HRESULT addNewWindowRequested = S_OK;
};

// Forgets every record and queued task and takes the new answers.
VKX_STAND_IN_API void standInReset(const StandInConfig* config);

// The calls in the order they arrived, as "Object.method(arguments)" in UTF-8.
VKX_STAND_IN_API std::size_t standInCallCount();
VKX_STAND_IN_API const char* standInCall(std::size_t index);

// Tasks (completions and events) queued and not yet delivered.
VKX_STAND_IN_API std::size_t standInPendingTasks();
// Runtime objects still alive: environments, controllers, web views, settings, event arguments.
VKX_STAND_IN_API std::size_t standInLiveObjects();
// The parent window the last controller was created in.
VKX_STAND_IN_API HWND standInControllerParent();
// The token the last add_<event> call handed out ("WebMessageReceived", ...), or -1.
VKX_STAND_IN_API INT64 standInToken(const char* event);

// What the next ExecuteScript completions report.
VKX_STAND_IN_API void standInSetScriptResult(HRESULT errorCode, const wchar_t* resultJson);

// Queue one event for the handlers registered on the last web view (taken at queue time, so an
// event queued before a handler is removed still reaches it, as a runtime's event in flight would).
// A null text makes the message one that is not a string.
VKX_STAND_IN_API void standInQueueWebMessage(const wchar_t* source, const wchar_t* text);
VKX_STAND_IN_API void standInQueuePermissionRequest(const wchar_t* uri, INT32 kind);
VKX_STAND_IN_API void standInQueueNavigation(const wchar_t* uri);
VKX_STAND_IN_API void standInQueueNewWindow(const wchar_t* uri);
