// SPDX-License-Identifier: GPL-3.0-or-later
// Leak-check options of the sanitizer builds' test programs that load and unload the built bundle.
// The module links the update checker's HTTPS libraries, which keep thread-local storage; once the
// module is unloaded, LeakSanitizer's scan of the unloaded libraries' storage can crash at exit, now
// and then, after every test passed. Leak checking still runs, without thread-local storage as roots
// (which can only add reports, never hide one). Set here rather than in the tests' environment so that
// the programs' other settings stay as they are and a test run by hand gets the same.
extern "C" const char* __lsan_default_options() {
    return "use_tls=0";
}
