// SPDX-License-Identifier: GPL-3.0-or-later
#include "public.sdk/source/vst/utility/dataexchange.h"

#include "base/source/timer.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#if SMTG_OS_LINUX
#include "sdk-supplement/host-run-loop.h"
#endif

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace Steinberg {
namespace Vst {
namespace {

// Carries blocks of data from a processor to its edit controller by one of two roads, chosen at
// each activation. If the host offers a data-exchange queue, blocks are locked and freed there.
// Otherwise they live in memory owned here: their indices travel through two lock-free rings, and
// a timer turns filled blocks into messages for the connected peer. The receiving class turns
// those messages back into receiver callbacks. A connection must be made before activation, and a
// block must be obtained before it can be sent or discarded.
constexpr char kMessageBlock[] = "DataExchange";
constexpr char kMessageQueueOpened[] = "DataExchangeQueueOpened";
constexpr char kMessageQueueClosed[] = "DataExchangeQueueClosed";
// The sender and the receiver below share these names, so both ends must change together.
constexpr char kAttributeUserContextID[] = "UserContextID";
constexpr char kAttributeBlockSize[] = "BlockSize";
constexpr char kAttributeData[] = "Data";
constexpr uint32 kFallbackIntervalMs = 1;

DataExchangeBlock invalidBlock()
{
    return {nullptr, 0, InvalidDataExchangeBlockID};
}

// Block indices between one producer and one consumer thread, without locks. Sized once while
// no thread uses it.
class IndexRing
{
public:
    void resize(uint32 count)
    {
        // One slot more than count stays unused, which tells a full ring from an empty one. With
        // count 2 there are 3 slots: after two pushes the head is 2, and the next position, (2 +
        // 1) % 3 = 0, meets the tail, so a third push fails.
        slots = std::vector<uint32>(count + 1);
        head.store(0, std::memory_order_relaxed);
        tail.store(0, std::memory_order_relaxed);
    }
    bool push(uint32 index) noexcept
    {
        // Needs an earlier resize, because the position is taken modulo the number of slots.
        const size_t h = head.load(std::memory_order_relaxed);
        const size_t next = (h + 1) % slots.size();
        if (next == tail.load(std::memory_order_acquire))
            return false;
        slots[h] = index;
        // The slot is written before the head is published; the acquire load in pop then
        // guarantees that the consumer sees the index and not an old value.
        head.store(next, std::memory_order_release);
        return true;
    }
    bool pop(uint32& index) noexcept
    {
        const size_t t = tail.load(std::memory_order_relaxed);
        if (slots.empty() || t == head.load(std::memory_order_acquire))
            return false;
        index = slots[t];
        // Releasing the slot only after it was read keeps push from overwriting it too early.
        tail.store((t + 1) % slots.size(), std::memory_order_release);
        return true;
    }

private:
    std::vector<uint32> slots;
    std::atomic<size_t> head{0};
    std::atomic<size_t> tail{0};
};

} // namespace

struct DataExchangeHandler::Impl : public ITimerCallback
#if SMTG_OS_LINUX
    , private VandrelKX::RunLoopWaiter
#endif
{
    IAudioProcessor* processor;
    ConfigCallback configCallback;
    Config config;
    IPtr<IConnectionPoint> peer;
    IPtr<FUnknown> hostContext;

    // The road decides which members are in use: the host road needs hostHandler and queueID, the
    // message road needs the storage, the rings and the timer.
    enum class Road { closed, host, messages };
    Road road = Road::closed;

    // The host's queue.
    IPtr<IDataExchangeHandler> hostHandler;
    DataExchangeQueueID queueID = InvalidDataExchangeQueueID;

    // The message fallback: the blocks' memory, the free and the filled block indices.
    std::vector<unsigned char> storage;
    // The first aligned address inside storage, valid only while storage keeps its size.
    unsigned char* firstBlock = nullptr;
    uint32 blockStride = 0;
    IndexRing freeBlocks;
    IndexRing filledBlocks;
    IPtr<Timer> timer;

    // The block being filled. It counts only while hasCurrent is true; its blockID is the host's
    // id on the host road and a ring index on the message road.
    DataExchangeBlock current = invalidBlock();
    bool hasCurrent = false;

    Impl(IAudioProcessor* processor, ConfigCallback&& callback) : processor(processor), configCallback(std::move(callback)) {}

    // Held by a smart pointer from the start: the host's message may throw when memory runs out.
    IPtr<IMessage> newMessage(const char* id)
    {
        // Asks the host context for IHostApplication, which is what creates messages; without it
        // the result is null and callers send nothing.
        FUnknownPtr<IHostApplication> host(hostContext);
        if (!host)
            return nullptr;
        IPtr<IMessage> message = owned(allocateMessage(host));
        if (message)
            message->setMessageID(id);
        return message;
    }

    void sendQueueMessage(const char* id, bool withBlockSize)
    {
        if (!peer)
            return;
        if (IPtr<IMessage> message = newMessage(id)) {
            if (IAttributeList* attributes = message->getAttributes()) {
                attributes->setInt(kAttributeUserContextID, config.userContextID);
                if (withBlockSize)
                    attributes->setInt(kAttributeBlockSize, config.blockSize);
                peer->notify(message);
            }
        }
    }

    // The fallback's delivery, on the thread that activated the processor.
    void onTimer(Timer*) override
    {
        uint32 index = 0;
        // One tick empties the ring, so blocks that piled up between ticks go out together, in the
        // order they were sent, one message each.
        while (filledBlocks.pop(index)) {
            // A block whose message cannot be made (memory ran out in the host) is dropped; it goes
            // back to the free ones all the same, and nothing is thrown into the host's timer.
            try {
                if (IPtr<IMessage> message = peer ? newMessage(kMessageBlock) : nullptr) {
                    if (IAttributeList* attributes = message->getAttributes()) {
                        attributes->setInt(kAttributeUserContextID, config.userContextID);
                        attributes->setBinary(kAttributeData, firstBlock + static_cast<size_t>(index) * blockStride,
                                              config.blockSize);
                        peer->notify(message);
                    }
                }
            } catch (...) {
            }
            // The index is returned only after notify has come back, so the block is not refilled
            // while its message is being built and delivered.
            freeBlocks.push(index);
        }
    }

    bool openMessageRoad()
    {
        // The alignment must be a power of two: 32 & 31 is 0 and passes, 24 & 23 is 16 and is
        // refused.
        if (config.alignment == 0 || (config.alignment & (config.alignment - 1)) != 0)
            return false;
        // Rounds the block size up to the alignment so that every block starts aligned: size 100
        // with alignment 32 gives 131 / 32 = 4, times 32 = 128.
        blockStride = (config.blockSize + config.alignment - 1) / config.alignment * config.alignment;
        try {
            storage.assign(static_cast<size_t>(blockStride) * config.numBlocks + config.alignment, 0);
            freeBlocks.resize(config.numBlocks);
            filledBlocks.resize(config.numBlocks);
        } catch (const std::bad_alloc&) {
            storage.clear();
            return false;
        }
        const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
        // Skips to the next aligned address: a remainder of 8 with alignment 32 skips 24 bytes, a
        // remainder of 0 skips none. The extra alignment bytes in storage make room for this.
        firstBlock = storage.data() + (config.alignment - address % config.alignment) % config.alignment;
        for (uint32 i = 0; i < config.numBlocks; ++i)
            freeBlocks.push(i);
        timer = owned(Timer::create(this, kFallbackIntervalMs));
#if SMTG_OS_LINUX
        // Some hosts offer their run loop only on an editor's frame: the blocks wait in the ring
        // until an editor brings it, and the timer starts then.
        if (!timer && VandrelKX::hostRunLoop() == nullptr) {
            // Activation counts as successful without a timer. Until a run loop arrives, sent
            // blocks stay in the ring, and once all numBlocks are used no new block can be had.
            waitingForRunLoop = true;
            VandrelKX::waitForHostRunLoop(this);
            return true;
        }
#endif
        // A run loop that refuses the timer could never deliver the blocks.
        if (!timer) {
            storage.clear();
            return false;
        }
        return true;
    }

    void stopTimer()
    {
#if SMTG_OS_LINUX
        // Waiting ends before the timer is looked at, because an arrival is what creates the timer
        // in this case.
        if (waitingForRunLoop) {
            VandrelKX::stopWaitingForHostRunLoop(this);
            waitingForRunLoop = false;
        }
#endif
        if (timer)
            timer->stop();
        timer = nullptr;
    }

#if SMTG_OS_LINUX
    bool waitingForRunLoop = false;

    void runLoopArrived(Linux::IRunLoop*) override
    {
        waitingForRunLoop = false;
        timer = owned(Timer::create(this, kFallbackIntervalMs));
    }
#endif
};

DataExchangeHandler::DataExchangeHandler(IAudioProcessor* processor, ConfigCallback&& callback)
    : impl(std::make_unique<Impl>(processor, std::move(callback)))
{
}

DataExchangeHandler::~DataExchangeHandler() noexcept
{
    // Stops the timer and closes the queue while Impl, which the timer calls back, still exists.
    onDeactivate();
}

void DataExchangeHandler::onConnect(IConnectionPoint* other, FUnknown* hostContext)
{
    impl->peer = other;
    impl->hostContext = hostContext;
    impl->hostHandler = nullptr;
    if (hostContext != nullptr) {
        IDataExchangeHandler* handler = nullptr;
        // The query already added a reference, so owned takes it over without adding another.
        if (hostContext->queryInterface(IDataExchangeHandler::iid, reinterpret_cast<void**>(&handler)) == kResultOk &&
            handler != nullptr)
            impl->hostHandler = owned(handler);
    }
}

void DataExchangeHandler::onDisconnect(IConnectionPoint* other)
{
    if (!impl->peer || other != impl->peer.get())
        return;
    // Must come before the pointers are dropped: closing needs hostHandler to close the queue, or
    // peer to send the closed message.
    onDeactivate();
    impl->peer = nullptr;
    impl->hostHandler = nullptr;
    impl->hostContext = nullptr;
}

void DataExchangeHandler::onActivate(const ProcessSetup& setup, bool forceUseMessageHandling)
{
    // Activating again first closes the earlier queue, so two are never open at once.
    onDeactivate();
    if (!impl->peer || !impl->configCallback)
        return;
    Config config;
    // A refusal by the callback or an empty size or count leaves the handler closed, with the
    // previous configuration untouched.
    if (!impl->configCallback(config, setup) || config.blockSize == 0 || config.numBlocks == 0)
        return;
    impl->config = config;

    if (impl->hostHandler && !forceUseMessageHandling) {
        DataExchangeQueueID id = InvalidDataExchangeQueueID;
        if (impl->hostHandler->openQueue(impl->processor, config.blockSize, config.numBlocks, config.alignment,
                                         config.userContextID, &id) == kResultOk &&
            id != InvalidDataExchangeQueueID) {
            // Reached only with a usable id; if the host fails or leaves the id invalid, the
            // message road is tried next.
            impl->queueID = id;
            impl->road = Impl::Road::host;
            return;
        }
    }
    if (impl->openMessageRoad()) {
        impl->road = Impl::Road::messages;
        impl->sendQueueMessage(kMessageQueueOpened, true);
    }
}

void DataExchangeHandler::onDeactivate()
{
    if (impl->road == Impl::Road::host) {
        // A block still being filled is returned unsent before its queue closes.
        if (impl->hasCurrent)
            impl->hostHandler->freeBlock(impl->queueID, impl->current.blockID, false);
        impl->hostHandler->closeQueue(impl->queueID);
        impl->queueID = InvalidDataExchangeQueueID;
    } else if (impl->road == Impl::Road::messages) {
        // The timer stops first, so no tick reads the storage freed below and no block follows the
        // closed message. Blocks still waiting in the ring are dropped.
        impl->stopTimer();
        impl->sendQueueMessage(kMessageQueueClosed, false);
        impl->storage.clear();
        impl->storage.shrink_to_fit();
        impl->firstBlock = nullptr;
    }
    impl->hasCurrent = false;
    impl->current = invalidBlock();
    impl->road = Impl::Road::closed;
}

DataExchangeBlock DataExchangeHandler::getCurrentOrNewBlock()
{
    // Repeated calls return the same block until it is sent or discarded, so it can be filled in
    // several steps.
    if (impl->hasCurrent)
        return impl->current;
    DataExchangeBlock block = invalidBlock();
    if (impl->road == Impl::Road::host) {
        if (impl->hostHandler->lockBlock(impl->queueID, &block) != kResultOk || block.data == nullptr ||
            block.blockID == InvalidDataExchangeBlockID)
            return invalidBlock();
    } else if (impl->road == Impl::Road::messages) {
        uint32 index = 0;
        if (!impl->freeBlocks.pop(index))
            return invalidBlock();
        // The index doubles as the block id, which sending later pushes into the filled ring. With
        // a stride of 128, index 2 starts 256 bytes after the first block.
        block = {impl->firstBlock + static_cast<size_t>(index) * impl->blockStride, impl->config.blockSize, index};
    } else {
        return invalidBlock();
    }
    impl->current = block;
    impl->hasCurrent = true;
    return block;
}

bool DataExchangeHandler::sendCurrentBlock()
{
    if (!impl->hasCurrent)
        return false;
    // Cleared before the outcome is known: if the host refuses the block, the caller gets false
    // and cannot send it again. On the message road true means queued, not yet delivered.
    impl->hasCurrent = false;
    if (impl->road == Impl::Road::host)
        return impl->hostHandler->freeBlock(impl->queueID, impl->current.blockID, true) == kResultOk;
    return impl->filledBlocks.push(impl->current.blockID);
}

bool DataExchangeHandler::discardCurrentBlock()
{
    if (!impl->hasCurrent)
        return false;
    impl->hasCurrent = false;
    if (impl->road == Impl::Road::host)
        return impl->hostHandler->freeBlock(impl->queueID, impl->current.blockID, false) == kResultOk;
    return impl->freeBlocks.push(impl->current.blockID);
}

bool DataExchangeHandler::isEnabled() const
{
    // Also true while the message road is still waiting for a run loop.
    return impl->road != Impl::Road::closed;
}

DataExchangeReceiverHandler::DataExchangeReceiverHandler(IDataExchangeReceiver* receiver) : receiver(receiver) {}

bool DataExchangeReceiverHandler::onMessage(IMessage* message)
{
    if (message == nullptr || message->getMessageID() == nullptr)
        return false;
    const char* id = message->getMessageID();
    const bool isBlock = std::strcmp(id, kMessageBlock) == 0;
    const bool isOpened = std::strcmp(id, kMessageQueueOpened) == 0;
    const bool isClosed = std::strcmp(id, kMessageQueueClosed) == 0;
    // False tells the caller that the message is not one of these three. A recognised message
    // answers true even when its content is unusable, since it is meant for nobody else.
    if (!isBlock && !isOpened && !isClosed)
        return false;

    IAttributeList* attributes = message->getAttributes();
    int64 userContextID = 0;
    if (receiver == nullptr || attributes == nullptr || attributes->getInt(kAttributeUserContextID, userContextID) != kResultOk)
        return true;
    // The sender widened a 32-bit id to fit the attribute, so narrowing it here loses nothing.
    const auto context = static_cast<DataExchangeUserContextID>(userContextID);
    if (isOpened) {
        int64 blockSize = 0;
        if (attributes->getInt(kAttributeBlockSize, blockSize) != kResultOk || blockSize < 0)
            return true;
        // The receiver's choice is not read afterwards: blocks are delivered on the thread that
        // calls onMessage.
        TBool dispatchOnBackgroundThread = false;
        receiver->queueOpened(context, static_cast<uint32>(blockSize), dispatchOnBackgroundThread);
    } else if (isClosed) {
        receiver->queueClosed(context);
    } else {
        const void* data = nullptr;
        uint32 size = 0;
        if (attributes->getBinary(kAttributeData, data, size) != kResultOk || data == nullptr)
            return true;
        // The block has no queue entry behind it, hence the invalid id; the cast is needed because
        // DataExchangeBlock holds a non-const pointer.
        DataExchangeBlock block{const_cast<void*>(data), size, InvalidDataExchangeBlockID};
        receiver->onDataExchangeBlocksReceived(context, 1, &block, false);
    }
    return true;
}

} // namespace Vst
} // namespace Steinberg
