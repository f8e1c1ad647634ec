// SPDX-License-Identifier: GPL-3.0-or-later
// vandrelkx-webview: the module's browser, a WebKitGTK view in a GtkPlug on the module's X11
// window. It keeps GTK out of the host's process. It reads the module's messages from its socket
// (one JSON object a line, webview/browser-protocol.h), answers on the same socket, and quits when
// the socket closes or its plug window is destroyed. It shows only the product's page: other
// navigations and new windows are refused (their addresses go to the module, which hands web
// addresses to the user's browser), and messages and clipboard grants come only from that page.
#include "webview/browser-protocol.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <sys/socket.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

namespace proto = webbridge::protocol;
using json = proto::json;

struct Options {
    int socket = -1;
    unsigned long parent = 0;
    std::string contentRoot;
    std::string dataFolder;
    bool debug = false;
};

std::optional<unsigned long> parseNumber(const char* text) {
    if (text == nullptr || *text < '0' || *text > '9') return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0') return std::nullopt;
    return value;
}

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    bool haveSocket = false, haveParent = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == proto::kDebugOption) {
            options.debug = true;
            continue;
        }
        if (i + 1 >= argc) return std::nullopt;
        const char* value = argv[++i];
        if (name == proto::kSocketOption) {
            const auto number = parseNumber(value);
            if (!number || *number > 1024) return std::nullopt;
            options.socket = static_cast<int>(*number);
            haveSocket = true;
        } else if (name == proto::kParentOption) {
            const auto number = parseNumber(value);
            if (!number || *number == 0) return std::nullopt;
            options.parent = *number;
            haveParent = true;
        } else if (name == proto::kContentRootOption) {
            options.contentRoot = value;
        } else if (name == proto::kDataFolderOption) {
            options.dataFolder = value;
        } else {
            return std::nullopt;
        }
    }
    if (!haveSocket || !haveParent) return std::nullopt;
    return options;
}

// The page is drawn at the module's scale once: the window is sized in device pixels, and the view
// zooms the page to the scale, so that the page lays itself out in logical pixels. Zoomed out,
// though, WebKit keeps text at no less than 9 device pixels while everything else shrinks, and the
// page's lengths are in units of its text size: below 1 the page is laid out in device pixels
// instead, where its lengths, all in those units, shrink with the window alike.
double pageZoom(double scale) {
    return scale < 1.0 ? 1.0 : scale;
}

class Helper {
public:
    explicit Helper(Options options) : options(std::move(options)) {}

    bool start();
    // The last word, when the main loop has ended: the socket may be gone already.
    void announceExit();

private:
    struct EvalRequest {
        Helper* helper;
        int64_t id;
    };

    static gboolean onSocket(gint fd, GIOCondition condition, gpointer data);
    static void onPlugDestroyed(GtkWidget*, gpointer data);
    static gboolean onPlugWindowDestroyed(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data);
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data);
    void refuse(WebKitNavigationAction* action);
    static gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer data);
    static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
    static void onEvaluated(GObject* source, GAsyncResult* result, gpointer data);
    static gboolean onPointerButton(GtkWidget*, GdkEventButton* event, gpointer data);
    static GdkFilterReturn onPlugXEvent(GdkXEvent* native, GdkEvent*, gpointer data);
    bool pointerOverPlug();
    void takeFocus(guint32 time);
    void paintBackground();

    bool parentExists();
    void readSocket();
    void handle(const json& message);
    void send(const json& message);
    void quit();
    // Destroys the plug's windows (the widgets stay) and waits until the X server has done so.
    void takeWindowDown();
    bool onProductPage() const;
    void resize(int width, int height);

    Options options;
    GtkWidget* plug = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    proto::LineReader reader;
    std::string pageAddress;
    bool quitting = false;
    gint64 lastClick = 0;  // g_get_monotonic_time() of the last button event in the view
};

