#pragma once

#include "core/state/ProgramState.h"
#include "dsp/Filter.h"
#include "dsp/SallenKeyFilter.h"
#include "dsp/ToneTarnwhistler.h"
#include "dsp/WaveOscillator.h"
#include "nodes/ParameterLayout.h"
#include "tools/factory/content/DrawnWave.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string_view>

namespace tw::factory
{

// The vocabulary the factory presets are written in. A recipe starts from "Init" (both filters
// off, every slot neutral, every wave empty) and sets the product's own parameters by name, the
// way a sound designer turns the editor's knobs:
//
//   Recipe r;
//   r.filter (1).type (FilterType::SallenKey12Lp).cutoffHz (900.0).resonance (0.6);
//   r.slot (Target::Filter1Cutoff).lfo (0).wave (DrawnWave::sine()).rate (beatSynced ("1/4")).depth (0.3);
//
// Values are the normalised parameter values the editor's knobs show, except where a method says
// otherwise; stepped parameters are set by their step and stored by the product's quantisation
// rule. Every write is checked against the parameter layout (range, steps, reserved places).

// The ten modulation targets, in slot order: the editor's panels of the slots.
using Target = ModulationGroup::ModulationGroup;

// A loop length named by the editor's text for it ("1/16", "1/4d (3/8)", "1 Bar (4/4)"), or by
// that text's part before " (" ("1/4d", "1 Bar", "2 Bars"). An unknown text does not compile.
struct LoopLength
{
    consteval LoopLength (const char* text) : step (findStep (text)) {}

    int step;

private:
    static consteval bool matches (std::string_view given, std::string_view menuText)
    {
        if (given == menuText)
            return true;
        const auto bracket = menuText.find (" (");
        return bracket != std::string_view::npos && given == menuText.substr (0, bracket);
    }

    static consteval int findStep (const char* text)
    {
        for (int s = 0; s < kNumLoopLengths; ++s)
            if (matches (text, kLoopLengthTexts[s]))
                return s;
        throw "unknown loop length";
    }
};

// How an LFO runs: its Speed Type with the Loop Length or Speed that type reads.
struct Rate
{
    LfoSpeedType type;
    int loopLengthStep = -1; // -1: left as it is
    double hertz = 0.0;      // 0: Speed left as it is
};

// Locked to the host's position: one cycle per loop length.
Rate beatSynced (LoopLength length);
// At a rate in hertz, its phase locked to the host's time.
Rate hertzSynced (double hertz);
// Free-running, restarted at phase 0 by each MIDI note.
Rate beatRetrig (LoopLength length);
Rate hertzRetrig (double hertz);
// Runs at the frequency of the last MIDI note, restarted by each note.
Rate pitchToRate();
// One pass through the wave per MIDI note, then holding the wave's end level.
Rate beatOneShot (LoopLength length);
Rate hertzOneShot (double hertz);

// The Speed value that runs an oscillator at a rate in hertz (0.02 .. 5242.88 Hz).
float speedForHertz (double hertz);
// The Cutoff value of a frequency in hertz (50 .. about 18100 Hz).
float cutoffForHertz (double hertz);

class Recipe;

// An envelope follower of the input: the slot's own, or one of a sub-modulation.
class FollowerRecipe
{
public:
    FollowerRecipe (Recipe& owner, ParameterIndex base, bool bipolar)
        : recipe (&owner), first (base), bipolarAmount (bipolar)
    {
    }

    // The follower's amount. Slot followers and those on an LFO's speed are bipolar, -1..1 as
    // the editor shows it (+0.5 is "+50 %"); a follower on an LFO's intensity is 0..1 and pulls
    // the LFO's intensity down to the input level.
    FollowerRecipe depth (float amount) const;
    // The editor's Attack, Hold and Decay knobs, 0..1. A sub-modulation's follower takes its
    // window from Decay and its fall from Hold; the slot's follower the other way round.
    FollowerRecipe attack (float value) const;
    FollowerRecipe hold (float value) const;
    FollowerRecipe decay (float value) const;

private:
    Recipe* recipe;
    ParameterIndex first;
    bool bipolarAmount;
};

// One oscillator: an LFO of a slot, or the sub-LFO of one of its sub-modulations.
class OscillatorRecipe
{
public:
    OscillatorRecipe (Recipe& owner, ParameterIndex settings, WaveIndex wave, bool bipolar)
        : recipe (&owner), first (settings), waveIndex (wave), bipolarAmount (bipolar)
    {
    }

