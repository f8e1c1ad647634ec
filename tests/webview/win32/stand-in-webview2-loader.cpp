// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in WebView2 runtime (see stand-in-runtime.h). Its objects are laid out by hand from the
// published slot numbers, independently of the project's own interface declarations: each vtable
// is an array indexed by slot, every slot not implemented records an "unexpected slot" call, so a
// declaration that puts a method in the wrong slot shows up as a wrong call in the record.
#define VKX_STAND_IN_RUNTIME
#include "tests/webview/win32/stand-in-runtime.h"

#include <eventtoken.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// ---- ids, as the interface notes print them
GUID guid(const char* text) {
    GUID id{};
    // Each %x stores a whole unsigned int, so the short and byte fields are scanned into wider
    // variables and narrowed afterwards; scanning straight into the GUID would write past them.
    // The fourth group fills Data4[0] and Data4[1], the fifth the other six bytes. A group that
    // does not scan leaves zeros, so the text must be complete.
    unsigned long data1 = 0;
    unsigned int data2 = 0, data3 = 0, b[8] = {};
    std::sscanf(text, "%8lx-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &data1, &data2, &data3, &b[0], &b[1], &b[2], &b[3],
                &b[4], &b[5], &b[6], &b[7]);
    id.Data1 = data1;
    id.Data2 = static_cast<unsigned short>(data2);
    id.Data3 = static_cast<unsigned short>(data3);
    for (int i = 0; i < 8; ++i) id.Data4[i] = static_cast<unsigned char>(b[i]);
    return id;
}

const GUID kUnknown = guid("00000000-0000-0000-c000-000000000046");
const GUID kEnvironment = guid("b96d755e-0319-4e92-a296-23436f46a1fc");
const GUID kController = guid("4d00c0d1-9434-4eb6-8078-8697a560334f");
const GUID kController2 = guid("c979903e-d4ca-4228-92eb-47ee3fa96eab");
const GUID kController3 = guid("f9614724-5d2b-41dc-aef7-73d62b51543b");
const GUID kWebView = guid("76eceacb-0462-4d94-ac83-423a6793775e");
const GUID kWebView10 = guid("b1690564-6f5a-4983-8e48-31d1143fecdb");
const GUID kSettings = guid("e562e4f0-d7fa-43ac-8d71-c05150499f00");
const GUID kSettings5 = guid("183e7052-1d03-43a0-ab99-98e043b66b39");
const GUID kWebMessageArgs = guid("0f99a40c-e962-4207-9e92-e3d542eff849");
const GUID kPermissionArgs = guid("973ae2ef-ff18-4894-8fb2-3c758f046810");
const GUID kNavigationArgs = guid("5b495469-e119-438a-9b18-7604f25f2e49");
const GUID kNewWindowArgs = guid("34acb11c-fc37-4418-9132-f9c21d1eafb9");

// ---- records
struct State {
    // The environment and controller completions read their answers from here when they run, not
    // when they are queued, so a configuration has to stay in place until the queue is empty.
    StandInConfig config;
    std::vector<std::string> calls;
    std::deque<std::function<void()>> tasks;
    // Raised by Object's constructor and lowered by its destructor. standInReset leaves it alone,
    // so an object kept alive from an earlier round still shows in a later count.
    std::size_t live = 0;
    HWND controllerParent = nullptr;
    std::map<std::string, INT64> tokens;
    // Not set back by standInReset, so no token is handed out twice while the DLL is loaded and a
    // stale one cannot match a newer handler.
    INT64 nextToken = 101;
    HRESULT scriptCode = S_OK;
    std::wstring scriptResult = L"null";
    // Created by the first call to queue and then kept, across resets too. Its messages go to the
    // thread that created it, so that thread has to run a message loop.
    HWND taskWindow = nullptr;
    // Not a counted reference: WebView's constructor sets it and its destructor clears it. Written
    // as struct WebView*, the line also declares the type in this namespace, ahead of its
    // definition below.
    struct WebView* webview = nullptr;
};
State state;

