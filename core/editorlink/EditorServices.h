#pragma once

#include "core/lfo/LfoLinks.h"
#include "nodes/ModulationRecords.h"

#include <juce_core/juce_core.h>

namespace tw
{

class PortViewBuffer;
struct ScopeTrace;

// What the editor uses of the product's processor beyond the processor base: the displays the
// audio thread records for it, the MIDI input ports, the LFO clipboard and
// links, and the modified flag that a save clears. The product's processor implements it; the
// editor finds it on the processor it was built for and otherwise uses NoEditorServices, so an
// editor built on a bare processor base still works (it shows no displays and no presets).
//
// Every operation runs on the message thread, while the editor is built or from its callbacks.
class EditorServices
{
public:
    virtual ~EditorServices() = default;

    // Oscilloscope trace slot 0..2 (LFO 1 and LFO 2 of the shown slot, the shown sub-LFO); null
    // for any other slot.
    virtual ScopeTrace* getScopeTrace (int slot) = 0;
    // The history of a parameter's modulation signal; null for a parameter that has none.
    virtual PortViewBuffer* getModulationDisplay (int parameterIndex) = 0;

    // The MIDI input ports, in the order of the "Midi In" steps from 1 (step 0 is the host).
    virtual juce::StringArray getMidiInputPortNames() = 0;

    // A saved program is no longer modified: the next change marks it again.
    virtual void clearProgramModified() = 0;

    // The records of modulation slot 0..9 (target, LFOs, sub-modulations, follower); a slot out
    // of range gives an empty record.
    virtual const ModulationSlotRecords& getModulationSlot (int slot) = 0;

    // The LFO clipboard and links; m is the LFO (0 or 1) within the slot on show.
    virtual LfoOperationResult copyLfo (int m) = 0;
    virtual LfoOperationResult pasteLfo (int m) = 0;
    virtual LfoOperationResult linkLfo (int m) = 0;
    virtual LfoOperationResult unlinkLfo (int m) = 0;
    virtual const LfoClipboard& getLfoClipboard() const noexcept = 0;
    virtual const LfoLinkMasks& getLfoLinks() const noexcept = 0;
};

// The services of a processor that offers none: no displays, no ports, no presets, an empty
// clipboard. Used by editors built on processors other than the product's.
class NoEditorServices final : public EditorServices
{
public:
    ScopeTrace* getScopeTrace (int) override { return nullptr; }
    PortViewBuffer* getModulationDisplay (int) override { return nullptr; }
    juce::StringArray getMidiInputPortNames() override { return {}; }
    void clearProgramModified() override {}
    const ModulationSlotRecords& getModulationSlot (int) override { return emptySlot; }
    LfoOperationResult copyLfo (int) override { return LfoOperationResult::OutOfRange; }
    LfoOperationResult pasteLfo (int) override { return LfoOperationResult::OutOfRange; }
    LfoOperationResult linkLfo (int) override { return LfoOperationResult::OutOfRange; }
    LfoOperationResult unlinkLfo (int) override { return LfoOperationResult::OutOfRange; }
    const LfoClipboard& getLfoClipboard() const noexcept override { return clipboard; }
    const LfoLinkMasks& getLfoLinks() const noexcept override { return links; }

private:
    ModulationSlotRecords emptySlot{};
    LfoClipboard clipboard{};
    LfoLinkMasks links{};
};

} // namespace tw