    OscillatorRecipe wave (const DrawnWave& shape) const;
    OscillatorRecipe rate (const Rate& how) const;
    // An LFO's depth on its target and a speed sub-LFO's amount are bipolar, -1..1 as the editor
    // shows them; an intensity sub-LFO's amount is 0..1 (the LFO's intensity times 1 + amount x
    // sub-LFO).
    OscillatorRecipe depth (float amount) const;

private:
    Recipe* recipe;
    ParameterIndex first;
    WaveIndex waveIndex;
    bool bipolarAmount;
};

// The sub-LFO and follower that modulate one setting of an LFO.
class SubModulationRecipe
{
public:
    SubModulationRecipe (Recipe& owner, int slot, int lfo, SubModulationKind kind)
        : recipe (&owner), slotNumber (slot), lfoNumber (lfo), modulated (kind)
    {
    }

    OscillatorRecipe lfo() const;
    FollowerRecipe follower() const;

private:
    Recipe* recipe;
    int slotNumber, lfoNumber;
    SubModulationKind modulated;
};

// One of a slot's two LFOs.
class LfoRecipe
{
public:
    LfoRecipe (Recipe& owner, int slot, int lfo) : recipe (&owner), slotNumber (slot), lfoNumber (lfo) {}

    LfoRecipe wave (const DrawnWave& shape) const;
    LfoRecipe rate (const Rate& how) const;
    // The LFO's Intensity, -1..1 as the editor shows it. On a volume target the depth is relative
    // to the volume's value.
    LfoRecipe depth (float amount) const;

    // The sub-modulation on the LFO's Intensity and the one on its Speed. Speed modulation acts
    // only in the "Hertz (Retrig.)", "Pitch -> Rate" and "Hertz (1-Shot)" rates.
    SubModulationRecipe onIntensity() const
    {
        return {*recipe, slotNumber, lfoNumber, SubModulationKind::Intensity};
    }
    SubModulationRecipe onSpeed() const { return {*recipe, slotNumber, lfoNumber, SubModulationKind::Speed}; }

private:
    OscillatorRecipe oscillator() const;

    Recipe* recipe;
    int slotNumber, lfoNumber;
};

class SlotRecipe
{
public:
    SlotRecipe (Recipe& owner, int slot) : recipe (&owner), slotNumber (slot) {}

    // LFO 1 is lfo (0), LFO 2 lfo (1).
    LfoRecipe lfo (int number) const;
    FollowerRecipe follower() const;

private:
    Recipe* recipe;
    int slotNumber;
};

class FilterRecipe
{
public:
    FilterRecipe (Recipe& owner, int number)
        : recipe (&owner), prefix ("Filter " + juce::String (number) + " ")
    {
    }

    FilterRecipe type (FilterType filterType) const;
    FilterRecipe cutoff (float value) const;
    FilterRecipe cutoffHz (double hertz) const;
    FilterRecipe resonance (float value) const;
    // 0.5 is no drive; the Sallen-Key types only.
    FilterRecipe drive (float value) const;
    // The Soft resonance distortion's amount; the Sallen-Key types only.
    FilterRecipe resDist (float value) const;
    FilterRecipe clipping (ResonanceDistortionMode mode) const;
    // Pan and volume act in parallel routing only. Volume 0.25 is half gain, 0.5 unity.
    FilterRecipe pan (float value) const;
    FilterRecipe volume (float value) const;

private:
    FilterRecipe set (const char* name, float value) const;

    Recipe* recipe;
    juce::String prefix;
};

class Recipe
{
public:
    // "Init".
    Recipe();
    ~Recipe();
    Recipe (const Recipe&) = delete;
    Recipe& operator= (const Recipe&) = delete;

    // Filter 1 or 2.
    FilterRecipe filter (int number);
    Recipe& routing (FilterRouting how);
    // Master pan (0.5 centre), master volume (0.5 unity) and the dry/wet mix (1 all wet).
    Recipe& masterPan (float value);
    Recipe& masterVolume (float value);
    Recipe& mix (float value);

    // The modulation slot of a target. The first slot a recipe modulates is the panel the editor
    // shows when the preset is loaded.
    SlotRecipe slot (Target target);

    // The preset file's bytes: a version-1 program with its name field empty.
    juce::MemoryBlock presetBytes() const;
    const ProgramState& getProgram() const noexcept { return *program; }

    // Writes by parameter name or index, checked against the layout.
    void setValue (const juce::String& parameterName, float value);
    void setValue (ParameterIndex index, float value);
    void setStep (const juce::String& parameterName, int step);
    void setStep (ParameterIndex index, int step);
    void setWave (WaveIndex wave, const DrawnWave& shape);

private:
    std::unique_ptr<ProgramState> program;
    bool panelChosen = false;
};

} // namespace tw::factory
