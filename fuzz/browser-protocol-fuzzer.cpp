// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes from the browser helper into the module's end of the line protocol: split into lines in
// the chunk sizes a socket may deliver, each line checked and its fields read as the module reads
// them, addresses tested against the product page. Nothing may end the process, and a message
// that passes the check is an object with a string "type" that encodes to a single line.
#include "fuzz/fuzz-support.h"

#include "webview/browser-protocol.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

using namespace VandrelKX;
namespace proto = webbridge::protocol;

namespace {

void readLine(const std::string& line) {
    const std::optional<proto::json> message = proto::parseLine(line);
    if (!message) return;
    fuzzing::require(message->is_object() && message->contains(proto::kType) && message->at(proto::kType).is_string(),
                     "a checked message has a string type");
    (void)proto::stringField(*message, proto::kText);
    (void)proto::integerField(*message, proto::kId);
    (void)proto::boolField(*message, proto::kOk);
    (void)proto::numberField(*message, proto::kScaleField);
    if (const std::optional<std::string> url = proto::stringField(*message, proto::kUrl)) {
        (void)proto::pathFromFileUrl(*url);
        (void)proto::isProductPage(*url, "/bundle/Contents/Resources/", "file:///bundle/Contents/Resources/index.html");
    }
    const std::string encoded = proto::encodeLine(*message);
    fuzzing::require(!encoded.empty() && encoded.back() == '\n' && encoded.find('\n') == encoded.size() - 1,
                     "a message encodes to one line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the chunk size, so lines arrive split at every kind of boundary.
    const std::size_t chunk = 1 + data[0] % 64 * 97;
    proto::LineReader reader(1u << 20);
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    for (std::size_t at = 0; at < size - 1; at += chunk) {
        reader.append(bytes + at, std::min(chunk, size - 1 - at));
        while (std::optional<std::string> line = reader.next()) readLine(*line);
    }
    return 0;
}
