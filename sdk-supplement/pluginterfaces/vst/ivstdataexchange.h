// SPDX-License-Identifier: GPL-3.0-or-later
// The data-exchange interfaces: blocks of data sent from a processor's audio thread to its edit
// controller, through a queue the host provides (IDataExchangeHandler) and delivered to the
// controller's IDataExchangeReceiver.
#pragma once

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/vst/vsttypes.h"

namespace Steinberg {
namespace Vst {

class IAudioProcessor;

using DataExchangeQueueID = uint32;
using DataExchangeBlockID = uint32;
using DataExchangeUserContextID = uint32;

static const DataExchangeQueueID InvalidDataExchangeQueueID = 0x7FFFFFFF;
static const DataExchangeBlockID InvalidDataExchangeBlockID = 0x7FFFFFFF;

struct DataExchangeBlock
{
    void* data;
    uint32 size;
    DataExchangeBlockID blockID;
};

// Host side. openQueue and closeQueue are called on the main thread (activation), lockBlock and
// freeBlock on the audio thread.
class IDataExchangeHandler : public FUnknown
{
public:
    virtual tresult PLUGIN_API openQueue(IAudioProcessor* processor, uint32 blockSize, uint32 numBlocks,
                                         uint32 alignment, DataExchangeUserContextID userContextID,
                                         DataExchangeQueueID* outID) = 0;
    virtual tresult PLUGIN_API closeQueue(DataExchangeQueueID queueId) = 0;
    virtual tresult PLUGIN_API lockBlock(DataExchangeQueueID queueId, DataExchangeBlock* block) = 0;
    virtual tresult PLUGIN_API freeBlock(DataExchangeQueueID queueId, DataExchangeBlockID blockID,
                                         TBool sendToController) = 0;

    static const FUID iid;
};
DECLARE_CLASS_IID(IDataExchangeHandler, 0x36D551BD, 0x6FF54F08, 0xB48E830D, 0x8BD5A03B)

// Controller side.
class IDataExchangeReceiver : public FUnknown
{
public:
    virtual void PLUGIN_API queueOpened(DataExchangeUserContextID userContextID, uint32 blockSize,
                                        TBool& dispatchOnBackgroundThread) = 0;
    virtual void PLUGIN_API queueClosed(DataExchangeUserContextID userContextID) = 0;
    virtual void PLUGIN_API onDataExchangeBlocksReceived(DataExchangeUserContextID userContextID, uint32 numBlocks,
                                                         DataExchangeBlock* blocks, TBool onBackgroundThread) = 0;

    static const FUID iid;
};
DECLARE_CLASS_IID(IDataExchangeReceiver, 0x45A759DC, 0x84FA4907, 0xABCB6175, 0x2FC786B6)

} // namespace Vst
} // namespace Steinberg
