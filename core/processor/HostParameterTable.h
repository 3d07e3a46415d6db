#pragma once

#include "core/processor/HostParameter.h"

#include <cstddef>
#include <memory>

namespace tw
{

// The memory of a processor's host parameters: all of them in one allocation, in index order,
// instead of one heap block each. The framework owns the parameters (its parameter tree destroys
// them, which returns nothing to the heap), so the table must outlive the framework's processor:
// the processor holds it in a base that precedes the framework's. The table is in node memory: a
// host may set values and lock a parameter's listener list on the audio thread.
class HostParameterTable
{
public:
    explicit HostParameterTable (int capacity);
    ~HostParameterTable();

    // Builds the parameter of the next index in its place (construction only).
    HostParameter* emplace (AudioProcessorBase& owner);

    HostParameter* at (int index) const noexcept
    {
        return index >= 0 && index < count ? reinterpret_cast<HostParameter*> (storage.get()) + index
                                           : nullptr;
    }

    HostParameterTable (const HostParameterTable&) = delete;
    HostParameterTable& operator= (const HostParameterTable&) = delete;

private:
    struct Release
    {
        void operator() (std::byte* block) const noexcept;
    };
    std::unique_ptr<std::byte, Release> storage;
    const int capacity;
    int count = 0;
};

} // namespace tw
