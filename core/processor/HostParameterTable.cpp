#include "core/processor/HostParameterTable.h"

#include <new>

namespace tw
{

HostParameterTable::HostParameterTable (int capacityToUse)
    : storage (static_cast<std::byte*> (::operator new (sizeof (HostParameter) * (size_t)capacityToUse,
                                                        std::align_val_t (alignof (HostParameter))))),
      capacity (capacityToUse)
{
}

// Every parameter has been destroyed by then: the framework's tree went first.
HostParameterTable::~HostParameterTable() = default;

void HostParameterTable::Release::operator() (std::byte* block) const noexcept
{
    ::operator delete (block, std::align_val_t (alignof (HostParameter)));
}

HostParameter* HostParameterTable::emplace (AudioProcessorBase& owner)
{
    jassert (count < capacity);
    if (count >= capacity)
        return nullptr;
    void* place = storage.get() + sizeof (HostParameter) * (size_t)count;
    auto* parameter = new (place) HostParameter (owner, count);
    ++count;
    return parameter;
}

} // namespace tw
