// SPDX-License-Identifier: GPL-3.0-or-later
#include "webview/webview2-browser-win32.h"

#include <shlobj.h>

#include <cstdint>
#include <cwchar>
#include <optional>
#include <utility>

#include "webview/browser-protocol.h"
#include "webview/open-url.h"
#include "webview/utf-text.h"

namespace webbridge {

using namespace webview2;

// Hosts a WebView2 control in a native window and ties its callbacks to one browser object. Embed
// finds the loader and asks for an environment; the environment's completion asks for a
// controller, and the controller's completion runs startUp, which registers the event handlers,
// installs the page shim and calls the ready callback. Until startUp sets the started flag,
// Navigate, Init and EvalJS do nothing. The handlers share one small link object holding a plain
// pointer to the browser; the destructor sets it to null, so late callbacks find nothing to call.
// Messages, clipboard requests and navigations are all judged by the same page-address test.
struct BrowserLink {
    EdgeChromiumBrowser* browser = nullptr;
};

namespace {

constexpr wchar_t kLoaderName[] = L"WebView2Loader.dll";

// Reference counting and QueryInterface for the one interface a handler object implements.
template <typename Interface>
class ComObject : public Interface {
public:
    // The identifier is kept by reference, so the constant passed in must outlive the handler.
    explicit ComObject(const IID& iid) : iid(iid) {}
    virtual ~ComObject() = default;

    // Answers only for IUnknown and the one interface given to the constructor. Any other request
    // sets the result to null, and a successful one adds a reference that the caller must release.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const auto left = static_cast<ULONG>(InterlockedDecrement(&references));
        // The virtual destructor makes this delete the whole derived handler, including its share
        // of the link and any completion it holds.
        if (left == 0) delete this;
        return left;
    }

private:
    const IID& iid;
    // A new object already counts its creator's reference, so whoever calls new must call Release
    // once, even after the runtime has taken a reference of its own.
    LONG references = 1;
};

// A text the runtime allocated for the caller, freed with CoTaskMemFree.
struct TaskText {
    LPWSTR text = nullptr;
    TaskText() = default;
    TaskText(const TaskText&) = delete;
    TaskText& operator=(const TaskText&) = delete;
    ~TaskText() { CoTaskMemFree(text); }
    // Meant for one fill of a fresh object: a second call through this pointer would overwrite the
    // first text without freeing it.
    LPWSTR* out() { return &text; }
    // Tells whether a text was delivered at all. A delivered text of length zero is not empty in
    // this sense.
    bool empty() const { return text == nullptr; }
    std::wstring_view view() const { return text == nullptr ? std::wstring_view() : std::wstring_view(text); }
};

// Copies unit by unit. On Windows wchar_t is 16 bits wide like char16_t, so surrogate pairs come
// through intact.
std::wstring toWide(const std::string& text) {
    const std::u16string converted = utf8ToUtf16(text);
    return std::wstring(converted.begin(), converted.end());
}

std::string toUtf8(std::wstring_view text) {
    return wideToUtf8(text, /*strict=*/false);
}

HMODULE loadWebView2Loader() {
    const std::wstring modulePath = moduleFileName(thisModule());
    const std::size_t separator = modulePath.find_last_of(L"\\/");
    if (separator != std::wstring::npos) {
        // The cut keeps the separator: with the module at C:\host\plug.dll this gives
        // C:\host\WebView2Loader.dll. The path is absolute, as LOAD_WITH_ALTERED_SEARCH_PATH
        // requires.
        const std::wstring besideModule = modulePath.substr(0, separator + 1) + kLoaderName;
        // The altered search path lets the loader's own dependencies come from its folder too.
        if (HMODULE loader = LoadLibraryExW(besideModule.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH))
            return loader;
    }
    return LoadLibraryExW(kLoaderName, nullptr, 0);
}

// Compares by ordinal value without regard to case, independent of the user's locale. The lengths
// are passed explicitly because the views need not end in a null character.
bool equalIgnoringCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                                        static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Gives 0 to 15 for a hexadecimal digit of either case, for example 11 for 'B', and -1 for
// anything else, which the caller takes as a malformed escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent escapes stand for UTF-8 bytes. A malformed escape or invalid UTF-8 gives nothing.
std::optional<std::wstring> percentDecoded(std::wstring_view text) {
    const std::string bytes = wideToUtf8(text, /*strict=*/true);
    // An empty conversion of a non-empty text counts as a failure; only an empty input may give an
    // empty output.
    if (bytes.empty() && !text.empty()) return std::nullopt;
    std::string decoded;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '%') {
            decoded += bytes[i];
            continue;
        }
        // Both digits must lie inside the text. For "%41" the size is 3 and 0 + 2 is still within
        // it; for "%4" the size is 2 and the escape is refused.
        if (i + 2 >= bytes.size()) return std::nullopt;
        const int high = hexValue(bytes[i + 1]);
        const int low = hexValue(bytes[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // Escapes are gathered as bytes and converted together afterwards, because one character
        // may span several: "%C3%A9" becomes the bytes C3 A9 and then the single character U+00E9.
        // Decoding happens once, so "%2541" gives "%41" and not "A".
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // MultiByteToWideChar reports an error for a length of zero, so an empty text is answered
    // before it is called.
    if (decoded.empty()) return std::wstring();
    const int size = static_cast<int>(decoded.size());
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, decoded.data(), size, nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, decoded.data(), size, out.data(), length) != length)
        return std::nullopt;
    return out;
}

}  // namespace

