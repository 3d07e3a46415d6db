/*
 * Builds a processor's host parameters one at a time into a single block from node memory, each
 * placed at its index's offset and given that index; the block goes back to node memory when the
 * table is destroyed.
 */
#include "core/processor/HostParameterTable.h"

#include "nodes/NodeMemory.h"

#include <new>

namespace tw
{

HostParameterTable::HostParameterTable (int capacityToUse)
    : storage (static_cast<std::byte*> (
          NodeMemory::allocate (sizeof (HostParameter) * (size_t)capacityToUse, alignof (HostParameter)))),
      capacity (capacityToUse)
{
}

// Every parameter has been destroyed by then: the framework's tree went first.
HostParameterTable::~HostParameterTable() = default;

void HostParameterTable::Release::operator() (std::byte* block) const noexcept
{
    NodeMemory::release (block);
}

HostParameter* HostParameterTable::emplace (AudioProcessorBase& owner)
{
    jassert (count < capacity);
    // Past capacity, builds without assertions return null rather than writing beyond the block.
    if (count >= capacity)
        return nullptr;
    void* place = storage.get() + sizeof (HostParameter) * (size_t)count;
    auto* parameter = new (place) HostParameter (owner, count);
    ++count;
    return parameter;
}

} // namespace tw
