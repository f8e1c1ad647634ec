// SPDX-License-Identifier: GPL-3.0-or-later
// The update service's reply: a status code (the first two bytes) and the body, through the reply
// rules and their JSON reader.
#include "fuzz/fuzz-support.h"

#include "update/update-json.h"
#include "update/update-reply.h"

#include <map>
#include <string_view>

using namespace VandrelKX;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint32_t status = static_cast<std::uint32_t>(data[0] | (data[1] << 8));
    const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
    ReleaseInfo release;
    const UpdateReplyKind kind = interpretUpdateResponse(status, body, release);
    if (kind == UpdateReplyKind::release) {
        fuzzing::require(!release.version.empty(), "a release without a version");
        fuzzing::require(release.version.size() <= kMaxReplyVersionBytes, "a release version too long");
    }
    std::map<std::string, std::string> members;
    parseFlatJsonObject(body, members);
    return 0;
}
