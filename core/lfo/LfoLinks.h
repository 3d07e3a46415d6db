#pragma once

#include "nodes/ParameterLayout.h"
#include "nodes/ParameterRecord.h"

#include <atomic>
#include <cstdint>

namespace tw
{

// The settings of one oscillator (an LFO or a sub-LFO) and the points of its wave.
struct LfoSnapshot
{
    float intensity = 0.0f;
    int speedTypeStep = 0;
    int loopLengthStep = 0;
    float speed = 0.0f;
    int pointX[kPointsPerWave]{};    // steps
    float pointY[kPointsPerWave]{};  // values
    int pointType[kPointsPerWave]{}; // steps (WavePointType)
};

// A sub-LFO and its envelope follower (Intensity, Attack, Hold, Decay).
struct SubModulationSnapshot
{
    LfoSnapshot lfo;
    float envelope[4]{};
};

// One copied LFO: its own settings and wave, and its two sub-modulations. The editor's LFO
// panels copy into it and paste or link from it, all on the message thread.
struct LfoClipboard
{
    bool valid = false; // false until the first copy, never cleared afterwards
    LfoIndex source = -1;
    LfoSnapshot lfo;
    SubModulationSnapshot onIntensity;
    SubModulationSnapshot onSpeed;
};

// What an LFO panel operation did. The panels only ever pass LFO 0 or 1 of the visible slot,
// so OutOfRange means a caller error; it is reported here rather than thrown, because the
// operations run inside button handlers that the host calls.
enum class LfoOperationResult
{
    Done,
    NoClipboard, // paste or link before anything was copied: nothing changed
    SameLfo,     // link of the copied LFO with itself: nothing changed
    OutOfRange   // an LFO index outside 0..kNumLfos - 1: nothing changed
};

constexpr bool isValidLfo (LfoIndex lfo) noexcept
{
    return lfo >= 0 && lfo < kNumLfos;
}

// The LFO that the panels' LFO number m (0 or 1) means while the editor shows the modulation
// panel `visibleGroup` (the step of "Visible Modulation"): LFO m of that panel's slot.
constexpr LfoIndex lfoOfVisiblePanel (int visibleGroup, int m) noexcept
{
    return m + 2 * slotOfModulationGroup (visibleGroup);
}

// The parameter of LFO `to` that corresponds to parameter `index` of LFO `from`.
constexpr ParameterIndex linkedParameterIndex (ParameterIndex index, bool isWavePoint, LfoIndex from,
                                               LfoIndex to) noexcept
{
    return index + (isWavePoint ? lfoWavePointDistance (from, to) : lfoParameterDistance (from, to));
}

// How the clipboard and link operations reach the parameters: they read the current records
// and write through the editor-side setters (which queue the values for the next drain).
class LfoParameterAccess
{
public:
    virtual ~LfoParameterAccess() = default;

    // The record of a registered parameter, or null.
    virtual const ParameterRecord* recordAt (ParameterIndex index) const = 0;
    virtual void writeStep (ParameterIndex index, int step) = 0;
    virtual void writeValue (ParameterIndex index, float value) = 0;
};

// Takes LFO `source` (its settings, its sub-modulations and its three waves) into the clipboard
// and marks it valid. source must be a valid LFO.
void copyLfoToClipboard (const LfoParameterAccess& access, LfoIndex source, LfoClipboard& clipboard);

// Writes the clipboard into LFO `target`: every setting except the LFO's own Intensity (each LFO
// keeps its depth on its target). Nothing when the clipboard is not valid. target must be valid.
void pasteClipboardToLfo (const LfoClipboard& clipboard, LfoIndex target, LfoParameterAccess& access);

// Copies the current settings of LFO `source` into LFO `target` as linking does: speed type,
// loop length, speed and waves of the LFO and of its two sub-LFOs, and both sub-modulations'
// followers; no intensity at all. Both must be valid LFOs.
void copyLinkedLfoSettings (LfoParameterAccess& access, LfoIndex source, LfoIndex target);

// The link masks of the 20 LFOs: bit i of mask u set means LFO u is linked with LFO i. A mask
// never holds its own bit. Written on the message thread (link, unlink) and by program loads,
// read on the audio thread while values propagate; each mask is one word written and read whole,
// so a reader sees it before or after a change.
class LfoLinkMasks
{
public:
    static constexpr uint32_t kAllLfosMask = (1u << kNumLfos) - 1u;

    LfoLinkMasks() noexcept { clear(); }
    LfoLinkMasks (const LfoLinkMasks&) = delete;
    LfoLinkMasks& operator= (const LfoLinkMasks&) = delete;

    // 0 for an index outside 0..kNumLfos - 1.
    uint32_t mask (LfoIndex lfo) const noexcept;

    // LFO `lfo` joins LFO `source`: the two groups become one, and every mask of the group names
    // all its other LFOs. Refuses (changing nothing) an index out of range and a link of an LFO
    // with itself.
    LfoOperationResult link (LfoIndex lfo, LfoIndex source) noexcept;

    // Removes LFO `lfo` from every link; the others stay linked with each other.
    LfoOperationResult unlink (LfoIndex lfo) noexcept;

    // Replaces all masks with the words of a program; bits of LFOs that do not exist and each
    // mask's own bit are dropped, and the links are closed (symmetric and transitive).
    void assign (const uint32_t (&words)[kNumLfos]) noexcept;
    void copyTo (uint32_t (&words)[kNumLfos]) const noexcept;
    void clear() noexcept;

    // Every LFO connected with `lfo` through any chain of links, without `lfo` itself: the LFOs
    // a change of `lfo` reaches, each once, even where the masks are not symmetric or closed.
    uint32_t connectedTo (LfoIndex lfo) const noexcept;

private:
    // Makes every mask the whole group of its LFO.
    void close() noexcept;

    std::atomic<uint32_t> masks[kNumLfos];
};

} // namespace tw
