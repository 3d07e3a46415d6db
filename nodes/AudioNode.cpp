#include "nodes/AudioNode.h"

namespace tw
{

AudioNode::AudioNode (AudioNode* parentNode) : parent (parentNode)
{
    if (parentNode != nullptr)
    {
        store = parentNode->store;
        tables = parentNode->tables;
        return;
    }

    // A failed allocation frees what was built so far and propagates out of the processor's
    // construction, so the instance is not created.
    ownedStore = std::make_unique<ParameterStore>();
    ownedTables = std::make_unique<TableBlock>();
    store = ownedStore.get();
    tables = ownedTables.get();
}

AudioNode::~AudioNode() = default;

} // namespace tw
