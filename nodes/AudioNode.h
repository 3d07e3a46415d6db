#pragma once

#include "nodes/NodeMemory.h"
#include "nodes/ParameterStore.h"
#include "nodes/TableBlock.h"

#include <memory>

namespace tw
{

// Every object that takes part in processing. The nodes form a tree rooted in the processor;
// the root owns the parameter store and the table block, and every other node reaches them
// through the pointers it copies from its parent. Nothing is allocated for a child node.
//
// A node made with new lives in node memory, like the two blocks: the audio thread writes the
// nodes' state in every block, and those pages must stay out of the child processes a host starts.
class AudioNode : public InNodeMemory
{
public:
    explicit AudioNode (AudioNode* parentNode);
    ~AudioNode();

    AudioNode (const AudioNode&) = delete;
    AudioNode& operator= (const AudioNode&) = delete;

    ParameterStore* store = nullptr;
    TableBlock* tables = nullptr;
    AudioNode* parent = nullptr;

    bool isRoot() const noexcept { return parent == nullptr; }

private:
    // Set only for the root, which must be destroyed after every node sharing its blocks.
    std::unique_ptr<ParameterStore> ownedStore;
    std::unique_ptr<TableBlock> ownedTables;
};

} // namespace tw