// Forwards one runtime callback to the browser while it lives; afterwards answers S_OK and does
// nothing. Never lets an exception reach the runtime.
template <typename Interface, typename... Args>
class BrowserHandler final : public ComObject<Interface> {
public:
    using Method = HRESULT (EdgeChromiumBrowser::*)(Args...);
    BrowserHandler(const IID& iid, std::shared_ptr<BrowserLink> link, Method method)
        : ComObject<Interface>(iid), link(std::move(link)), method(method) {}

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        // The link is read afresh on each call, so a callback delivered after the destructor has
        // cut it ends on the next line.
        EdgeChromiumBrowser* browser = link->browser;
        if (browser == nullptr) return S_OK;
        try {
            return (browser->*method)(args...);
        } catch (...) {
            return E_FAIL;
        }
    }

private:
    std::shared_ptr<BrowserLink> link;
    Method method;
};

namespace {

// Owns one EvalJS completion. It holds the browser's link like the event handlers, so a result
// that arrives after the browser (and the bridge behind it) is gone calls nothing.
class ScriptCompletion final : public ComObject<ICoreWebView2ExecuteScriptCompletedHandler> {
public:
    // The completion runs at most once per result delivered, and not at all when the script call
    // failed, the browser is gone or the result is not valid JSON. Callers must not count on being
    // called back.
    ScriptCompletion(std::shared_ptr<BrowserLink> link, std::function<void(const json&)> completion)
        : ComObject(IID_ICoreWebView2ExecuteScriptCompletedHandler), link(std::move(link)),
          completion(std::move(completion)) {}

    HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR result) override {
        if (link->browser == nullptr || FAILED(errorCode) || result == nullptr || !completion) return S_OK;
        try {
            // The runtime delivers the script's value as JSON text. With exceptions off, malformed
            // text yields a discarded value, which the next line filters out.
            const json value = json::parse(toUtf8(result), nullptr, /*allow_exceptions=*/false);
            if (!value.is_discarded()) completion(value);
        } catch (...) {
            // A failing completion ends here, never inside the runtime.
        }
        return S_OK;
    }

private:
    std::shared_ptr<BrowserLink> link;
    std::function<void(const json&)> completion;
};

// The callback's argument types are deduced from the member function, so its signature must match
// the interface's Invoke exactly or the handler will not compile. The caller owns the one
// reference of the returned object.
template <typename Interface, typename... Args>
Interface* makeHandler(const IID& iid, const std::shared_ptr<BrowserLink>& link,
                       HRESULT (EdgeChromiumBrowser::*method)(Args...)) {
    return new BrowserHandler<Interface, Args...>(iid, link, method);
}

template <typename Interface>
void releaseInto(Interface*& pointer) {
    // The pointer is set to null before Release runs, so code reached from within Release cannot
    // find the old value and release it twice.
    if (pointer != nullptr) std::exchange(pointer, nullptr)->Release();
}

}  // namespace