bool Helper::parentExists() {
    GdkDisplay* display = gdk_display_get_default();
    if (!GDK_IS_X11_DISPLAY(display)) return false;
    gdk_x11_display_error_trap_push(display);
    XWindowAttributes attributes;
    const Status status = XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(display), options.parent, &attributes);
    return gdk_x11_display_error_trap_pop(display) == 0 && status != 0;
}

bool Helper::start() {
    if (!parentExists()) return false;

    WebKitWebsiteDataManager* data =
        options.dataFolder.empty()
            ? webkit_website_data_manager_new_ephemeral()
            : webkit_website_data_manager_new("base-data-directory", (options.dataFolder + "/data").c_str(),
                                              "base-cache-directory", (options.dataFolder + "/cache").c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    content = webkit_user_content_manager_new();
    const std::string signal = std::string("script-message-received::") + proto::kMessageChannel;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(onScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler(content, proto::kMessageChannel);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, options.debug);
    // window.open reaches the new-window decision below, which refuses it and hands a web address
    // to the user's browser, instead of being dropped unseen by the pop-up blocker.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    // The page is one flat 2D surface whose moving parts (meters, small canvases) are small: painted
    // in software, only what changed is painted again. Accelerated compositing composes the whole
    // view on every frame instead, and without a GPU driver (a virtual machine, remote X, Xvfb) Mesa
    // does that in software on every core: measured there, it cost three times the CPU while the
    // meters moved and doubled the time to the first painted page.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                        "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(context);
    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view, "create", G_CALLBACK(onCreate), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(onPermissionRequest), this);
    g_signal_connect(view, "button-press-event", G_CALLBACK(onPointerButton), this);
    g_signal_connect(view, "button-release-event", G_CALLBACK(onPointerButton), this);

    plug = gtk_plug_new(static_cast<Window>(options.parent));
    gtk_container_add(GTK_CONTAINER(plug), GTK_WIDGET(view));
    paintBackground();
    g_signal_connect(plug, "destroy", G_CALLBACK(onPlugDestroyed), this);
    g_signal_connect(plug, "destroy-event", G_CALLBACK(onPlugWindowDestroyed), this);
    gtk_widget_show_all(plug);
    // The toolkit does not ask for the plug's focus changes: the helper does, to see a focus lost.
    if (GdkWindow* window = gtk_widget_get_window(plug)) {
        Display* x = GDK_WINDOW_XDISPLAY(window);
        XWindowAttributes attributes;
        if (XGetWindowAttributes(x, GDK_WINDOW_XID(window), &attributes) != 0)
            XSelectInput(x, GDK_WINDOW_XID(window), attributes.your_event_mask | FocusChangeMask);
        gdk_window_add_filter(window, onPlugXEvent, this);
    }
    // WebKit zooms the page on a touchpad pinch; the page's size is the module's to set, so the
    // view does not ask for those events.
    if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view)))
        gdk_window_set_events(window,
                              static_cast<GdkEventMask>(gdk_window_get_events(window) & ~GDK_TOUCHPAD_GESTURE_MASK));
    // A plain X11 parent sends no XEmbed request to map the plug, and an unmapped plug draws
    // nothing: the helper maps its own window.
    if (GdkWindow* window = gtk_widget_get_window(plug)) gdk_window_show(window);

    g_unix_fd_add(options.socket, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onSocket, this);
    if (options.debug) webkit_web_inspector_show(webkit_web_view_get_inspector(view));
    send({{proto::kType, proto::kReady}});
    return !quitting;
}

