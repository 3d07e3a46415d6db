/*
 * Builds one program state from code by writing parameters into a ProgramState that starts at
 * every parameter's init value. Recipe is the root, and the chained helpers it hands out refer
 * back to it: slots, LFOs, oscillators, followers, sub-modulations and filters. Each helper either
 * adds a setting enum to its block's first index or forms a host name from a prefix. Every write
 * goes through setValue or setStep, which reject reserved places, the wrong kind of parameter and
 * out-of-range input via checkRecipe/failRecipe. presetBytes serialises the result once the
 * builders have run.
 */
#include "tools/factory/content/Recipe.h"

#include "tools/factory/content/RecipeCheck.h"

#include <cmath>
#include <map>

namespace tw::factory
{

namespace
{
// The rate of Speed 0, as the oscillator computes it (the single-precision 0.02).
constexpr double kLowestHertz = 0.019999999552965164;
// Speed spans 18 octaves above it.
constexpr double kSpeedOctaves = 18.0;
// Cutoff spans 8.5 octaves above 50 Hz.
constexpr double kLowestCutoffHz = 50.0;
// 50 Hz × 2^8.5 ≈ 18102 Hz, the top cutoff named in cutoffForHertz's check.
constexpr double kCutoffOctaves = 8.5;

// Every parameter's index by its host name. "Midi In" is named whatever its step count.
const std::map<juce::String, ParameterIndex>& indicesByName()
{
    // Built once, on first use. Reserved places are left out, so looking one up by name fails. If
    // two entries share a name, emplace keeps the lower index.
    static const std::map<juce::String, ParameterIndex> table = []
    {
        std::map<juce::String, ParameterIndex> byName;
        for (ParameterIndex i = 0; i < kNumParameters; ++i)
        {
            const auto entry = parameterLayoutEntry (i, 1);
            if (entry.kind != ParameterKind::Reserved)
                byName.emplace (entry.name, i);
        }
        return byName;
    }();
    return table;
}

// Any misspelt host name in a recipe ends here in failRecipe rather than writing to a wrong place.
ParameterIndex indexOf (const juce::String& name)
{
    const auto& table = indicesByName();
    const auto found = table.find (name);
    if (found == table.end())
        failRecipe ("no parameter is named \"" + name + "\"");
    return found->second;
}

// Maps -1..1 onto the stored 0..1: -0.9 gives 0.05, 0 gives 0.5, 1 gives 1.
float bipolarValue (float amount)
{
    checkRecipe (amount >= -1.0f && amount <= 1.0f, "a bipolar amount lies within -1..1");
    return (amount + 1.0f) * 0.5f;
}

// Setting enums are offsets from a block's first parameter, e.g. base + Intensity.
template <typename Setting> ParameterIndex at (ParameterIndex base, Setting setting)
{
    return base + static_cast<int> (setting);
}
} // namespace

// ---- rates ----------------------------------------------------------------------------------------

Rate beatSynced (LoopLength length)
{
    // Beat rates carry only a loop-length step. rate() then leaves Speed at whatever it already
    // holds.
    return {LfoSpeedType::BeatSynced, length.step};
}

Rate hertzSynced (double hertz)
{
    // A loop-length step of -1 tells rate() to leave LoopLength untouched.
    return {LfoSpeedType::HertzSynced, -1, hertz};
}

Rate beatRetrig (LoopLength length)
{
    return {LfoSpeedType::BeatRetrig, length.step};
}

Rate hertzRetrig (double hertz)
{
    return {LfoSpeedType::HertzRetrig, -1, hertz};
}

Rate pitchToRate()
{
    return {LfoSpeedType::PitchToRate};
}

Rate beatOneShot (LoopLength length)
{
    return {LfoSpeedType::BeatOneShot, length.step};
}

Rate hertzOneShot (double hertz)
{
    return {LfoSpeedType::HertzOneShot, -1, hertz};
}

float speedForHertz (double hertz)
{
    // Speed is log2 of the ratio to the lowest rate over 18 octaves. 5 Hz gives log2(250)/18 ≈
    // 0.443, and 80 Hz gives log2(4000)/18 ≈ 0.665.
    const double speed = std::log2 (hertz / kLowestHertz) / kSpeedOctaves;
    checkRecipe (speed >= 0.0 && speed <= 1.0, "an LFO rate lies within 0.02 .. 5242.88 Hz");
    return (float)speed;
}

float cutoffForHertz (double hertz)
{
    // 950 Hz gives log2(19)/8.5 ≈ 0.500, so it sits near mid-range. A cutoff below 50 Hz gives a
    // negative log and fails the check.
    const double cutoff = std::log2 (hertz / kLowestCutoffHz) / kCutoffOctaves;
    checkRecipe (cutoff >= 0.0 && cutoff <= 1.0, "a cutoff lies within 50 .. 18100 Hz");
    return (float)cutoff;
}

// ---- followers and oscillators ----------------------------------------------------------------

FollowerRecipe FollowerRecipe::depth (float amount) const
{
    // Slot followers are created bipolar, so depth -0.9 stores 0.05. Sub-modulation followers are
    // bipolar only when they modulate speed.
    if (bipolarAmount)
        recipe->setValue (at (first, FollowerSetting::Intensity), bipolarValue (amount));
    else
        recipe->setValue (at (first, FollowerSetting::Intensity), amount);
    return *this;
}

FollowerRecipe FollowerRecipe::attack (float value) const
{
    recipe->setValue (at (first, FollowerSetting::Attack), value);
    return *this;
}

FollowerRecipe FollowerRecipe::hold (float value) const
{
    recipe->setValue (at (first, FollowerSetting::Hold), value);
    return *this;
}

FollowerRecipe FollowerRecipe::decay (float value) const
{
    recipe->setValue (at (first, FollowerSetting::Decay), value);
    return *this;
}

OscillatorRecipe OscillatorRecipe::wave (const DrawnWave& shape) const
{
    recipe->setWave (waveIndex, shape);
    return *this;
}

OscillatorRecipe OscillatorRecipe::rate (const Rate& how) const
{
    // The speed type is always written. Loop length and Speed are written only when the Rate
    // carries them, otherwise they keep their init or earlier values.
    recipe->setStep (at (first, LfoSetting::SpeedType), static_cast<int> (how.type));
    if (how.loopLengthStep >= 0)
        recipe->setStep (at (first, LfoSetting::LoopLength), how.loopLengthStep);
    if (how.hertz > 0.0)
        recipe->setValue (at (first, LfoSetting::Speed), speedForHertz (how.hertz));
    return *this;
}

OscillatorRecipe OscillatorRecipe::depth (float amount) const
{
    recipe->setValue (at (first, LfoSetting::Intensity), bipolarAmount ? bipolarValue (amount) : amount);
    return *this;
}

OscillatorRecipe SubModulationRecipe::lfo() const
{
    // Wave 0 of an LFO is its own shape. Each sub-modulation kind uses wave 1 + kind. Only a speed
    // sub-modulation takes a bipolar depth, while an intensity one stores its 0..1 depth as given.
    const WaveIndex wave = waveIndexOf (lfoIndexOf (slotNumber, lfoNumber), 1 + static_cast<int> (modulated));
    return {*recipe, subModulationBaseIndex (slotNumber, lfoNumber, modulated), wave,
            modulated == SubModulationKind::Speed};
}

FollowerRecipe SubModulationRecipe::follower() const
{
    // The follower's settings sit kSubModulationFollowerOffset places past the sub-modulation
    // block's first index.
    return {*recipe, subModulationBaseIndex (slotNumber, lfoNumber, modulated) + kSubModulationFollowerOffset,
            modulated == SubModulationKind::Speed};
}

OscillatorRecipe LfoRecipe::oscillator() const
{
    // A main LFO's depth is always bipolar, so a negative depth inverts its wave.
    return {*recipe, lfoBaseIndex (slotNumber, lfoNumber),
            waveIndexOf (lfoIndexOf (slotNumber, lfoNumber), 0), true};
}

LfoRecipe LfoRecipe::wave (const DrawnWave& shape) const
{
    // A fresh oscillator helper is built for each call. The LfoRecipe is returned so the chain can
    // continue with other LFO calls.
    oscillator().wave (shape);
    return *this;
}

LfoRecipe LfoRecipe::rate (const Rate& how) const
{
    oscillator().rate (how);
    return *this;
}

LfoRecipe LfoRecipe::depth (float amount) const
{
    oscillator().depth (amount);
    return *this;
}

LfoRecipe SlotRecipe::lfo (int number) const
{
    // A slot has exactly two LFO positions; any other number fails here.
    checkRecipe (number == 0 || number == 1, "a slot has LFO 0 and LFO 1");
    return {*recipe, slotNumber, number};
}

FollowerRecipe SlotRecipe::follower() const
{
    return {*recipe, followerBaseIndex (slotNumber), true};
}

// ---- filters --------------------------------------------------------------------------------------

FilterRecipe FilterRecipe::set (const char* name, float value) const
{
    // The host name is prefix plus setting name, resolved by indexOf, so a name missing from the
    // layout fails there.
    recipe->setValue (prefix + name, value);
    return *this;
}

FilterRecipe FilterRecipe::type (FilterType filterType) const
{
    // The enum's integer value is used as the step, so it must lie below the Type parameter's step
    // count or setStep fails.
    recipe->setStep (prefix + "Type", static_cast<int> (filterType));
    return *this;
}

FilterRecipe FilterRecipe::cutoff (float value) const
{
    return set ("Cutoff", value);
}

FilterRecipe FilterRecipe::cutoffHz (double hertz) const
{
    return set ("Cutoff", cutoffForHertz (hertz));
}

FilterRecipe FilterRecipe::resonance (float value) const
{
    return set ("Resonance", value);
}

FilterRecipe FilterRecipe::drive (float value) const
{
    return set ("Drive", value);
}

FilterRecipe FilterRecipe::resDist (float value) const
{
    return set ("Res. Dist.", value);
}

FilterRecipe FilterRecipe::clipping (ResonanceDistortionMode mode) const
{
    recipe->setStep (prefix + "Clipping", static_cast<int> (mode));
    return *this;
}

FilterRecipe FilterRecipe::pan (float value) const
{
    return set ("Pan", value);
}

FilterRecipe FilterRecipe::volume (float value) const
{
    return set ("Volume", value);
}

// ---- the recipe -----------------------------------------------------------------------------------

Recipe::Recipe() : program (std::make_unique<ProgramState>())
{
    // Every parameter starts at its init value, so a recipe only writes what differs from it.
    for (ParameterIndex i = 0; i < kNumParameters; ++i)
        program->setValueAt (i, initValue (i));
}

Recipe::~Recipe() = default;

FilterRecipe Recipe::filter (int number)
{
    checkRecipe (number == 1 || number == 2, "the filters are 1 and 2");
    return {*this, number};
}

Recipe& Recipe::routing (FilterRouting how)
{
    setStep ("Filter Routing", static_cast<int> (how));
    return *this;
}

Recipe& Recipe::masterPan (float value)
{
    setValue ("Master Pan", value);
    return *this;
}

Recipe& Recipe::masterVolume (float value)
{
    setValue ("Master Volume", value);
    return *this;
}

Recipe& Recipe::mix (float value)
{
    setValue ("Mix", value);
    return *this;
}

SlotRecipe Recipe::slot (Target target)
{
    const int slotNumber = static_cast<int> (target);
    // Only the first slot touched picks the visible modulation group. Slots touched later leave it
    // unchanged.
    checkRecipe (slotNumber >= 0 && slotNumber < kNumModulationSlots, "a target is one of the ten slots");
    if (!panelChosen)
    {
        setStep ("Visible Modulation", modulationGroupOfSlot (slotNumber));
        panelChosen = true;
    }
    return {*this, slotNumber};
}

juce::MemoryBlock Recipe::presetBytes() const
{
    ProgramState file;
    copyProgramState (*program, file);
    // The bytes are written from a copy that carries version 1 and an empty name.
    file.version = 1;
    file.setName ({});
    juce::MemoryBlock bytes;
    writeProgramState (file, bytes);
    return bytes;
}

void Recipe::setValue (const juce::String& parameterName, float value)
{
    setValue (indexOf (parameterName), value);
}

void Recipe::setStep (const juce::String& parameterName, int step)
{
    setStep (indexOf (parameterName), step);
}

void Recipe::setValue (ParameterIndex index, float value)
{
    checkRecipe (index >= 0 && index < kNumParameters, "a parameter index lies within the layout");
    const auto entry = parameterLayoutEntry (index, 1);
    checkRecipe (entry.kind != ParameterKind::Reserved, "a reserved place holds no setting");
    // Stepped parameters must go through setStep. The range test below is written so that a NaN
    // also fails, because every comparison with NaN is false.
    if (entry.numSteps != 0)
        failRecipe ("\"" + juce::String (entry.name) + "\" is stepped: set its step");
    if (!(value >= 0.0f && value <= 1.0f))
        failRecipe ("\"" + juce::String (entry.name) + "\" takes a value within 0..1, not " +
                    juce::String (value));
    program->setValueAt (index, value);
}

void Recipe::setStep (ParameterIndex index, int step)
{
    checkRecipe (index >= 0 && index < kNumParameters, "a parameter index lies within the layout");
    const auto entry = parameterLayoutEntry (index, 1);
    checkRecipe (entry.kind != ParameterKind::Reserved, "a reserved place holds no setting");
    if (entry.numSteps == 0)
        failRecipe ("\"" + juce::String (entry.name) + "\" is continuous: set its value");
    if (step < 0 || step >= entry.numSteps)
        failRecipe ("\"" + juce::String (entry.name) + "\" has no step " + juce::String (step));
    // The step becomes its normalised value. The round trip through stepOfValue confirms that the
    // stored value reads back as the same step.
    const float value = valueOfStep (step, entry.numSteps);
    checkRecipe (stepOfValue (value, entry.numSteps) == step, "a step survives the quantisation rule");
    program->setValueAt (index, value);
}

void Recipe::setWave (WaveIndex wave, const DrawnWave& shape)
{
    checkRecipe (wave >= 0 && wave < kNumWaves, "a wave index lies within the layout");
    const auto& points = shape.getPoints();
    // Each point has three fields: x step (0), y value (1) and point type (2). Points past
    // kPointsPerWave are not written.
    for (int p = 0; p < kPointsPerWave; ++p)
    {
        if (p < (int)points.size())
        {
            setStep (wavePointIndex (wave, p, 0), points[(size_t)p].xStep);
            setValue (wavePointIndex (wave, p, 1), points[(size_t)p].y);
            setStep (wavePointIndex (wave, p, 2), static_cast<int> (points[(size_t)p].type));
        }
        else
        {
            // An empty slot, as "Init" has it.
            for (int field = 0; field < 3; ++field)
                program->setValueAt (wavePointIndex (wave, p, field),
                                     initValue (wavePointIndex (wave, p, field)));
        }
    }
}

} // namespace tw::factory