std::wstring userDataFolderName(std::wstring_view modulePath) {
    // The hash of the path's UTF-16 units, low byte first.
    std::string bytes;
    bytes.reserve(modulePath.size() * 2);
    // The bytes are split out by hand, so the character 'A' (0x0041) adds 41 and then 00. Changing
    // this order, or the spelling of the path passed in, changes the folder name and so parts the
    // browser from its stored data.
    for (const wchar_t unit : modulePath) {
        const auto code = static_cast<uint16_t>(unit);
        bytes += static_cast<char>(code & 0xFF);
        bytes += static_cast<char>(code >> 8);
    }
    uint64_t hash = protocol::fnv1a64(bytes);
    wchar_t digits[17];
    // Fills from the last digit backwards, taking the lowest four bits each time, so leading zeros
    // are kept: a hash of 0x1f would end in "1f" after fourteen zeros.
    for (int i = 15; i >= 0; --i) {
        digits[i] = L"0123456789abcdef"[hash & 0xF];
        hash >>= 4;
    }
    digits[16] = L'\0';
    return digits;
}

std::wstring userDataFolderFor(std::wstring_view localAppData, std::wstring_view modulePath) {
    if (localAppData.empty() || modulePath.empty()) return {};
    std::wstring folder(localAppData);
    folder += L"\\webbridge\\";
    folder += userDataFolderName(modulePath);
    // The fixed part takes 11 characters and the name 16, so a local folder of 232 characters
    // gives 259 and passes, while 233 gives 260 and leaves no room for the terminator.
    if (folder.size() >= MAX_PATH) return {};
    return folder;
}

bool isProductPageAddress(std::wstring_view address, std::wstring_view contentRoot, std::wstring_view pageAddress) {
    // This match is exact, including case, query and fragment. The check for an empty page address
    // keeps an empty address from matching before the first Navigate.
    if (!pageAddress.empty() && address == pageAddress) return true;
    if (contentRoot.empty() || contentRoot.back() != L'\\') return false;

    constexpr std::wstring_view kFileScheme = L"file:///";
    if (address.size() < kFileScheme.size() || !equalIgnoringCase(address.substr(0, kFileScheme.size()), kFileScheme))
        return false;
    std::wstring_view encoded = address.substr(kFileScheme.size());
    // The query and fragment are cut before decoding, so an escaped %3F or %23 stays part of the
    // file name.
    encoded = encoded.substr(0, encoded.find_first_of(L"?#"));
    std::optional<std::wstring> path = percentDecoded(encoded);
    // GetFullPathNameW reads up to the first null character, so a path with an embedded one would
    // be judged by its first part only.
    if (!path || path->find(L'\0') != std::wstring::npos) return false;
    // Runs after decoding, so a slash written as %2F is turned as well and ".." segments formed
    // with it are resolved below.
    for (wchar_t& c : *path) {
        if (c == L'/') c = L'\\';
    }
    // Only a path from a drive letter; GetFullPathNameW then resolves "." and "..".
    const bool drive = path->size() >= 3 && ((*path)[0] | 0x20) >= L'a' && ((*path)[0] | 0x20) <= L'z' &&
                       (*path)[1] == L':' && (*path)[2] == L'\\';
    if (!drive) return false;
    wchar_t full[MAX_PATH];
    const DWORD length = GetFullPathNameW(path->c_str(), MAX_PATH, full, nullptr);
    // Zero means failure. When the buffer is too small the call returns the size it needs and the
    // buffer holds no usable path, so that case is refused too.
    if (length == 0 || length >= MAX_PATH) return false;
    const std::wstring_view resolved(full, length);
    // The path must be longer than the root, so the folder itself does not count as a page.
    return resolved.size() > contentRoot.size() &&
           equalIgnoringCase(resolved.substr(0, contentRoot.size()), contentRoot);
}