void Helper::announceExit() {
    const std::string line = proto::encodeLine({{proto::kType, proto::kExit}});
    [[maybe_unused]] const ssize_t sent = ::send(options.socket, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void Helper::quit() {
    if (quitting) return;
    quitting = true;
    gtk_main_quit();
}

// The module destroys its own window, the plug's parent, once the helper has said its last word:
// the plug's windows are gone by then, taken down here, so the toolkit never sees them destroyed
// under it (which it reports on the host's terminal) nor draws into them afterwards.
void Helper::takeWindowDown() {
    if (plug == nullptr || !gtk_widget_get_realized(plug)) return;
    gtk_widget_hide(plug);
    gtk_widget_unrealize(plug);
    gdk_display_sync(gtk_widget_get_display(plug));
}

void Helper::send(const json& message) {
    if (quitting) return;
    const std::string line = proto::encodeLine(message);
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t sent = ::send(options.socket, line.data() + written, line.size() - written, MSG_NOSIGNAL);
        if (sent > 0) {
            written += static_cast<std::size_t>(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else {
            quit();  // the module is gone
            return;
        }
    }
}

gboolean Helper::onSocket(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<Helper*>(data);
    self->readSocket();
    return self->quitting ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

void Helper::readSocket() {
    char chunk[65536];
    for (;;) {
        const ssize_t received = ::recv(options.socket, chunk, sizeof(chunk), MSG_DONTWAIT);
        if (received < 0 && errno == EINTR) continue;
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (received <= 0) {
            quit();
            return;
        }
        reader.append(chunk, static_cast<std::size_t>(received));
        while (std::optional<std::string> line = reader.next()) {
            if (std::optional<json> message = proto::parseLine(*line)) handle(*message);
            if (quitting) return;
        }
    }
}

void Helper::handle(const json& message) {
    const std::string type = proto::typeOf(message);
    if (type == proto::kInit) {
        const auto script = proto::stringField(message, proto::kScript);
        if (!script) return;
        WebKitUserScript* user = webkit_user_script_new(script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, user);
        webkit_user_script_unref(user);
    } else if (type == proto::kNavigate) {
        const auto url = proto::stringField(message, proto::kUrl);
        if (!url || url->empty()) return;
        pageAddress = *url;
        webkit_web_view_load_uri(view, url->c_str());
        // The engine's own spelling of the address ("http://host" becomes "http://host/"), which
        // is the one its navigation and its page report.
        if (const char* active = webkit_web_view_get_uri(view); active != nullptr && *active != '\0')
            pageAddress = active;
    } else if (type == proto::kEval) {
        const auto id = proto::integerField(message, proto::kId);
        const auto script = proto::stringField(message, proto::kScript);
        if (!id || !script) return;
        webkit_web_view_evaluate_javascript(view, script->c_str(), static_cast<gssize>(script->size()), nullptr,
                                            nullptr, nullptr, onEvaluated, new EvalRequest{this, *id});
    } else if (type == proto::kPost) {
        const auto text = proto::stringField(message, proto::kText);
        if (!text) return;
        const std::string script = "window.dispatchEvent(new MessageEvent('message',{data:" +
                                   json(*text).dump(-1, ' ', false, json::error_handler_t::replace) + "}));";
        webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    } else if (type == proto::kVisible) {
        if (const auto visible = proto::boolField(message, proto::kVisibleField))
            gtk_widget_set_visible(GTK_WIDGET(view), *visible);
    } else if (type == proto::kScale) {
        const auto scale = proto::numberField(message, proto::kScaleField);
        if (scale && *scale > 0.0) webkit_web_view_set_zoom_level(view, pageZoom(*scale));
    } else if (type == proto::kResize) {
        const auto width = proto::integerField(message, proto::kWidth);
        const auto height = proto::integerField(message, proto::kHeight);
        if (width && height && *width >= 1 && *height >= 1 && *width <= proto::kMaxWindowSide &&
            *height <= proto::kMaxWindowSide)
            resize(static_cast<int>(*width), static_cast<int>(*height));
    } else if (type == proto::kQuit) {
        takeWindowDown();
        quit();
    }
}

// Until the page draws, the plug and the view show the page's background colour, not the toolkit's
// white.
void Helper::paintBackground() {
    const unsigned rgb = proto::kPageBackgroundRgb;
    const GdkRGBA colour{((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1.0};
    webkit_web_view_set_background_color(view, &colour);
    char css[64];
    std::snprintf(css, sizeof css, "window { background-color: #%06x; }", rgb);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(plug), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

// A window manager gives the keyboard to the host's window it manages, and the host keeps it on a
// window of its own, so typed keys would never reach the page. A click into the page takes the X
// input focus for the plug, as an embedded window does; it falls back to the parent when the plug
// goes, and the window manager moves it when the user clicks into another window. Keys the page does
// not use go on to the host window (the module posts them there).
gboolean Helper::onPointerButton(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<Helper*>(data);
    self->lastClick = g_get_monotonic_time();
    self->takeFocus(event->time);
    return FALSE;
}

// The window manager and the host answer a click into the host's window by focusing a window of the
// host's, and a busy host does so only after the helper took the focus for the click. The plug sees
// that as an X FocusOut (the toolkit reports none for an embedded window): a focus lost within a
// while of a click into the page, with the pointer still over the page, is taken back. A click into
// another window leaves the pointer there, so that window keeps the focus.
constexpr gint64 kClickFocusHoldUs = 2000000;

GdkFilterReturn Helper::onPlugXEvent(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<Helper*>(data);
    const auto* event = static_cast<const XEvent*>(native);
    if (event->type != FocusOut || event->xfocus.mode != NotifyNormal || event->xfocus.detail == NotifyInferior ||
        event->xfocus.detail == NotifyPointer)
        return GDK_FILTER_CONTINUE;
    if (self->lastClick != 0 && g_get_monotonic_time() - self->lastClick < kClickFocusHoldUs && self->pointerOverPlug())
        self->takeFocus(CurrentTime);
    return GDK_FILTER_CONTINUE;
}

bool Helper::pointerOverPlug() {
    GdkWindow* window = plug != nullptr ? gtk_widget_get_window(plug) : nullptr;
    if (window == nullptr) return false;
    GdkDisplay* display = gdk_window_get_display(window);
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = -1, y = -1;
    unsigned buttons = 0;
    gdk_x11_display_error_trap_push(display);
    const Bool sameScreen = XQueryPointer(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window), &root, &child, &rootX,
                                          &rootY, &x, &y, &buttons);
    const bool failed = gdk_x11_display_error_trap_pop(display) != 0;
    return !failed && sameScreen && x >= 0 && y >= 0 && x < gdk_window_get_width(window) &&
           y < gdk_window_get_height(window);
}

void Helper::takeFocus(guint32 time) {
    GdkWindow* window = plug != nullptr ? gtk_widget_get_window(plug) : nullptr;
    if (window == nullptr) return;
    GdkDisplay* display = gdk_window_get_display(window);
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const Window own = GDK_WINDOW_XID(window);
    gdk_x11_display_error_trap_push(display);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    if (focus != own) XSetInputFocus(x, own, RevertToParent, time);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (!gtk_widget_has_focus(GTK_WIDGET(view))) gtk_widget_grab_focus(GTK_WIDGET(view));
}

void Helper::resize(int width, int height) {
    gtk_window_resize(GTK_WINDOW(plug), width, height);
    if (GdkWindow* window = gtk_widget_get_window(plug)) gdk_window_move_resize(window, 0, 0, width, height);
}

bool Helper::onProductPage() const {
    const char* uri = webkit_web_view_get_uri(view);
    return uri != nullptr && proto::isProductPage(uri, options.contentRoot, pageAddress);
}

// The module's window, and with it the plug's, went away: the helper ends without taking apart
// widgets whose windows are gone already.
gboolean Helper::onPlugWindowDestroyed(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Helper*>(data)->quit();
    return TRUE;
}

void Helper::onPlugDestroyed(GtkWidget*, gpointer data) {
    auto* self = static_cast<Helper*>(data);
    self->plug = nullptr;
    self->quit();
}

gboolean Helper::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer data) {
    auto* self = static_cast<Helper*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string url = uri != nullptr ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        proto::isProductPage(url, self->options.contentRoot, self->pageAddress)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    self->refuse(action);
    return TRUE;
}

// window.open asks for a new view without a policy decision first: it gets none either.
GtkWidget* Helper::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    static_cast<Helper*>(data)->refuse(action);
    return nullptr;
}

// The module decides which refused addresses the user's browser gets.
void Helper::refuse(WebKitNavigationAction* action) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && *uri != '\0') send({{proto::kType, proto::kOpenExternal}, {proto::kUrl, std::string(uri)}});
}

gboolean Helper::onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    auto* self = static_cast<Helper*>(data);
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request) && self->onProductPage()) {
        webkit_permission_request_allow(request);
        return TRUE;
    }
    return FALSE;  // WebKit's own answer
}

