/*
 * Copies LFO settings through a parameter access and keeps the link groups between LFOs. The
 * clipboard functions snapshot one LFO into plain values and write them back to any LFO. These
 * values are its own oscillator, its two sub-LFOs, and the follower values of its Intensity and
 * Speed sub-modulations. copyLinkedLfoSettings copies the same settings from one LFO straight to
 * another, with no oscillator's Intensity. LfoLinkMasks holds one bitset per LFO in relaxed
 * atomics; link and assign recompute every mask as the LFO's whole group.
 */
#include "core/lfo/LfoLinks.h"

#include <juce_core/juce_core.h>

#include <bit>

namespace tw
{
namespace
{

// The indices of one oscillator of an LFO: r 0 the LFO itself, 1 + kind the sub-LFO of that
// sub-modulation.
struct OscillatorIndices
{
    // The four settings' parameter indices, plus the wave index that wavePointIndex turns into
    // each point's parameters.
    ParameterIndex intensity, speedType, loopLength, speed;
    WaveIndex wave;
};

// r 0 takes the LFO's own base; any other r takes the sub-modulation base of kind r - 1. The four
// settings then sit at their fixed LfoSetting offsets from that base.
OscillatorIndices oscillatorIndices (LfoIndex lfo, int r) noexcept
{
    const int slot = slotOfLfo (lfo);
    const int m = lfo % 2;
    const ParameterIndex base =
        r == 0 ? lfoBaseIndex (slot, m)
               : subModulationBaseIndex (slot, m, static_cast<SubModulationKind> (r - 1));
    return {base + static_cast<int> (LfoSetting::Intensity), base + static_cast<int> (LfoSetting::SpeedType),
            base + static_cast<int> (LfoSetting::LoopLength), base + static_cast<int> (LfoSetting::Speed),
            waveIndexOf (lfo, r)};
}

// The follower settings 0 to 3 sit after kSubModulationFollowerOffset inside the sub-modulation's
// block of parameters.
ParameterIndex followerIndex (LfoIndex lfo, SubModulationKind kind, int setting) noexcept
{
    return subModulationBaseIndex (slotOfLfo (lfo), lfo % 2, kind) + kSubModulationFollowerOffset + setting;
}

// A missing record reads as 0, so a snapshot taken from an access without that index stores 0
// instead of failing.
float valueAt (const LfoParameterAccess& access, ParameterIndex index) noexcept
{
    const auto* record = access.recordAt (index);
    return record != nullptr ? record->get() : 0.0f;
}

// A record that is not stepped also gives 0, so only stepped parameters carry a step.
int stepAt (const LfoParameterAccess& access, ParameterIndex index) noexcept
{
    const auto* record = access.recordAt (index);
    return record != nullptr && record->isStepped() ? record->getStep() : 0;
}

// Each wave point has three parameters: coordinate 0 read as a step into pointX, 1 as a value into
// pointY, 2 as a step into pointType.
void takeOscillator (const LfoParameterAccess& access, LfoIndex lfo, int r, LfoSnapshot& out)
{
    const auto at = oscillatorIndices (lfo, r);
    out.intensity = valueAt (access, at.intensity);
    out.speedTypeStep = stepAt (access, at.speedType);
    out.loopLengthStep = stepAt (access, at.loopLength);
    out.speed = valueAt (access, at.speed);
    for (int p = 0; p < kPointsPerWave; ++p)
    {
        out.pointX[p] = stepAt (access, wavePointIndex (at.wave, p, 0));
        out.pointY[p] = valueAt (access, wavePointIndex (at.wave, p, 1));
        out.pointType[p] = stepAt (access, wavePointIndex (at.wave, p, 2));
    }
}

void takeFollower (const LfoParameterAccess& access, LfoIndex lfo, SubModulationKind kind, float (&out)[4])
{
    for (int e = 0; e < 4; ++e)
        out[e] = valueAt (access, followerIndex (lfo, kind, e));
}

// Mirrors takeOscillator field for field, so a snapshot pasted into another LFO lands on the
// matching indices of that LFO.
void writeOscillator (const LfoSnapshot& from, LfoIndex lfo, int r, LfoParameterAccess& access)
{
    const auto at = oscillatorIndices (lfo, r);
    if (r != 0) // an LFO's own Intensity is its depth on the target and stays its own
        access.writeValue (at.intensity, from.intensity);
    access.writeStep (at.speedType, from.speedTypeStep);
    access.writeStep (at.loopLength, from.loopLengthStep);
    access.writeValue (at.speed, from.speed);
    for (int p = 0; p < kPointsPerWave; ++p)
    {
        access.writeStep (wavePointIndex (at.wave, p, 0), from.pointX[p]);
        access.writeValue (wavePointIndex (at.wave, p, 1), from.pointY[p]);
        access.writeStep (wavePointIndex (at.wave, p, 2), from.pointType[p]);
    }
}

// lfo must stay below 32 for the shift to be defined. Every caller here passes an index checked by
// isValidLfo, a loop counter below kNumLfos, or a bit found in a mask limited by kAllLfosMask.
uint32_t bitOf (LfoIndex lfo) noexcept
{
    return 1u << lfo;
}

} // namespace

// Marks the clipboard valid so a later paste writes it. Index 1 is stored with the Intensity
// followers and index 2 with the Speed followers.
void copyLfoToClipboard (const LfoParameterAccess& access, LfoIndex source, LfoClipboard& clipboard)
{
    jassert (isValidLfo (source));
    clipboard.valid = true;
    clipboard.source = source;
    takeOscillator (access, source, 0, clipboard.lfo);
    takeOscillator (access, source, 1, clipboard.onIntensity.lfo);
    takeFollower (access, source, SubModulationKind::Intensity, clipboard.onIntensity.envelope);
    takeOscillator (access, source, 2, clipboard.onSpeed.lfo);
    takeFollower (access, source, SubModulationKind::Speed, clipboard.onSpeed.envelope);
}

// A clipboard never filled leaves the target untouched. Sub-LFO intensities and all eight follower
// values are written, but the LFO's own Intensity is not.
void pasteClipboardToLfo (const LfoClipboard& clipboard, LfoIndex target, LfoParameterAccess& access)
{
    jassert (isValidLfo (target));
    if (!clipboard.valid)
        return;
    writeOscillator (clipboard.lfo, target, 0, access);
    writeOscillator (clipboard.onIntensity.lfo, target, 1, access);
    writeOscillator (clipboard.onSpeed.lfo, target, 2, access);
    for (int e = 0; e < 4; ++e)
        access.writeValue (followerIndex (target, SubModulationKind::Intensity, e),
                           clipboard.onIntensity.envelope[e]);
    for (int e = 0; e < 4; ++e)
        access.writeValue (followerIndex (target, SubModulationKind::Speed, e),
                           clipboard.onSpeed.envelope[e]);
}

// Reads the source and writes the target through the same access with no snapshot in between.
// Every oscillator's Intensity is left as it is on the target.
void copyLinkedLfoSettings (LfoParameterAccess& access, LfoIndex source, LfoIndex target)
{
    jassert (isValidLfo (source) && isValidLfo (target));
    for (int r = 0; r < kWavesPerLfo; ++r)
    {
        const auto from = oscillatorIndices (source, r);
        const auto to = oscillatorIndices (target, r);
        access.writeStep (to.speedType, stepAt (access, from.speedType));
        access.writeStep (to.loopLength, stepAt (access, from.loopLength));
        access.writeValue (to.speed, valueAt (access, from.speed));
        for (int p = 0; p < kPointsPerWave; ++p)
        {
            access.writeStep (wavePointIndex (to.wave, p, 0),
                              stepAt (access, wavePointIndex (from.wave, p, 0)));
            access.writeValue (wavePointIndex (to.wave, p, 1),
                               valueAt (access, wavePointIndex (from.wave, p, 1)));
            access.writeStep (wavePointIndex (to.wave, p, 2),
                              stepAt (access, wavePointIndex (from.wave, p, 2)));
        }
    }
    for (auto kind : {SubModulationKind::Intensity, SubModulationKind::Speed})
        for (int e = 0; e < 4; ++e)
            access.writeValue (followerIndex (target, kind, e),
                               valueAt (access, followerIndex (source, kind, e)));
}

// ---- link masks ------------------------------------------------------------------------------

uint32_t LfoLinkMasks::mask (LfoIndex lfo) const noexcept
{
    // An invalid index reads as no links.
    return isValidLfo (lfo) ? masks[lfo].load (std::memory_order_relaxed) : 0u;
}

// Both bits are set and then closed. Say 5 and 7 are linked and link (2, 5) runs: afterwards 2, 5
// and 7 each name the other two.
LfoOperationResult LfoLinkMasks::link (LfoIndex lfo, LfoIndex source) noexcept
{
    if (!isValidLfo (lfo) || !isValidLfo (source))
        return LfoOperationResult::OutOfRange;
    if (lfo == source)
        return LfoOperationResult::SameLfo;

    masks[source].fetch_or (bitOf (lfo), std::memory_order_relaxed);
    masks[lfo].fetch_or (bitOf (source), std::memory_order_relaxed);
    close();
    return LfoOperationResult::Done;
}

void LfoLinkMasks::close() noexcept
{
    // Every LFO's mask becomes its whole group: the LFOs a change of it reaches, so each mask
    // names every LFO it moves with (links are symmetric and transitive).
    uint32_t linked[kNumLfos];
    for (int u = 0; u < kNumLfos; ++u)
        linked[u] = masks[u].load (std::memory_order_relaxed) & kAllLfosMask;
    // One side of a link is enough: the other side follows.
    for (int u = 0; u < kNumLfos; ++u)
        for (int v = 0; v < kNumLfos; ++v)
            if ((linked[u] & bitOf (v)) != 0)
                linked[v] |= bitOf (u);

    // Expands from u: pending holds reached LFOs not yet expanded, and countr_zero takes the
    // lowest of them. The loop ends once no new bit appears, which takes at most kNumLfos passes.
    // The LFO's own bit is left out of its mask.
    uint32_t closed[kNumLfos];
    for (int u = 0; u < kNumLfos; ++u)
    {
        uint32_t reached = bitOf (u);
        uint32_t expanded = 0u;
        while (const uint32_t pending = reached & ~expanded)
        {
            const int i = std::countr_zero (pending);
            expanded |= bitOf (i);
            reached |= linked[i];
        }
        closed[u] = reached & ~bitOf (u);
    }
    for (int u = 0; u < kNumLfos; ++u)
        masks[u].store (closed[u], std::memory_order_relaxed);
}

// Unlinking leaves the rest of the group linked, since their masks already name each other. With
// 2, 5 and 7 grouped, unlinking 5 leaves 2 and 7 naming each other.
LfoOperationResult LfoLinkMasks::unlink (LfoIndex lfo) noexcept
{
    if (!isValidLfo (lfo))
        return LfoOperationResult::OutOfRange;
    for (auto& m : masks)
        m.fetch_and (~bitOf (lfo), std::memory_order_relaxed);
    masks[lfo].store (0u, std::memory_order_relaxed);
    return LfoOperationResult::Done;
}

void LfoLinkMasks::assign (const uint32_t (&words)[kNumLfos]) noexcept
{
    // Bits outside kAllLfosMask and each LFO's own bit are cleared first, so a stored self-link is
    // ignored.
    for (int u = 0; u < kNumLfos; ++u)
        masks[u].store (words[u] & kAllLfosMask & ~bitOf (u), std::memory_order_relaxed);
    // A program may hold masks that are not closed (one side of a link, half of a chain).
    close();
}

// Gives the masks as stored, already closed, in the form assign reads back.
void LfoLinkMasks::copyTo (uint32_t (&words)[kNumLfos]) const noexcept
{
    for (int u = 0; u < kNumLfos; ++u)
        words[u] = masks[u].load (std::memory_order_relaxed);
}

void LfoLinkMasks::clear() noexcept
{
    for (auto& m : masks)
        m.store (0u, std::memory_order_relaxed);
}

// Follows the masks outward from lfo rather than reading its mask alone, so masks that are not
// closed still give the whole group. The result leaves out lfo itself.
uint32_t LfoLinkMasks::connectedTo (LfoIndex lfo) const noexcept
{
    if (!isValidLfo (lfo))
        return 0u;

    // Each mask is read at most once, so a mask changing meanwhile cannot keep this going.
    uint32_t reached = bitOf (lfo);
    uint32_t expanded = 0u;
    while (const uint32_t pending = reached & ~expanded)
    {
        const int i = std::countr_zero (pending);
        expanded |= bitOf (i);
        reached |= masks[i].load (std::memory_order_relaxed) & kAllLfosMask;
    }
    return reached & ~bitOf (lfo);
}

} // namespace tw