std::string utf8(const wchar_t* text) {
    if (text == nullptr) return "null";
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The length includes the terminator, so 1 means an empty text and 0 a failed conversion; both
    // give an empty string. For "é" it is 3: out gets 2 characters and the second call writes its
    // zero onto the string's own terminator.
    if (length <= 1) return {};
    std::string out(static_cast<std::size_t>(length - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    return out;
}

void record(std::string call) {
    state.calls.push_back(std::move(call));
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

LPWSTR taskCopy(const std::wstring& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), bytes);
    return copy;
}

// ---- the message loop carries every completion and event
constexpr UINT kRunTask = WM_APP + 17;

LRESULT CALLBACK taskWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kRunTask) return DefWindowProcW(window, message, wParam, lParam);
    // The queue can be empty here: standInReset drops tasks but not the messages already posted
    // for them, and such a message then finds nothing to run.
    if (!state.tasks.empty()) {
        // The task is taken off the queue before it runs, because it may queue further tasks, or
        // pump messages and re-enter this procedure, which must then find the next task and not
        // this one. Its references are released when it goes out of scope, after the run.
        std::function<void()> task = std::move(state.tasks.front());
        state.tasks.pop_front();
        task();
    }
    return 0;
}

void queue(std::function<void()> task) {
    if (state.taskWindow == nullptr) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = taskWindowProc;
        windowClass.hInstance = GetModuleHandleW(L"WebView2Loader.dll");
        windowClass.lpszClassName = L"vkx-stand-in-runtime";
        RegisterClassExW(&windowClass);
        state.taskWindow = CreateWindowExW(0, L"vkx-stand-in-runtime", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                           windowClass.hInstance, nullptr);
    }
    state.tasks.push_back(std::move(task));
    PostMessageW(state.taskWindow, kRunTask, 0, 0);
}

// ---- calling into the browser's objects: IUnknown at slots 0-2, Invoke at slot 3
void** vtableOf(void* object) {
    return *static_cast<void***>(object);
}
void addRef(IUnknown* object) {
    reinterpret_cast<ULONG(STDMETHODCALLTYPE*)(void*)>(vtableOf(object)[1])(object);
}
void release(IUnknown* object) {
    reinterpret_cast<ULONG(STDMETHODCALLTYPE*)(void*)>(vtableOf(object)[2])(object);
}
// The types of the arguments make up the signature of the call, so each caller must pass exactly
// the types the handler's Invoke takes. A bare nullptr would be deduced as nullptr_t; the
// completions below pass a void* that may be null instead.
template <typename... Args>
HRESULT invoke(IUnknown* handler, Args... args) {
    return reinterpret_cast<HRESULT(STDMETHODCALLTYPE*)(void*, Args...)>(vtableOf(handler)[3])(handler, args...);
}

// A counted reference that a queued task owns.
struct Held {
    IUnknown* object = nullptr;
    explicit Held(void* pointer) : object(static_cast<IUnknown*>(pointer)) {
        if (object != nullptr) addRef(object);
    }
    // std::function copies its target, so a copy takes a reference of its own. With this
    // constructor declared there is no implicit move, and a moved lambda copies too, which keeps
    // every reference paired with one release.
    Held(const Held& other) : Held(other.object) {}
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (object != nullptr) release(object);
    }
};

// ---- the runtime's own objects
struct Object;

// What a COM caller holds: a pointer to the vtable pointer. The owner rides behind it.
struct Face {
    // Has to stay the first member, since a COM caller reads the table through the first pointer
    // at the address it holds.
    void* const* vtable;
    Object* owner;
};

// Base of the objects the runtime hands out. A C++ object with virtual functions begins with its
// own hidden table pointer, so callers get the address of face instead, and self() leads from
// there back to the object. The reference count is a plain LONG, so all calls have to come from
// one thread.
struct Object {
    Face face;
    const char* name;
    // The creator owns this first reference and has to give it up with objectRelease; the object
    // then lives on only if someone else took one.
    LONG references = 1;
    Object(void* const* table, const char* objectName) : face{table, this}, name(objectName) { ++state.live; }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() { --state.live; }
    virtual bool offers(const GUID& iid) const = 0;
    virtual const char* interfaceName(const GUID&) const { return nullptr; }
    void* com() { return &face; }
};

// The cast is unchecked: T has to be the owner's type or a base of it, which holds as long as a
// function stands only in the tables of the types it is written for.
template <typename T>
T* self(void* pointer) {
    return static_cast<T*>(static_cast<Face*>(pointer)->owner);
}

