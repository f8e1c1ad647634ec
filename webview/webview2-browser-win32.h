// SPDX-License-Identifier: GPL-3.0-or-later
// The WebView2 browser inside the host window. The runtime is reached through WebView2Loader.dll,
// loaded at run time from the module's own folder first, then by the system's search; without it
// there is no browser. The runtime starts asynchronously and delivers every completion and event on
// the UI thread that created the browser; nothing here is locked.
//
// The browser stays on the product's page: navigations anywhere else are cancelled and new windows
// are refused (web addresses go to the user's own browser instead), and page messages and
// clipboard-read requests count only when they come from that page.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "webview/host-window-win32.h"
#include "webview/webview2-interfaces-win32.h"

namespace webbridge {

// Cut when the browser is destroyed; every handler and completion the runtime holds reaches the
// browser only through it, so one that arrives later does nothing.
struct BrowserLink;

class EdgeChromiumBrowser : public WebviewWin32 {
public:
    EdgeChromiumBrowser(HWND parent, bool debug, ReadyCallback ready);
    ~EdgeChromiumBrowser() override;

    void Navigate(const std::string& url) override;
    void EvalJS(const std::string& script, std::function<void(const json&)> completion) override;
    void Init(const std::string& script) override;
    void SetVisible(bool visible) override;
    void SetContentScale(double scale) override;
    void Dispatch(std::function<void()> work) override;
    bool Embed() override;
    void Resize() override;

    // Where the http and https addresses that the page tries to reach are handed; the user's own
    // browser unless replaced (tests replace it).
    void SetExternalOpener(std::function<void(const std::string&)> opener);
    // Empty when the folder could not be formed; Embed then answers false.
    const std::wstring& UserDataFolder() const { return userDataFolder; }

    // The page's shim: the stub scripts post their calls through window.external.invoke.
    static constexpr char kPageShim[] = "window.external={invoke:s=>window.chrome.webview.postMessage(s)}";

private:
    HRESULT OnEnvironmentCreated(HRESULT errorCode, webview2::ICoreWebView2Environment* environment);
    HRESULT OnControllerCreated(HRESULT errorCode, webview2::ICoreWebView2Controller* controller);
    HRESULT OnWebMessageReceived(webview2::ICoreWebView2* sender,
                                 webview2::ICoreWebView2WebMessageReceivedEventArgs* args);
    HRESULT OnPermissionRequested(webview2::ICoreWebView2* sender,
                                  webview2::ICoreWebView2PermissionRequestedEventArgs* args);
    HRESULT OnNavigationStarting(webview2::ICoreWebView2* sender,
                                 webview2::ICoreWebView2NavigationStartingEventArgs* args);
    HRESULT OnNewWindowRequested(webview2::ICoreWebView2* sender,
                                 webview2::ICoreWebView2NewWindowRequestedEventArgs* args);
    bool startUp(webview2::ICoreWebView2Controller* controller);
    bool isProductPage(std::wstring_view address);
    void handOutside(std::wstring_view address);

    std::wstring userDataFolder;
    webview2::ICoreWebView2* coreWebview = nullptr;
    webview2::ICoreWebView2Controller* coreController = nullptr;
    std::shared_ptr<BrowserLink> link;
    webview2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* controllerCreated = nullptr;
    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreated = nullptr;
    webview2::ICoreWebView2WebMessageReceivedEventHandler* webMessageReceived = nullptr;
    webview2::ICoreWebView2PermissionRequestedEventHandler* permissionRequested = nullptr;
    webview2::ICoreWebView2NavigationStartingEventHandler* navigationStarting = nullptr;
    webview2::ICoreWebView2NewWindowRequestedEventHandler* newWindowRequested = nullptr;
    webview2::ICoreWebView2Settings* coreSettings = nullptr;
    EventRegistrationToken webMessageToken{};
    EventRegistrationToken permissionToken{};
    EventRegistrationToken navigationToken{};
    EventRegistrationToken newWindowToken{};
    bool webMessageRegistered = false;
    bool permissionRegistered = false;
    bool navigationRegistered = false;
    bool newWindowRegistered = false;
    double contentScale = 1.0;
    // Set once the start-up has registered every handler: only then do Navigate, Init and EvalJS
    // reach the runtime, so a start-up that stopped half way stays without effect.
    bool started = false;
    std::wstring contentRoot;
    // The address last given to Navigate: the page the view asked for.
    std::wstring pageAddress;
    std::function<void(const std::string&)> openExternal;
};

// The WebView2 user-data folder's name for a module path: the 64-bit FNV-1a hash of the path's
// UTF-16LE bytes as 16 lower-case hexadecimal digits.
std::wstring userDataFolderName(std::wstring_view modulePath);
// "<local application data>\webbridge\<name>", or empty when either part is empty or the result
// does not fit 260 characters (terminator included).
std::wstring userDataFolderFor(std::wstring_view localAppData, std::wstring_view modulePath);

// The product's page: a file: URL of a file inside the content root (an absolute folder path
// ending in a backslash, as ContentRootPath gives it), after "." and ".." and percent escapes are
// resolved, or exactly the address the view navigated to.
bool isProductPageAddress(std::wstring_view address, std::wstring_view contentRoot, std::wstring_view pageAddress);

}  // namespace webbridge
