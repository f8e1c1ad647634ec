// SPDX-License-Identifier: GPL-3.0-or-later
// The worker's hold on its module and its behaviour at process exit, with a real shared library and
// a real child process.
#include "tests/support/temporary-folder.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace VandrelKX {
namespace {

bool moduleLoaded(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

TEST(UpdateWorkerModuleHold, ModuleStaysLoadedUntilTheWorkerHasEnded) {
    const char* path = VKX_TEST_HOLD_MODULE;
    int gate[2];
    int entered[2];
    ASSERT_EQ(pipe(gate), 0);
    ASSERT_EQ(pipe(entered), 0);

    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto start = reinterpret_cast<void (*)(int, int)>(dlsym(module, "vkxHoldTestStartCheck"));
    ASSERT_NE(start, nullptr);
    start(gate[0], entered[1]);
    char byte;
    ASSERT_EQ(read(entered[0], &byte, 1), 1);

    // The host lets go of the module while the worker waits for its reply.
    dlclose(module);
    EXPECT_TRUE(moduleLoaded(path));

    ASSERT_EQ(write(gate[1], "g", 1), 1);
    // The worker drops its hold only after its code has left the thread; a release from inside the
    // module's own code would crash this process once the code is unmapped.
    bool unloaded = false;
    for (int i = 0; i < 500 && !unloaded; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        unloaded = !moduleLoaded(path);
    }
    EXPECT_TRUE(unloaded);
    for (int fd : {gate[0], gate[1], entered[0], entered[1]}) close(fd);
}

TEST(UpdateWorkerAtExit, OutcomeArrivingAfterTheStaticCleanupIsStoredAndWritten) {
    testing::TemporaryFolder folder;
    const std::string cacheFile = (folder.path() / "update-cache.txt").string();
    const std::string output = (folder.path() / "probe.out").string();
    std::string probe = VKX_TEST_EXIT_PROBE;
    std::string argument = cacheFile;
    char* argv[] = {probe.data(), argument.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "probe ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    EXPECT_EQ(testing::readBytes(output), "probe ok\n");
}

}  // namespace
}  // namespace VandrelKX