EdgeChromiumBrowser::EdgeChromiumBrowser(HWND parent, bool debug, ReadyCallback ready)
    : WebviewWin32(parent, debug, std::move(ready)), link(std::make_shared<BrowserLink>()) {
    // The link must point here before any handler can be called; the handlers made below all share
    // it.
    link->browser = this;
    wchar_t localAppData[MAX_PATH];
    // If the system folder cannot be found, userDataFolder stays empty and Embed refuses to start.
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, localAppData)))
        userDataFolder = userDataFolderFor(localAppData, moduleFileName(thisModule()));
    contentRoot = toWide(ContentRootPath());
    openExternal = [](const std::string& url) { openUrlInBrowser(url); };

    // Each handler is created once, with a reference this object holds until its destructor, so
    // the same pointers can be handed to the runtime at any later stage of the start-up.
    controllerCreated = makeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, link,
        &EdgeChromiumBrowser::OnControllerCreated);
    environmentCreated = makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, link,
        &EdgeChromiumBrowser::OnEnvironmentCreated);
    webMessageReceived = makeHandler<ICoreWebView2WebMessageReceivedEventHandler>(
        IID_ICoreWebView2WebMessageReceivedEventHandler, link, &EdgeChromiumBrowser::OnWebMessageReceived);
    permissionRequested = makeHandler<ICoreWebView2PermissionRequestedEventHandler>(
        IID_ICoreWebView2PermissionRequestedEventHandler, link, &EdgeChromiumBrowser::OnPermissionRequested);
    navigationStarting = makeHandler<ICoreWebView2NavigationStartingEventHandler>(
        IID_ICoreWebView2NavigationStartingEventHandler, link, &EdgeChromiumBrowser::OnNavigationStarting);
    newWindowRequested = makeHandler<ICoreWebView2NewWindowRequestedEventHandler>(
        IID_ICoreWebView2NewWindowRequestedEventHandler, link, &EdgeChromiumBrowser::OnNewWindowRequested);
}

EdgeChromiumBrowser::~EdgeChromiumBrowser() {
    // Cut first: nothing the runtime delivers from here on reaches this object.
    link->browser = nullptr;
    if (coreWebview != nullptr) {
        // A token has meaning only after its registration succeeded, so each removal depends on
        // its own flag. A start-up that stopped half way removes just what it had added.
        if (webMessageRegistered) coreWebview->remove_WebMessageReceived(webMessageToken);
        if (permissionRegistered) coreWebview->remove_PermissionRequested(permissionToken);
        if (navigationRegistered) coreWebview->remove_NavigationStarting(navigationToken);
        if (newWindowRegistered) coreWebview->remove_NewWindowRequested(newWindowToken);
    }
    // Close shuts the browser control down while the controller is still held; the references go
    // afterwards. The runtime may still hold references to handlers, which then outlive this
    // object with a cut link.
    if (coreController != nullptr) coreController->Close();
    releaseInto(coreController);
    releaseInto(coreWebview);
    releaseInto(coreSettings);
    releaseInto(controllerCreated);
    releaseInto(environmentCreated);
    releaseInto(webMessageReceived);
    releaseInto(permissionRequested);
    releaseInto(navigationStarting);
    releaseInto(newWindowRequested);
}

// True means only that the runtime accepted the request. The page cannot be used until the ready
// callback runs, and later failures do not show in this result.
bool EdgeChromiumBrowser::Embed() {
    if (window() == nullptr || userDataFolder.empty()) return false;
    HMODULE loader = loadWebView2Loader();
    if (loader == nullptr) return false;
    // The loader stays loaded: the runtime may still call into it after this browser is gone.
    auto create = reinterpret_cast<CreateEnvironmentWithOptionsFunction>(
        reinterpret_cast<void*>(GetProcAddress(loader, kCreateEnvironmentWithOptionsName)));
    if (create == nullptr) return false;
    return SUCCEEDED(create(nullptr, userDataFolder.c_str(), nullptr, environmentCreated));
}

HRESULT EdgeChromiumBrowser::OnEnvironmentCreated(HRESULT errorCode, ICoreWebView2Environment* environment) {
    if (FAILED(errorCode) || environment == nullptr) return E_FAIL;
    environment->CreateCoreWebView2Controller(window(), controllerCreated);
    return S_OK;
}

HRESULT EdgeChromiumBrowser::OnControllerCreated(HRESULT errorCode, ICoreWebView2Controller* controller) {
    if (FAILED(errorCode) || controller == nullptr) return E_FAIL;
    return startUp(controller) ? S_OK : E_FAIL;
}

