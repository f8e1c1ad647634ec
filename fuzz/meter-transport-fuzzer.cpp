// SPDX-License-Identifier: GPL-3.0-or-later
// What reaches the controller's side of the meter transport: the fallback's messages and the host
// queue's blocks, in any order, each followed by a poll of the meters. The input is a run of
// records: a kind byte, a length byte and that many payload bytes.
#include "fuzz/fuzz-controller.h"

#include "pluginterfaces/vst/ivstdataexchange.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <cstring>
#include <vector>

using namespace VandrelKX;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Payloads are short; a packet-sized block is the payload repeated up to the length asked for.
std::vector<std::uint8_t> blockBytes(const std::uint8_t* payload, std::size_t length, std::size_t wanted) {
    std::vector<std::uint8_t> bytes(wanted);
    for (std::size_t i = 0; i < wanted && length > 0; ++i) bytes[i] = payload[i % length];
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::InitializedController rig;
    FUnknownPtr<IDataExchangeReceiver> receiver(rig.controller->unknownCast());
    fuzzing::require(receiver != nullptr, "the controller is no data-exchange receiver");
    const char* ids[] = {
        "DataExchange", "DataExchangeQueueOpened", "DataExchangeQueueClosed", "VandrelKX.LatencyChanged", "TextMessage",
        "Other"};

    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::uint8_t kind = data[at];
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        const std::uint8_t* payload = data + at + 2;
        at += 2 + length;
        // A version-4 packet of 512 bytes when the kind's top bit is set, else the payload as it is.
        std::vector<std::uint8_t> bytes =
            (kind & 0x80) ? blockBytes(payload, length, 512) : std::vector<std::uint8_t>(payload, payload + length);
        if ((kind & 0x80) && bytes.size() >= 4) {
            const std::int32_t version = 4;
            std::memcpy(bytes.data(), &version, sizeof version);
        }
        if ((kind & 0x7f) % 8 == 7) {
            DataExchangeBlock block{bytes.empty() ? nullptr : bytes.data(), static_cast<uint32>(bytes.size()), 0};
            receiver->onDataExchangeBlocksReceived(0, 1, &block, false);
        } else {
            IPtr<HostMessage> message = owned(new HostMessage);
            message->setMessageID(ids[(kind & 0x7f) % 6]);
            if (!(kind & 0x40)) {
                IAttributeList* attributes = message->getAttributes();
                attributes->setInt("UserContextID", kind & 0x08 ? 1 : 0);
                attributes->setInt("BlockSize", static_cast<int64>(bytes.size()) - (kind & 0x10 ? 600 : 0));
                // The SDK's host attribute list mishandles an empty binary (a null memcpy, a leak),
                // so an empty payload is sent as no "Data" at all.
                if (!(kind & 0x20) && !bytes.empty())
                    attributes->setBinary("Data", bytes.data(), static_cast<uint32>(bytes.size()));
            }
            rig.controller->notify(message);
        }
        rig.controller->takeMeterSnapshot();
    }
    return 0;
}