void Helper::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<Helper*>(data);
    if (!self->onProductPage()) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (value == nullptr || !jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    if (text != nullptr) self->send({{proto::kType, proto::kMessage}, {proto::kText, std::string(text)}});
    g_free(text);
}

void Helper::onEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<EvalRequest> request(static_cast<EvalRequest*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    json reply = {{proto::kType, proto::kResult}, {proto::kId, request->id}, {proto::kOk, false}};
    if (value != nullptr) {
        if (jsc_value_is_undefined(value)) {
            // As WebView2 answers for undefined.
            reply[proto::kOk] = true;
            reply[proto::kValue] = nullptr;
        } else if (char* text = jsc_value_to_json(value, 0)) {
            json parsed = json::parse(text, nullptr, false);
            if (!parsed.is_discarded()) {
                reply[proto::kOk] = true;
                reply[proto::kValue] = std::move(parsed);
            }
            g_free(text);
        }
        // A value that cannot become JSON leaves an exception behind in its context.
        jsc_context_clear_exception(jsc_value_get_context(value));
        g_object_unref(value);
    }
    if (error != nullptr) g_error_free(error);
    request->helper->send(reply);
}

// 96 dots per inch, the DPI at which the toolkit and WebKit draw a CSS pixel as one device pixel;
// kept so when the desktop's settings change while the helper runs.
constexpr int kReferenceDpi = 96;

