// SPDX-License-Identifier: GPL-3.0-or-later
// A shared library that stands in for the plug-in module in the module-hold test: it runs one
// update check on the real detached worker with a request that waits until the test lets it go.
#include "update/update-checker.h"
#include "update/update-worker-platform.h"

#include <unistd.h>

namespace {

int gateFd = -1;
int enteredFd = -1;

VandrelKX::HttpResult gatedRequest(const std::string&) {
    const char entered = 'e';
    [[maybe_unused]] ssize_t ignored = write(enteredFd, &entered, 1);
    char released;
    ignored = read(gateFd, &released, 1);
    return VandrelKX::HttpResult{true, 404, ""};
}

std::string noFile() {
    return {};
}

constexpr VandrelKX::UpdateCheckerServices kServices{&VandrelKX::currentUnixTime, &gatedRequest, &noFile, &noFile,
                                                     &VandrelKX::startDetachedThread};

}  // namespace

// The worker writes one byte to entered once it waits for its reply, and goes on when one byte
// can be read from gate.
extern "C" __attribute__((visibility("default"))) void vkxHoldTestStartCheck(int gate, int entered) {
    gateFd = gate;
    enteredFd = entered;
    VandrelKX::configureUpdateChecker(VandrelKX::updateChecker(), kServices, "vandrelkx", "1.2.1.0");
    VandrelKX::requestUpdateCheck(VandrelKX::updateChecker(), kServices);
}
