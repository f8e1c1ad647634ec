// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for the data-exchange road from a processor to its edit controller.
// DataExchangeHandler (processor side) uses the host's IDataExchangeHandler when the host context
// offers one, and otherwise falls back to messages through the processor's connection: blocks
// filled on the audio thread are sent by a 1 ms timer on the thread that activated the processor.
// The audio thread's calls (getCurrentOrNewBlock, sendCurrentBlock, discardCurrentBlock) never
// allocate, lock or wait; everything is allocated in onActivate.
// DataExchangeReceiverHandler (controller side) turns the fallback's messages back into
// IDataExchangeReceiver calls.
#pragma once

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstdataexchange.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <functional>
#include <memory>

namespace Steinberg {
namespace Vst {

class DataExchangeHandler
{
public:
    struct Config
    {
        uint32 blockSize = 0;
        uint32 numBlocks = 0;
        uint32 alignment = 32;
        DataExchangeUserContextID userContextID = 0;
    };
    // Fills the configuration for a set-up; false opens no queue.
    using ConfigCallback = std::function<bool(Config& config, const ProcessSetup& setup)>;

    DataExchangeHandler(IAudioProcessor* processor, ConfigCallback&& callback);
    ~DataExchangeHandler() noexcept;
    DataExchangeHandler(const DataExchangeHandler&) = delete;
    DataExchangeHandler& operator=(const DataExchangeHandler&) = delete;

    // The peer receives the fallback's messages; the host context may offer IDataExchangeHandler
    // and makes the messages (IHostApplication).
    void onConnect(IConnectionPoint* other, FUnknown* hostContext);
    // Closes an open queue and forgets the peer and the host context when other is the peer.
    void onDisconnect(IConnectionPoint* other);
    // Opens the queue (needs a connected peer); forceUseMessageHandling ignores the host's handler.
    void onActivate(const ProcessSetup& setup, bool forceUseMessageHandling = false);
    void onDeactivate();

    // Audio thread. The block being filled, or a new one; data null and blockID invalid when no
    // block is free or no queue is open.
    DataExchangeBlock getCurrentOrNewBlock();
    // Audio thread. Hands the current block on to the controller; false without one.
    bool sendCurrentBlock();
    // Audio thread. Gives the current block back unsent; false without one.
    bool discardCurrentBlock();

    bool isEnabled() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

class DataExchangeReceiverHandler
{
public:
    explicit DataExchangeReceiverHandler(IDataExchangeReceiver* receiver);

    // True when the message was one of the fallback's (it is consumed then, also when its
    // attributes are unusable); false for a null message or any other id.
    bool onMessage(IMessage* message);

private:
    IDataExchangeReceiver* receiver;
};

} // namespace Vst
} // namespace Steinberg