// One instance exists for each slot number, so the record tells which slot was called: a call to
// slot 4 of the settings gives "Settings.unexpected slot 4".
template <int Slot>
HRESULT STDMETHODCALLTYPE unexpected(void* pointer) {
    record(std::string(self<Object>(pointer)->name) + ".unexpected slot " + std::to_string(Slot));
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE queryInterface(void* pointer, REFIID iid, void** out) {
    Object* object = self<Object>(pointer);
    // Only the version checks the tests look for have a name; queries for other interfaces leave
    // no record. The record is made before the answer is known, so a refused query shows too.
    if (const char* name = object->interfaceName(iid))
        record(std::string(object->name) + ".QueryInterface(" + name + ")");
    if (out == nullptr) return E_POINTER;
    if (IsEqualGUID(iid, kUnknown) || object->offers(iid)) {
        ++object->references;
        *out = pointer;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE objectAddRef(void* pointer) {
    return static_cast<ULONG>(++self<Object>(pointer)->references);
}
ULONG STDMETHODCALLTYPE objectRelease(void* pointer) {
    Object* object = self<Object>(pointer);
    const LONG left = --object->references;
    if (left == 0) delete object;
    return static_cast<ULONG>(left);
}

template <std::size_t... Slot>
auto trapTable(std::index_sequence<Slot...>) {
    return std::array<void*, sizeof...(Slot)>{reinterpret_cast<void*>(&unexpected<static_cast<int>(Slot)>)...};
}

// Every entry starts as a trap, then the three IUnknown slots and the given ones replace it. Size
// is the number of slots in the table and each given index has to be below it; with 31 entries the
// last usable slot is 30.
template <std::size_t Size>
std::array<void*, Size> table(std::initializer_list<std::pair<int, void*>> slots) {
    auto entries = trapTable(std::make_index_sequence<Size>());
    entries[0] = reinterpret_cast<void*>(&queryInterface);
    entries[1] = reinterpret_cast<void*>(&objectAddRef);
    entries[2] = reinterpret_cast<void*>(&objectRelease);
    for (const auto& [slot, function] : slots) entries[static_cast<std::size_t>(slot)] = function;
    return entries;
}

template <typename Function>
std::pair<int, void*> slot(int index, Function function) {
    return {index, reinterpret_cast<void*>(function)};
}

// ---- settings
struct Settings : Object {
    static const std::array<void*, 31> kTable;
    Settings() : Object(kTable.data(), "Settings") {}
    bool offers(const GUID& iid) const override {
        return IsEqualGUID(iid, kSettings) || (state.config.offersSettings5 && IsEqualGUID(iid, kSettings5));
    }
    const char* interfaceName(const GUID& iid) const override {
        return IsEqualGUID(iid, kSettings5) ? "ICoreWebView2Settings5" : nullptr;
    }
};

HRESULT STDMETHODCALLTYPE settingsPutZoomControl(void*, BOOL enabled) {
    record("Settings.put_IsZoomControlEnabled(" + std::to_string(enabled) + ")");
    return S_OK;
}
HRESULT STDMETHODCALLTYPE settingsPutPinchZoom(void*, BOOL enabled) {
    record("Settings.put_IsPinchZoomEnabled(" + std::to_string(enabled) + ")");
    return S_OK;
}
const std::array<void*, 31> Settings::kTable =
    table<31>({slot(18, &settingsPutZoomControl), slot(30, &settingsPutPinchZoom)});

// ---- web view
struct WebView : Object {
    static const std::array<void*, 99> kTable;
    Settings* settings = new Settings;
    // Keyed by token, each with its event name and one counted reference to the handler. Tokens
    // only grow, so going through the map visits handlers in the order they were added.
    std::map<INT64, std::pair<std::string, IUnknown*>> handlers;
    WebView() : Object(kTable.data(), "WebView") { state.webview = this; }
    ~WebView() override {
        for (auto& entry : handlers) release(entry.second.second);
        objectRelease(settings->com());
        // A newer web view may have taken this place already; then it has to be left as it is.
        if (state.webview == this) state.webview = nullptr;
    }
    bool offers(const GUID& iid) const override {
        // Answered with the same object: the browser only tests for this version.
        return IsEqualGUID(iid, kWebView) || (state.config.offersWebView10 && IsEqualGUID(iid, kWebView10));
    }
    const char* interfaceName(const GUID& iid) const override {
        return IsEqualGUID(iid, kWebView10) ? "ICoreWebView2_10" : nullptr;
    }
};

HRESULT STDMETHODCALLTYPE webviewGetSettings(void* pointer, void** settings) {
    record("WebView.get_Settings");
    if (FAILED(state.config.getSettings)) {
        *settings = nullptr;
        return state.config.getSettings;
    }
    Settings* object = self<WebView>(pointer)->settings;
    objectAddRef(object->com());
    *settings = object->com();
    return S_OK;
}
// Only recorded: no NavigationStarting event follows by itself, so a test that wants one queues
// it.
HRESULT STDMETHODCALLTYPE webviewNavigate(void*, const wchar_t* uri) {
    record("WebView.Navigate(" + utf8(uri) + ")");
    return S_OK;
}
HRESULT STDMETHODCALLTYPE webviewAddScript(void*, const wchar_t* script, IUnknown* handler) {
    // The handler is noted in the record but never called, so a caller waiting for it would wait
    // for good.
    record("WebView.AddScriptToExecuteOnDocumentCreated(" + utf8(script) + (handler ? ", handler)" : ")"));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE webviewExecuteScript(void*, const wchar_t* script, IUnknown* handler) {
    record("WebView.ExecuteScript(" + utf8(script) + ")");
    if (handler != nullptr) {
        // Code and text are copied now, so a later standInSetScriptResult changes only later
        // calls. The handler is held until the task has run, since the browser may drop it before.
        queue([held = Held(handler), code = state.scriptCode, result = state.scriptResult] {
            invoke(held.object, code, result.c_str());
        });
    }
    return S_OK;
}
HRESULT STDMETHODCALLTYPE webviewPostString(void*, const wchar_t* text) {
    record("WebView.PostWebMessageAsString(" + utf8(text) + ")");
    return S_OK;
}
HRESULT STDMETHODCALLTYPE webviewOpenDevTools(void*) {
    record("WebView.OpenDevToolsWindow");
    return state.config.openDevToolsWindow;
}

// Shared by the four add_ methods. A configured failure returns before the handler is touched: no
// reference is taken and no token is given. Otherwise the handler gains the reference that
// removeHandler or the web view's destructor gives back.
HRESULT addHandler(void* pointer, const char* event, HRESULT answer, IUnknown* handler, EventRegistrationToken* token) {
    record(std::string("WebView.add_") + event);
    if (FAILED(answer)) return answer;
    if (handler == nullptr || token == nullptr) return E_POINTER;
    addRef(handler);
    token->value = state.nextToken++;
    self<WebView>(pointer)->handlers[token->value] = {event, handler};
    // Kept after the handler is removed, so that a test can still ask which token the browser
    // should have used.
    state.tokens[event] = token->value;
    return S_OK;
}
HRESULT removeHandler(void* pointer, const char* event, EventRegistrationToken token) {
    record(std::string("WebView.remove_") + event + "(" + std::to_string(token.value) + ")");
    auto& handlers = self<WebView>(pointer)->handlers;
    const auto entry = handlers.find(token.value);
    // A token that was given for another event is refused and its handler stays registered, so
    // swapped tokens leave a handler in place instead of passing unnoticed.
    if (entry == handlers.end() || entry->second.first != event) return E_INVALIDARG;
    release(entry->second.second);
    handlers.erase(entry);
    return S_OK;
}

// Makes the add_ and remove_ methods of one event. The event's name becomes the text in the record
// and the key in the handler map, so it has to match the name given to queueEvent; answer names
// the StandInConfig field that decides whether the registration succeeds.
#define VKX_STAND_IN_EVENT(Event, answer)                                                                              \
    HRESULT STDMETHODCALLTYPE webviewAdd##Event(void* pointer, IUnknown* handler, EventRegistrationToken* token) {     \
        return addHandler(pointer, #Event, state.config.answer, handler, token);                                       \
    }                                                                                                                  \
    HRESULT STDMETHODCALLTYPE webviewRemove##Event(void* pointer, EventRegistrationToken token) {                      \
        return removeHandler(pointer, #Event, token);                                                                  \
    }
VKX_STAND_IN_EVENT(NavigationStarting, addNavigationStarting)
VKX_STAND_IN_EVENT(PermissionRequested, addPermissionRequested)
VKX_STAND_IN_EVENT(WebMessageReceived, addWebMessageReceived)
VKX_STAND_IN_EVENT(NewWindowRequested, addNewWindowRequested)
#undef VKX_STAND_IN_EVENT

const std::array<void*, 99> WebView::kTable = table<99>({
    slot(3, &webviewGetSettings),
    slot(5, &webviewNavigate),
    slot(7, &webviewAddNavigationStarting),
    slot(8, &webviewRemoveNavigationStarting),
    slot(23, &webviewAddPermissionRequested),
    slot(24, &webviewRemovePermissionRequested),
    slot(27, &webviewAddScript),
    slot(29, &webviewExecuteScript),
    slot(33, &webviewPostString),
    slot(34, &webviewAddWebMessageReceived),
    slot(35, &webviewRemoveWebMessageReceived),
    slot(44, &webviewAddNewWindowRequested),
    slot(45, &webviewRemoveNewWindowRequested),
    slot(51, &webviewOpenDevTools),
});

// ---- controller
struct Controller : Object {
    static const std::array<void*, 36> kTable;
    WebView* webview = new WebView;
    Controller() : Object(kTable.data(), "Controller") {}
    ~Controller() override { objectRelease(webview->com()); }
    bool offers(const GUID& iid) const override {
        return IsEqualGUID(iid, kController) ||
               (state.config.offersController3 && (IsEqualGUID(iid, kController2) || IsEqualGUID(iid, kController3)));
    }
    const char* interfaceName(const GUID& iid) const override {
        return IsEqualGUID(iid, kController3) ? "ICoreWebView2Controller3" : nullptr;
    }
};

HRESULT STDMETHODCALLTYPE controllerPutIsVisible(void*, BOOL visible) {
    record("Controller.put_IsVisible(" + std::to_string(visible) + ")");
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controllerPutBounds(void*, RECT bounds) {
    record("Controller.put_Bounds(" + std::to_string(bounds.left) + "," + std::to_string(bounds.top) + "," +
           std::to_string(bounds.right) + "," + std::to_string(bounds.bottom) + ")");
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controllerClose(void*) {
    record("Controller.Close");
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controllerGetWebView(void* pointer, void** webview) {
    record("Controller.get_CoreWebView2");
    if (FAILED(state.config.getCoreWebView2)) {
        *webview = nullptr;
        return state.config.getCoreWebView2;
    }
    WebView* object = self<Controller>(pointer)->webview;
    objectAddRef(object->com());
    *webview = object->com();
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controllerPutScale(void*, double scale) {
    record("Controller.put_RasterizationScale(" + number(scale) + ")");
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controllerPutDetectScale(void*, BOOL detect) {
    record("Controller.put_ShouldDetectMonitorScaleChanges(" + std::to_string(detect) + ")");
    return S_OK;
}
const std::array<void*, 36> Controller::kTable = table<36>({
    slot(4, &controllerPutIsVisible),
    slot(6, &controllerPutBounds),
    slot(24, &controllerClose),
    slot(25, &controllerGetWebView),
    slot(29, &controllerPutScale),
    slot(31, &controllerPutDetectScale),
});

// ---- environment
struct Environment : Object {
    static const std::array<void*, 8> kTable;
    Environment() : Object(kTable.data(), "Environment") {}
    bool offers(const GUID& iid) const override { return IsEqualGUID(iid, kEnvironment); }
};

HRESULT STDMETHODCALLTYPE environmentCreateController(void*, HWND parent, IUnknown* handler) {
    record("Environment.CreateCoreWebView2Controller");
    state.controllerParent = parent;
    if (handler == nullptr) return E_POINTER;
    queue([held = Held(handler)] {
        auto* controller = new Controller;
        // A failure code alone does not withhold the controller: with controllerCompleted failing
        // and controllerNull false, the handler gets both an error and a valid pointer, so it has
        // to look at the code. With controllerNull set, the code can be success and the pointer
        // null.
        invoke(held.object, state.config.controllerCompleted,
               state.config.controllerNull ? nullptr : controller->com());
        objectRelease(controller->com());
    });
    return S_OK;
}
const std::array<void*, 8> Environment::kTable = table<8>({slot(3, &environmentCreateController)});

// ---- event arguments
struct EventArgs : Object {
    // Refers to one of the id constants above, which have to outlive the object; a temporary would
    // leave it dangling.
    const GUID& iid;
    std::wstring uri;
    EventArgs(void* const* table, const char* name, const GUID& id, std::wstring address)
        : Object(table, name), iid(id), uri(std::move(address)) {}
    bool offers(const GUID& id) const override { return IsEqualGUID(id, iid); }
};

// Stands in slot 3 of all four argument types. For a web message that slot is the source address,
// which is therefore stored in uri.
HRESULT STDMETHODCALLTYPE argsGetUri(void* pointer, LPWSTR* uri) {
    *uri = taskCopy(self<EventArgs>(pointer)->uri);
    return S_OK;
}

struct WebMessageArgs : EventArgs {
    static const std::array<void*, 6> kTable;
    bool isString;
    std::wstring text;
    WebMessageArgs(std::wstring source, const wchar_t* message)
        : EventArgs(kTable.data(), "WebMessageArgs", kWebMessageArgs, std::move(source)), isString(message != nullptr),
          text(message != nullptr ? message : L"{}") {}
};
HRESULT STDMETHODCALLTYPE messageAsJson(void* pointer, LPWSTR* value) {
    *value = taskCopy(self<WebMessageArgs>(pointer)->text);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE messageAsString(void* pointer, LPWSTR* value) {
    auto* args = self<WebMessageArgs>(pointer);
    *value = args->isString ? taskCopy(args->text) : nullptr;
    return args->isString ? S_OK : E_INVALIDARG;
}
const std::array<void*, 6> WebMessageArgs::kTable =
    table<6>({slot(3, &argsGetUri), slot(4, &messageAsJson), slot(5, &messageAsString)});

struct PermissionArgs : EventArgs {
    static const std::array<void*, 9> kTable;
    INT32 kind;
    INT32 permission = 0;
    PermissionArgs(std::wstring uri, INT32 permissionKind)
        : EventArgs(kTable.data(), "PermissionArgs", kPermissionArgs, std::move(uri)), kind(permissionKind) {}
};
HRESULT STDMETHODCALLTYPE permissionKind(void* pointer, INT32* kind) {
    *kind = self<PermissionArgs>(pointer)->kind;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE permissionUserInitiated(void*, BOOL* initiated) {
    *initiated = TRUE;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE permissionGetState(void* pointer, INT32* permission) {
    *permission = self<PermissionArgs>(pointer)->permission;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE permissionPutState(void* pointer, INT32 permission) {
    record("PermissionArgs.put_State(" + std::to_string(permission) + ")");
    self<PermissionArgs>(pointer)->permission = permission;
    return S_OK;
}
const std::array<void*, 9> PermissionArgs::kTable =
    table<9>({slot(3, &argsGetUri), slot(4, &permissionKind), slot(5, &permissionUserInitiated),
              slot(6, &permissionGetState), slot(7, &permissionPutState)});

struct NavigationArgs : EventArgs {
    static const std::array<void*, 10> kTable;
    explicit NavigationArgs(std::wstring uri)
        : EventArgs(kTable.data(), "NavigationArgs", kNavigationArgs, std::move(uri)) {}
};
HRESULT STDMETHODCALLTYPE navigationPutCancel(void*, BOOL cancel) {
    record("NavigationArgs.put_Cancel(" + std::to_string(cancel) + ")");
    return S_OK;
}
const std::array<void*, 10> NavigationArgs::kTable = table<10>({slot(3, &argsGetUri), slot(8, &navigationPutCancel)});

struct NewWindowArgs : EventArgs {
    static const std::array<void*, 11> kTable;
    explicit NewWindowArgs(std::wstring uri)
        : EventArgs(kTable.data(), "NewWindowArgs", kNewWindowArgs, std::move(uri)) {}
};
HRESULT STDMETHODCALLTYPE newWindowPutHandled(void*, BOOL handled) {
    record("NewWindowArgs.put_Handled(" + std::to_string(handled) + ")");
    return S_OK;
}
const std::array<void*, 11> NewWindowArgs::kTable = table<11>({slot(3, &argsGetUri), slot(6, &newWindowPutHandled)});

// One task per handler registered for the event: the handler, the sender and the arguments are held
// from now until the task has run.
void queueEvent(const char* event, Object* args) {
    // Takes over the caller's reference to args and gives it up on every path. Without a web view
    // the record gets a line of its own, so a test comparing calls sees that the event went
    // nowhere.
    WebView* webview = state.webview;
    if (webview == nullptr) {
        record(std::string("no web view for ") + event);
        objectRelease(args->com());
        return;
    }
    // Goes through the handlers registered now. Each matching one gets its own task with three
    // references, so handler, web view and arguments survive a removal or a release by the browser
    // before delivery.
    for (const auto& [token, entry] : webview->handlers) {
        if (entry.first != event) continue;
        queue([handler = Held(entry.second), sender = Held(webview->com()), eventArgs = Held(args->com())] {
            invoke(handler.object, static_cast<void*>(sender.object), static_cast<void*>(eventArgs.object));
        });
    }
    objectRelease(args->com());
}

}  // namespace

// ---- the loader's export
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(const wchar_t* browserExecutableFolder, const wchar_t* userDataFolder,
                                             IUnknown* environmentOptions, IUnknown* environmentCreatedHandler) {
    record("CreateCoreWebView2EnvironmentWithOptions(" + utf8(browserExecutableFolder) + ", " + utf8(userDataFolder) +
           ", " + (environmentOptions ? "options" : "null") + ")");
    // A failure here is reported by the return value alone: nothing is queued and the handler is
    // never called.
    if (FAILED(state.config.createEnvironment)) return state.config.createEnvironment;
    if (environmentCreatedHandler == nullptr) return E_POINTER;
    queue([held = Held(environmentCreatedHandler)] {
        auto* environment = new Environment;
        const HRESULT code = state.config.environmentCompleted;
        // Unlike the controller completion, a failure code comes without an object. The
        // environment is created all the same, and the release below then destroys it.
        invoke(held.object, code, FAILED(code) ? nullptr : environment->com());
        objectRelease(environment->com());
    });
    return S_OK;
}

// ---- control
VKX_STAND_IN_API void standInReset(const StandInConfig* config) {
    // Destroying the tasks releases the handlers, web views and arguments they hold, so the live
    // count may fall here. The count itself, the next token and the task window are not set back.
    state.tasks.clear();
    state.calls.clear();
    state.tokens.clear();
    state.config = config != nullptr ? *config : StandInConfig{};
    state.controllerParent = nullptr;
    state.scriptCode = S_OK;
    state.scriptResult = L"null";
}

VKX_STAND_IN_API std::size_t standInCallCount() {
    return state.calls.size();
}

VKX_STAND_IN_API const char* standInCall(std::size_t index) {
    // The pointer is into the record and lasts only until the next recorded call or reset, since
    // the vector may move its strings; a caller that needs the text longer has to copy it.
    return index < state.calls.size() ? state.calls[index].c_str() : "";
}

VKX_STAND_IN_API std::size_t standInPendingTasks() {
    return state.tasks.size();
}

VKX_STAND_IN_API std::size_t standInLiveObjects() {
    return state.live;
}

VKX_STAND_IN_API HWND standInControllerParent() {
    return state.controllerParent;
}

VKX_STAND_IN_API INT64 standInToken(const char* event) {
    const auto entry = state.tokens.find(event);
    return entry == state.tokens.end() ? -1 : entry->second;
}

VKX_STAND_IN_API void standInSetScriptResult(HRESULT errorCode, const wchar_t* resultJson) {
    state.scriptCode = errorCode;
    state.scriptResult = resultJson != nullptr ? resultJson : L"";
}

VKX_STAND_IN_API void standInQueueWebMessage(const wchar_t* source, const wchar_t* text) {
    // The address goes straight into a std::wstring, so it must not be null here or in the three
    // functions below; queueEvent takes over the new object.
    queueEvent("WebMessageReceived", new WebMessageArgs(source, text));
}

VKX_STAND_IN_API void standInQueuePermissionRequest(const wchar_t* uri, INT32 kind) {
    queueEvent("PermissionRequested", new PermissionArgs(uri, kind));
}

VKX_STAND_IN_API void standInQueueNavigation(const wchar_t* uri) {
    queueEvent("NavigationStarting", new NavigationArgs(uri));
}

VKX_STAND_IN_API void standInQueueNewWindow(const wchar_t* uri) {
    queueEvent("NewWindowRequested", new NewWindowArgs(uri));
}
