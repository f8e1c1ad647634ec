// SPDX-License-Identifier: GPL-3.0-or-later
// Loads the editor page in WebKitGTK, the Linux browser's engine, with the stand-in module (as the
// Chromium check does) and reports what the page itself reports: script errors and console errors,
// the number of parameter controls, whether the page scrolls, and whether it finished starting.
// Writes a screenshot. Needs an X display.
//   webkit-page-check PAGE STAND_IN SCREENSHOT
// (PAGE: the page's index.html, beside its js folder; STAND_IN: tests/page/stand-in-bridge.js)
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// State shared by main and the GTK callbacks, which get its address as their user data. It lives
// on main's stack and stays valid because the callbacks run inside gtk_main, which main is waiting
// in.
struct Check {
    GtkWidget* view = nullptr;
    std::string screenshot;
    // Error texts in order of arrival, with the "error: " prefix cut off.
    std::vector<std::string> errors;
    std::string summary;
    // Set once the snapshot request has come back, whether or not it gave a picture. It is also
    // set for a page whose editor did not start, since the reporter posts "done" there too; the
    // error list and the empty summary then fail the run.
    bool finished = false;
    bool timedOut = false;
};

// Runs first in the page: reports errors, and once the page has started, its controls and size.
const char* kReporter = R"(
(function () {
  const post = (text) => window.webkit.messageHandlers.check.postMessage(String(text));
  window.addEventListener('error', (e) => post('error: ' + e.message + ' at ' + e.filename + ':' + e.lineno), true);
  window.addEventListener('unhandledrejection', (e) => post('error: unhandled rejection ' + e.reason));
  const consoleError = console.error;
  console.error = (...args) => { post('error: console: ' + args.join(' ')); consoleError.apply(console, args); };
  window.addEventListener('load', () => {
    const wait = () => {
      if (!window.VKX || !VKX.editor) { post('error: the editor did not start'); post('done'); return; }
      VKX.editor.ready.then(() => setTimeout(() => {
        const root = document.documentElement;
        const ids = [...document.querySelectorAll('[data-param]')].map((e) => e.dataset.param);
        post('summary: controls=' + ids.length + ' distinct=' + new Set(ids).size +
             ' scrolls=' + (root.scrollWidth > root.clientWidth || root.scrollHeight > root.clientHeight));
        post('done');
      }, 500));
    };
    wait();
  });
})();
)";

// Receives what the reporter posts and sorts it by prefix; rfind with position 0 is a starts-with
// test. A message of another form is dropped, so a new kind needs a branch here as well as a post
// in the script.
void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* check = static_cast<Check*>(data);
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    const std::string message = text ? text : "";
    // The string from JavaScriptCore belongs to the caller, so it is copied into message before
    // being freed.
    g_free(text);
    if (message.rfind("error: ", 0) == 0)
        check->errors.push_back(message.substr(7));
    else if (message.rfind("summary: ", 0) == 0)
        check->summary = message.substr(9);
    else if (message == "done") {
        // The snapshot is asynchronous. The loop has to keep running until its callback comes,
        // which is why the callback quits the loop and this branch does not.
        webkit_web_view_get_snapshot(
            WEBKIT_WEB_VIEW(check->view), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            [](GObject* view, GAsyncResult* res, gpointer data) {
                auto* check = static_cast<Check*>(data);
                if (cairo_surface_t* surface =
                        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), res, nullptr)) {
                    cairo_surface_write_to_png(surface, check->screenshot.c_str());
                    cairo_surface_destroy(surface);
                }
                check->finished = true;
                gtk_main_quit();
            },
            check);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PAGE STAND_IN SCREENSHOT\n", argv[0]);
        return 2;
    }
    // Unlike gtk_init, this returns false instead of ending the process when no display opens, so
    // the failure can be printed as a result.
    if (!gtk_init_check(&argc, &argv)) {
        std::printf("not ok: no X display\n");
        return 1;
    }
    Check check;
    check.screenshot = argv[3];
    // The contract, the stand-in module and its stubs, as the Chromium check installs them.
    gchar* folder = g_path_get_dirname(argv[1]);
    gchar* tablePath = g_build_filename(folder, "js", "contract.js", nullptr);
    gchar* table = nullptr;
    gchar* module = nullptr;
    const bool read = g_file_get_contents(tablePath, &table, nullptr, nullptr) &&
                      g_file_get_contents(argv[2], &module, nullptr, nullptr);
    g_free(tablePath);
    g_free(folder);
    if (!read) {
        std::printf("not ok: cannot read the parameter table or %s\n", argv[2]);
        return 1;
    }
    // One script in a fixed order: the last part uses both VKXStandIn and VKX.contract, so the two
    // files must come before it. The newlines keep a closing line comment in one file from
    // swallowing the start of the next.
    gchar* standIn = g_strconcat(table, "\n", module,
                                 "\nwindow.__standIn = VKXStandIn.install(window, "
                                 "VKXStandIn.createModule(VKX.contract.parameters, {meterTime: 0.02}));\n",
                                 nullptr);
    g_free(table);
    g_free(module);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The detail after "::", the name registered below and messageHandlers.check in the reporter
    // must be the same word, or no message arrives.
    g_signal_connect(content, "script-message-received::check", G_CALLBACK(onMessage), &check);
    webkit_user_content_manager_register_script_message_handler(content, "check");
    // The reporter goes first so that its listeners already stand when the second script runs. The
    // cast gives both list elements one type, which the loop's initializer list needs.
    for (const char* script : {kReporter, static_cast<const char*>(standIn)})
        webkit_user_content_manager_add_script(
            content, webkit_user_script_new(script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    g_free(standIn);
    check.view = webkit_web_view_new_with_user_content_manager(content);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The page's scrolling is judged against this size, so changing it can change the third
    // result.
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 640);
    gtk_container_add(GTK_CONTAINER(window), check.view);
    gtk_widget_show_all(window);
    // g_filename_to_uri accepts absolute paths only; a relative PAGE is resolved against the
    // current directory.
    gchar* absolute = g_canonicalize_filename(argv[1], nullptr);
    gchar* uri = g_filename_to_uri(absolute, nullptr, nullptr);
    g_free(absolute);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(check.view), uri);
    g_free(uri);
    // A page that never reports gives up after twenty seconds.
    g_timeout_add_seconds(
        20,
        [](gpointer data) -> gboolean {
            static_cast<Check*>(data)->timedOut = true;
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        &check);
    // Blocks until the snapshot callback or the timer quits the loop.
    gtk_main();

    int failed = 0;
    auto report = [&](bool ok, const std::string& what) {
        std::printf("%s %s\n", ok ? "ok" : "not ok", what.c_str());
        if (!ok) ++failed;
    };
    report(!check.timedOut && check.finished, "the page started and reported");
    report(check.errors.empty(),
           "no script or console error" + (check.errors.empty() ? std::string() : ": " + check.errors.front()));
    // The first error is already in the result line above, so the list goes on from index 1.
    for (size_t i = 1; i < check.errors.size(); ++i) std::printf("  %s\n", check.errors[i].c_str());
    // An exact match on the reporter's text, so its wording there and here must change together.
    // Counting distinct names too catches a doubled control: 96 controls with 95 distinct names
    // fail.
    report(check.summary == "controls=95 distinct=95 scrolls=false",
           "95 controls, one per parameter, and no scrolling (" + check.summary + ")");
    // The 3 is the number of report calls above and must follow them; one failure prints "2
    // passed, 1 failed".
    std::printf("%d passed, %d failed\n", 3 - failed, failed);
    return failed ? 1 : 0;
}
