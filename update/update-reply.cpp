// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/update-reply.h"

#include "update/update-files.h"
#include "update/update-json.h"
#include "update/update-service-config.h"
#include "update/update-text.h"

#include <map>

namespace VandrelKX {

UpdateReplyKind interpretUpdateResponse(std::uint32_t statusCode, std::string_view body, ReleaseInfo& release) {
    if (statusCode == 404) return UpdateReplyKind::noRelease;
    if (statusCode < 200 || statusCode > 299) return UpdateReplyKind::failed;
    std::map<std::string, std::string> members;
    if (!parseFlatJsonObject(body, members)) return UpdateReplyKind::failed;
    auto member = [&members](const char* name) {
        const auto found = members.find(name);
        return found == members.end() ? std::string() : found->second;
    };
    std::string version = sanitizeText(member("version"), kMaxReplyVersionBytes);
    if (!isValidVersion(version)) return UpdateReplyKind::failed;
    std::string url = member("url");
    release.version = std::move(version);
    release.url = isHttpsUrl(url) ? std::move(url) : std::string(kProductPageUrl);
    release.notes = sanitizeText(member("notes"), kMaxNotesBytes);
    return UpdateReplyKind::release;
}

}  // namespace VandrelKX