void onDpiChanged(GObject* settings, GParamSpec*, gpointer) {
    gint dpi = 0;
    g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
    if (dpi != kReferenceDpi * 1024) g_object_set(settings, "gtk-xft-dpi", kReferenceDpi * 1024, nullptr);
}

void holdReferenceDpi() {
    if (GdkScreen* screen = gdk_screen_get_default()) gdk_screen_set_resolution(screen, kReferenceDpi);
    if (GtkSettings* settings = gtk_settings_get_default()) {
        g_object_set(settings, "gtk-xft-dpi", kReferenceDpi * 1024, nullptr);
        g_signal_connect(settings, "notify::gtk-xft-dpi", G_CALLBACK(onDpiChanged), nullptr);
    }
}

}  // namespace

// The module destroys its window, and with it the plug, when it is done: requests on the vanished
// windows then fail, which is no reason to report anything. Every other error keeps GDK's handling.
XErrorHandler gdkErrorHandler = nullptr;
int onXError(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
    return gdkErrorHandler != nullptr ? gdkErrorHandler(display, error) : 0;
}

int main(int argc, char** argv) {
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: %s %s FD %s XID [%s PATH] [%s PATH] [%s]\n", proto::kHelperProgramName,
                     proto::kSocketOption, proto::kParentOption, proto::kContentRootOption, proto::kDataFolderOption,
                     proto::kDebugOption);
        return 2;
    }
    // The page is painted in software (see Helper::start); told so before it starts, WebKit also
    // skips setting up OpenGL in this process, a tenth of a second of the editor's start. A value
    // the user has set stays.
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    // The module scales the page itself: it sizes the window in device pixels and gives the view
    // its scale as the zoom level. The toolkit's own scaling would come on top of that (the window
    // scale of GDK_SCALE, the font scale of GDK_DPI_SCALE, and the desktop's font DPI, Xft.dpi,
    // which WebKit turns into a zoom of its own), so all three are held at 1.
    setenv("GDK_SCALE", "1", 1);
    setenv("GDK_DPI_SCALE", "1", 1);
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) return 1;
    holdReferenceDpi();
    gdkErrorHandler = XSetErrorHandler(onXError);
    // Never destroyed: callbacks may still name it while the process ends.
    auto* helper = new Helper(*options);
    if (!helper->start()) return 1;
    gtk_main();
    helper->announceExit();
    return 0;
}