bool EdgeChromiumBrowser::startUp(ICoreWebView2Controller* controller) {
    // The controller is lent for the duration of the callback, so a reference of our own is taken
    // to keep it.
    coreController = controller;
    coreController->AddRef();
    if (FAILED(coreController->get_CoreWebView2(&coreWebview)) || coreWebview == nullptr) return false;

    // Only the presence of this interface matters: a runtime without it ends the start-up, and the
    // pointer obtained is released at once.
    IUnknown* webview10 = nullptr;
    if (FAILED(coreWebview->QueryInterface(IID_ICoreWebView2_10, reinterpret_cast<void**>(&webview10))) ||
        webview10 == nullptr)
        return false;
    webview10->Release();

    if (FAILED(coreWebview->get_Settings(&coreSettings)) || coreSettings == nullptr) return false;
    coreSettings->put_IsZoomControlEnabled(FALSE);
    // Unlike the check above, this interface and the controller one below are optional; when the
    // runtime lacks them the start-up goes on without those settings.
    ICoreWebView2Settings5* settings5 = nullptr;
    if (SUCCEEDED(coreSettings->QueryInterface(IID_ICoreWebView2Settings5, reinterpret_cast<void**>(&settings5))) &&
        settings5 != nullptr) {
        settings5->put_IsPinchZoomEnabled(FALSE);
        settings5->Release();
    }
    ICoreWebView2Controller3* controller3 = nullptr;
    if (SUCCEEDED(coreController->QueryInterface(IID_ICoreWebView2Controller3, reinterpret_cast<void**>(&controller3))) &&
        controller3 != nullptr) {
        // With the runtime's own detection off, the scale changes only through SetContentScale.
        // The value applied next may have been set before the controller existed.
        controller3->put_ShouldDetectMonitorScaleChanges(FALSE);
        controller3->put_RasterizationScale(contentScale);
        controller3->Release();
    }

    if (debug() && FAILED(coreWebview->OpenDevToolsWindow())) return false;
    if (FAILED(coreWebview->add_WebMessageReceived(webMessageReceived, &webMessageToken))) return false;
    // Set straight after the registration succeeds, as are the three flags below, because any
    // later step may return early and leave the clean-up to the destructor.
    webMessageRegistered = true;
    if (FAILED(coreWebview->add_PermissionRequested(permissionRequested, &permissionToken))) return false;
    permissionRegistered = true;
    // Without these two the page could lead the browser, and everything the page functions reach,
    // to some other page; a browser that cannot hold to its page does not start.
    if (FAILED(coreWebview->add_NavigationStarting(navigationStarting, &navigationToken))) return false;
    navigationRegistered = true;
    if (FAILED(coreWebview->add_NewWindowRequested(newWindowRequested, &newWindowToken))) return false;
    newWindowRegistered = true;

    // Must come before Init, which does nothing while this is false. The shim then goes in ahead
    // of whatever scripts the ready callback adds, so those can already rely on
    // window.external.invoke.
    started = true;
    Init(kPageShim);
    if (readyCallback()) readyCallback()(this);
    return true;
}

HRESULT EdgeChromiumBrowser::OnWebMessageReceived(ICoreWebView2* sender,
                                                  ICoreWebView2WebMessageReceivedEventArgs* args) {
    if (args == nullptr) return S_OK;
    {
        TaskText source;
        // The sender's address is tested before the message text is even fetched; a message from
        // another address is dropped without an answer.
        if (FAILED(args->get_Source(source.out())) || !isProductPage(source.view())) return S_OK;
    }
    TaskText text;
    if (FAILED(args->TryGetWebMessageAsString(text.out())) || text.empty()) return S_OK;
    // A page function run from here may lead the host to destroy this browser, so the lines after
    // it use only the parameters and local values, no members.
    OnMessage(toUtf8(text.view()));
    if (sender != nullptr) sender->PostWebMessageAsString(text.text);
    return S_OK;
}

HRESULT EdgeChromiumBrowser::OnPermissionRequested(ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
    if (args == nullptr) return S_OK;
    COREWEBVIEW2_PERMISSION_KIND kind = 0;
    // For other kinds of permission the state is left untouched, so the runtime's default handling
    // applies.
    if (FAILED(args->get_PermissionKind(&kind)) || kind != COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ) return S_OK;
    TaskText uri;
    if (FAILED(args->get_Uri(uri.out())) || !isProductPage(uri.view())) return S_OK;
    args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
    return S_OK;
}

HRESULT EdgeChromiumBrowser::OnNavigationStarting(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
    if (args == nullptr) return S_OK;
    TaskText uri;
    // An address that cannot be read is treated as foreign: the navigation is cancelled, and
    // nothing is handed to the opener.
    const bool known = SUCCEEDED(args->get_Uri(uri.out()));
    if (known && isProductPage(uri.view())) return S_OK;
    args->put_Cancel(TRUE);
    if (known) handOutside(uri.view());
    return S_OK;
}

