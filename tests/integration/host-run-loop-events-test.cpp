// SPDX-License-Identifier: GPL-3.0-or-later
// The harness's run loop calls descriptor handlers the way a Linux host's loop does.
#include "host/host-harness.h"

#include <gtest/gtest.h>

#if SMTG_OS_LINUX
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

using namespace Steinberg;
using VandrelKX::harness::HostRunLoop;

namespace {

struct SocketPair {
    int ends[2] = {-1, -1};
    // EXPECT, because an ASSERT returns from the function and cannot be used in a constructor.
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0); }
    ~SocketPair() {
        for (int fd : ends)
            if (fd >= 0) ::close(fd);
    }
    void send(int end) { ASSERT_EQ(::write(ends[end], "x", 1), 1); }
    void close(int end) {
        ::close(ends[end]);
        // Marks the end as closed so the destructor skips it; closing the number twice could hit a
        // descriptor opened in the meantime.
        ends[end] = -1;
    }
};

class RecordingHandler : public Linux::IEventHandler, public Linux::ITimerHandler {
public:
    void PLUGIN_API onFDIsSet(Linux::FileDescriptor fd) override {
        calls.push_back(fd);
        char byte;
        // Drains the socket, since an unread byte would keep it readable for the next dispatch.
        // MSG_DONTWAIT ends the loop with an error once it is empty, and a closed peer ends it
        // with 0.
        while (::recv(fd, &byte, 1, MSG_DONTWAIT) > 0) {}
        // Calling an empty std::function throws, and most handlers here have no action.
        if (action) action();
    }
    void PLUGIN_API onTimer() override { ++ticks; }
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    // The handlers live on the test's stack, so the counts are constant and release deletes
    // nothing.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    std::vector<Linux::FileDescriptor> calls;
    std::function<void()> action;
    int ticks = 0;
};

}  // namespace

TEST(HarnessRunLoop, CallsOnlyTheHandlersWhoseDescriptorsAreReadyOrClosed) {
    HostRunLoop loop;
    SocketPair first, second;
    RecordingHandler a, b;
    ASSERT_EQ(loop.registerEventHandler(&a, first.ends[0]), kResultOk);
    ASSERT_EQ(loop.registerEventHandler(&b, second.ends[0]), kResultOk);
    EXPECT_EQ(loop.registerEventHandler(nullptr, first.ends[0]), kInvalidArgument);

    // Nothing has been sent yet: a timeout of 0 only looks and does not wait.
    EXPECT_EQ(loop.dispatchEvents(0), 0);
    first.send(1);
    EXPECT_EQ(loop.dispatchEvents(1000), 1);
    EXPECT_EQ(a.calls, std::vector<Linux::FileDescriptor>{first.ends[0]});
    EXPECT_TRUE(b.calls.empty());

    // A peer that went away is an event too: the handler must learn of it to stop listening.
    second.close(1);
    EXPECT_EQ(loop.dispatchEvents(1000), 1);
    EXPECT_EQ(b.calls.size(), 1u);

    EXPECT_EQ(loop.unregisterEventHandler(&b), kResultOk);
    EXPECT_EQ(loop.unregisterEventHandler(&b), kResultFalse);
    // The peer of b's descriptor is still gone, so 0 calls here come from the unregistering and
    // not from a quiet socket.
    EXPECT_EQ(loop.dispatchEvents(0), 0);
    EXPECT_EQ(b.calls.size(), 1u);
}

TEST(HarnessRunLoop, AHandlerThatUnregistersAnotherKeepsItFromBeingCalled) {
    HostRunLoop loop;
    SocketPair first, second;
    RecordingHandler a, b;
    loop.registerEventHandler(&a, first.ends[0]);
    loop.registerEventHandler(&b, second.ends[0]);
    a.action = [&] { loop.unregisterEventHandler(&b); };
    first.send(1);
    second.send(1);
    // Both descriptors are ready before the dispatch, but a runs first and removes b, so only one
    // call is counted.
    EXPECT_EQ(loop.dispatchEvents(1000), 1);
    EXPECT_EQ(a.calls.size(), 1u);
    EXPECT_TRUE(b.calls.empty());
    EXPECT_EQ(loop.eventHandlerCount(), 1u);
}

TEST(HarnessRunLoop, RunUntilRunsDescriptorsAndTimersAndGivesUpWhenTheTimeIsUp) {
    HostRunLoop loop;
    SocketPair pair;
    RecordingHandler handler;
    loop.registerEventHandler(&handler, pair.ends[0]);
    loop.registerTimer(&handler, 10);

    EXPECT_FALSE(loop.runUntil([] { return false; }, 100));
    // A 10 ms timer could tick about ten times in 100 ms; asking for one keeps a slow machine from
    // failing the test.
    EXPECT_GE(handler.ticks, 1);

    pair.send(1);
    // The 5000 ms are only a ceiling, as the condition ends the run once the byte has reached the
    // handler.
    EXPECT_TRUE(loop.runUntil([&] { return !handler.calls.empty(); }, 5000));
}
#endif