HRESULT EdgeChromiumBrowser::OnNewWindowRequested(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
    if (args == nullptr) return S_OK;
    // Marking the request handled without supplying a window means none is opened, whatever the
    // address, including one of the product's own pages.
    args->put_Handled(TRUE);
    TaskText uri;
    if (SUCCEEDED(args->get_Uri(uri.out()))) handOutside(uri.view());
    return S_OK;
}

bool EdgeChromiumBrowser::isProductPage(std::wstring_view address) {
    return isProductPageAddress(address, contentRoot, pageAddress);
}

void EdgeChromiumBrowser::handOutside(std::wstring_view address) {
    const std::string url = toUtf8(address);
    // Addresses that are not web addresses are dropped silently. The opener is checked because
    // SetExternalOpener accepts an empty function, which turns the hand-over off.
    if (isWebAddress(url) && openExternal) openExternal(url);
}

void EdgeChromiumBrowser::SetExternalOpener(std::function<void(const std::string&)> opener) {
    openExternal = std::move(opener);
}

void EdgeChromiumBrowser::Navigate(const std::string& url) {
    if (!started) return;
    // Stored before the runtime is told to navigate, because OnNavigationStarting compares against
    // it; in the other order, a page outside the content root could be cancelled as foreign.
    pageAddress = toWide(url);
    coreWebview->Navigate(pageAddress.c_str());
}

void EdgeChromiumBrowser::Init(const std::string& script) {
    if (!started) return;
    // No completion handler is passed, so the script's identifier is not kept and the script stays
    // registered for the life of the browser.
    coreWebview->AddScriptToExecuteOnDocumentCreated(toWide(script).c_str(), nullptr);
}

void EdgeChromiumBrowser::EvalJS(const std::string& script, std::function<void(const json&)> completion) {
    // Before the start-up is complete the script is dropped and the completion is never called.
    if (!started) return;
    auto* handler = new ScriptCompletion(link, std::move(completion));
    coreWebview->ExecuteScript(toWide(script).c_str(), handler);
    // Gives up the creator's reference. From here the handler lives as long as the runtime holds
    // it, and is deleted at once if the runtime took none.
    handler->Release();
}

void EdgeChromiumBrowser::SetVisible(bool visible) {
    if (coreController == nullptr) return;
    coreController->put_IsVisible(visible ? TRUE : FALSE);
    // Showing also fits the page to the window's present client area.
    if (visible) Resize();
}

void EdgeChromiumBrowser::SetContentScale(double scale) {
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(scale > 0.0)) return;
    // Remembered even without a controller; startUp applies it once there is one.
    contentScale = scale;
    if (coreController == nullptr) return;
    ICoreWebView2Controller3* controller3 = nullptr;
    if (SUCCEEDED(coreController->QueryInterface(IID_ICoreWebView2Controller3, reinterpret_cast<void**>(&controller3))) &&
        controller3 != nullptr) {
        controller3->put_RasterizationScale(scale);
        controller3->Release();
    }
}

void EdgeChromiumBrowser::Dispatch(std::function<void()> work) {
    // The work runs immediately on the calling thread and has finished when Dispatch returns.
    // Nothing is queued, so callers must already be on the UI thread and must expect the work's
    // effects before their next line.
    if (work) work();
}

void EdgeChromiumBrowser::Resize() {
    // Does nothing until the controller exists, so resizes that arrive during the asynchronous
    // start-up have no effect on the page.
    if (coreController == nullptr || window() == nullptr) return;
    RECT bounds{};
    GetClientRect(window(), &bounds);
    coreController->put_Bounds(bounds);
}

std::unique_ptr<Webview> makeWebview(void* parentWindow, bool debug, ReadyCallback ready, const BrowserHost&) {
    auto browser = std::make_unique<EdgeChromiumBrowser>(static_cast<HWND>(parentWindow), debug, std::move(ready));
    // On failure the browser is destroyed here and the caller gets null, without the ready
    // callback having been called by Embed itself. A non-null result may still be starting up.
    if (!browser->Embed()) return nullptr;
    return browser;
}

}  // namespace webbridge
