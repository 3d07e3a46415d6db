// The rendered output of a set of programs, hashed: "Init", "Panning Sweeper", the heaviest
// program of the benchmarks and one program per filter type whose cutoff is moved by LFOs and the
// follower, with LFOs that MIDI notes restart, one-shots, pitch-following and speed modulation.
// Each is played at two sample rates and two host block sizes, from a state whose waves are all
// drawn before the first block, with notes at fixed samples.
//
// The hashes are REGRESSION GUARDS: they were recorded from the engine as it was before its speed
// work and must never change. A different hash means some output sample changed by at least one
// bit. They pin nothing about whether the sound is right; the DSP tests do that.

#include "ProcessorFixture.h"

#include "core/state/BuiltInPrograms.h"
#include "dsp/Filter.h"
#include "dsp/ToneTarnwhistler.h"
#include "dsp/VectorWidth.h"
#include "dsp/WaveOscillator.h"
#include "support/BenchPrograms.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace tw::test
{
namespace
{

using namespace ParameterIndices;

// ---- programs ---------------------------------------------------------------------------------

constexpr int kPanOffset = 12;
constexpr int kVolumeOffset = 13;
constexpr int kDriveOffset = 3;
constexpr int kResonanceDistortionOffset = 4;
constexpr int kClippingOffset = 7;

float stepValue (int step, int numSteps)
{
    return valueOfStep (step, numSteps);
}

void setLfo (ProgramState& program, int slot, int lfo, float intensity, LfoSpeedType type, int loopLengthStep,
             float speed)
{
    auto& v = program.values;
    v[lfoSettingIndex (slot, lfo, LfoSetting::Intensity)] = intensity;
    v[lfoSettingIndex (slot, lfo, LfoSetting::SpeedType)] = stepValue ((int)type, kNumLfoSpeedTypes);
    v[lfoSettingIndex (slot, lfo, LfoSetting::LoopLength)] = stepValue (loopLengthStep, kNumLoopLengths);
    v[lfoSettingIndex (slot, lfo, LfoSetting::Speed)] = speed;
    for (int r = 0; r < kWavesPerLfo; ++r)
        bench::drawFullWave (program, waveIndexOf (lfoIndexOf (slot, lfo), r));
}

void setSlotFollower (ProgramState& program, int slot, float intensity, float attack, float hold, float decay)
{
    auto& v = program.values;
    const int base = followerBaseIndex (slot);
    v[base + (int)FollowerSetting::Intensity] = intensity;
    v[base + (int)FollowerSetting::Attack] = attack;
    v[base + (int)FollowerSetting::Hold] = hold;
    v[base + (int)FollowerSetting::Decay] = decay;
}

void setSubModulation (ProgramState& program, int slot, int lfo, SubModulationKind kind, float lfoIntensity,
                       LfoSpeedType type, float speed, float followerIntensity)
{
    auto& v = program.values;
    const int base = subModulationBaseIndex (slot, lfo, kind);
    v[base + (int)LfoSetting::Intensity] = lfoIntensity;
    v[base + (int)LfoSetting::SpeedType] = stepValue ((int)type, kNumLfoSpeedTypes);
    v[base + (int)LfoSetting::Speed] = speed;
    v[base + kSubModulationFollowerOffset + (int)FollowerSetting::Intensity] = followerIntensity;
}

// Filter 1 of the given type with its cutoff swept by two LFOs (one restarted by notes, one
// speed-modulated by a sub-LFO and the speed follower) and the slot follower; its resonance moved
// by a pitch-following LFO; in every other type filter 2 in parallel with a one-shot on its pan
// and volume, and a one-shot on the master volume.
juce::MemoryBlock filterTypeState (FilterType type)
{
    auto state = std::make_unique<PluginState>();
    readPluginState (kInitPluginState.data(), kInitPluginState.size(), *state);
    auto& program = state->program;
    auto& v = program.values;
    const int t = (int)type;
    const bool parallel = t % 2 == 0;

    v[filter1Type] = stepValue (t, kNumFilterTypes);
    v[filter1Type + 1] = 0.45f;                                             // cutoff
    v[filter1Type + 2] = t >= (int)FilterType::SallenKey12Lp ? 0.7f : 0.6f; // resonance
    v[filter1Type + kDriveOffset] = 0.35f + 0.02f * (float)t;
    v[filter1Type + kResonanceDistortionOffset] = 0.3f;
    v[filter1Type + kClippingOffset] = stepValue (t % 3 == 0 ? 1 : 0, 2);
    v[filterRouting] = stepValue (parallel ? 1 : 0, 2);
    if (parallel)
    {
        v[filter2Type] = stepValue ((int)FilterType::Clean6Lp, kNumFilterTypes);
        v[filter2Type + 1] = 0.7f;
        v[filter2Type + kVolumeOffset] = 0.3f;
    }
    v[mix] = 0.85f;

    // Slot 0: filter 1's cutoff.
    setLfo (program, 0, 0, 0.8f, LfoSpeedType::HertzRetrig, 10, 0.35f);
    setLfo (program, 0, 1, 0.35f, LfoSpeedType::BeatRetrig, 8, 0.5f);
    setSlotFollower (program, 0, 0.75f, 0.3f, 0.2f, 0.4f);
    setSubModulation (program, 0, 0, SubModulationKind::Speed, 0.7f, LfoSpeedType::HertzSynced, 0.3f, 0.65f);
    setSubModulation (program, 0, 0, SubModulationKind::Intensity, 0.5f, LfoSpeedType::BeatSynced, 0.5f,
                      0.4f);

    // Slot 1: filter 1's resonance, following the note's pitch, slowly.
    setLfo (program, 1, 0, 0.56f, LfoSpeedType::PitchToRate, 10, 0.5f);

    // Slots 2 and 3: filter 1's pan and volume; slots 6 and 7 filter 2's; slot 9 the master volume.
    setLfo (program, 2, 0, 0.9f, LfoSpeedType::HertzOneShot, 10, 0.45f);
    setLfo (program, 3, 0, 0.7f, LfoSpeedType::BeatSynced, 12, 0.5f);
    setLfo (program, 6, 1, 0.2f, LfoSpeedType::HertzSynced, 10, 0.4f);
    setLfo (program, 7, 0, 0.65f, LfoSpeedType::HertzRetrig, 10, 0.3f);
    setLfo (program, 9, 0, 0.7f, LfoSpeedType::BeatOneShot, 9, 0.5f);
    setSlotFollower (program, 9, 0.35f, 0.2f, 0.3f, 0.6f);

    program.setName (juce::String ("Type ") + juce::String (t));
    juce::MemoryBlock out;
    writePluginState (*state, out);
    return out;
}

// Two filters that nothing modulates, each pair of types side by side: the coefficients of a
// still cutoff and resonance, the Soft boost above resonance 0.96 and Hard self-oscillation.
juce::MemoryBlock steadyState (FilterType first, FilterType second, int clipping1, int clipping2,
                               float resonance1, float resonance2)
{
    auto state = std::make_unique<PluginState>();
    readPluginState (kInitPluginState.data(), kInitPluginState.size(), *state);
    auto& v = state->program.values;
    const FilterType types[2] = {first, second};
    const int clippings[2] = {clipping1, clipping2};
    const float resonances[2] = {resonance1, resonance2};
    for (int f = 0; f < 2; ++f)
    {
        const int base = filter1Type + filterStride * f;
        v[base] = stepValue ((int)types[f], kNumFilterTypes);
        v[base + 1] = 0.38f + 0.2f * (float)f;
        v[base + 2] = resonances[f];
        v[base + kDriveOffset] = 0.2f + 0.25f * (float)f;
        v[base + kResonanceDistortionOffset] = 0.1f;
        v[base + kClippingOffset] = stepValue (clippings[f], 2);
    }
    v[filterRouting] = stepValue (1, 2);
    state->program.setName ("Steady");
    juce::MemoryBlock out;
    writePluginState (*state, out);
    return out;
}

struct GoldenProgram
{
    const char* name;
    std::function<juce::MemoryBlock()> state;
};

std::vector<GoldenProgram> goldenPrograms()
{
    std::vector<GoldenProgram> programs{
        {"Init", &bench::initState},
        {"PanningSweeper", &bench::startState},
        {"WorstCase", &bench::worstCaseState},
        {"SteadySallenKey", []
         { return steadyState (FilterType::SallenKey24Lp, FilterType::SallenKey12Bp, 0, 1, 0.98f, 0.9f); }},
        {"SteadyClean",
         [] { return steadyState (FilterType::Clean24Bp, FilterType::Clean12Notch, 0, 0, 0.8f, 0.95f); }},
    };
    for (int t = (int)FilterType::Clean6Lp; t < kNumFilterTypes; ++t)
    {
        static const char* const names[kNumFilterTypes] = {
            "Off",           "Clean6Lp",      "Clean6Hp",      "Clean12Lp",        "Clean12Hp",
            "Clean12Bp",     "Clean12Peak",   "Clean12Notch",  "Clean24Lp",        "Clean24Hp",
            "Clean24Bp",     "SallenKey12Lp", "SallenKey12Hp", "SallenKey12Bp",    "SallenKey12Notch",
            "SallenKey24Lp", "SallenKey24Hp", "SallenKey24Bp", "SallenKey24Notch",
        };
        programs.push_back ({names[t], [t] { return filterTypeState ((FilterType)t); }});
    }
    return programs;
}

// ---- playing ----------------------------------------------------------------------------------

// A small generator of its own, so the input does not depend on a library's distributions.
struct NoiseSource
{
    uint32_t s = 0x9e3779b9u;
    float next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return (float)(s >> 8) / 16777216.0f - 0.5f;
    }
};

// Two tones and noise, different on each side, with a gap of silence and a louder burst so that
// the followers rise and fall.
juce::AudioBuffer<float> goldenInput (double sampleRate, int numSamples)
{
    juce::AudioBuffer<float> input (2, numSamples);
    NoiseSource noise;
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = (double)i / sampleRate;
        const double level = t > 0.45 && t < 0.55 ? 0.0 : (t > 0.9 && t < 1.0 ? 1.6 : 0.6);
        input.setSample (0, i, (float)(level * (0.6 * std::sin (twoPi * 110.0 * t) + 0.2 * noise.next())));
        input.setSample (1, i, (float)(level * (0.5 * std::sin (twoPi * 165.0 * t) + 0.2 * noise.next())));
    }
    return input;
}

// Notes at fixed times: on at 0.2 s (C4), off at 0.4 s, on at 0.7 s (A4), on at 1.05 s (E2).
juce::MidiBuffer notesFor (double sampleRate, int first, int length)
{
    struct Note
    {
        double seconds;
        bool on;
        int number;
    };
    static constexpr Note notes[] = {{0.2, true, 60}, {0.4, false, 60}, {0.7, true, 69}, {1.05, true, 40}};
    juce::MidiBuffer midi;
    for (const auto& note : notes)
    {
        const int at = (int)(note.seconds * sampleRate);
        if (at >= first && at < first + length)
            midi.addEvent (note.on ? juce::MidiMessage::noteOn (1, note.number, (juce::uint8)100)
                                   : juce::MidiMessage::noteOff (1, note.number),
                           at - first);
    }
    return midi;
}

// FNV-1a over the bits of every output sample, left and right interleaved.
uint64_t hashOf (const juce::AudioBuffer<float>& audio)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            uint32_t bits;
            const float v = audio.getSample (ch, i);
            std::memcpy (&bits, &v, sizeof (bits));
            for (int b = 0; b < 4; ++b)
            {
                h ^= (bits >> (8 * b)) & 0xffu;
                h *= 0x100000001b3ull;
            }
        }
    return h;
}

struct PlayResult
{
    uint64_t hash = 0;
    float peak = 0.0f;
    bool finite = true;
};

// A fresh processor restores the program, applies it and draws every wave before the first block
// (the idle timer's work while no block has been seen), then plays 1.2 s in host blocks of
// blockSize.
PlayResult play (const juce::MemoryBlock& state, double sampleRate, int blockSize, bool editorAttached)
{
    auto processor = std::make_unique<AudioProcessor>();
    processor->stopTimer();
    processor->prepareToPlay (sampleRate, blockSize);
    processor->setStateInformation (state.getData(), (int)state.getSize());
    for (int i = 0; i < 2 * kNumWaves; ++i)
        processor->timerCallback();
    if (editorAttached)
        processor->attachEditor();

    const int total = (int)(1.2 * sampleRate);
    auto audio = goldenInput (sampleRate, total);
    for (int first = 0; first < total; first += blockSize)
    {
        const int n = std::min (blockSize, total - first);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, first, n);
        auto midi = notesFor (sampleRate, first, n);
        processor->processBlock (block, midi);
    }
    if (editorAttached)
        processor->detachEditor();

    PlayResult result;
    result.hash = hashOf (audio);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < total; ++i)
        {
            const float y = audio.getSample (ch, i);
            result.finite = result.finite && std::isfinite (y);
            result.peak = std::max (result.peak, std::fabs (y));
        }
    return result;
}

// ---- the guards -------------------------------------------------------------------------------

// Regression guards, recorded before the speed work; see the file's head. The output does not
// depend on how the host cuts it into blocks: each hash holds for blocks of 512 and of 997 samples.
struct GoldenRow
{
    const char* program;
    uint64_t at44100;
    uint64_t at96000;
};

constexpr GoldenRow kGoldenRows[] = {
    {"Init", 0xe3005e4faf554a4eull, 0xae87b98b4cadbfdfull},
    {"PanningSweeper", 0x278d7ed6821cb045ull, 0xf311f97ee03b2d89ull},
    {"WorstCase", 0x61d181700e1db530ull, 0xc7dbb7be1903e5a2ull},
    {"SteadySallenKey", 0xa405d990fc53797full, 0xfc545e8ab7a8fa97ull},
    {"SteadyClean", 0x59e7e8b6060289c0ull, 0xaf7084fbf35990a6ull},
    {"Clean6Lp", 0x0b7b1dd553fb3612ull, 0x68403a34a7d8cf4full},
    {"Clean6Hp", 0xa55f6715d8993b3dull, 0x28f4ee1a6ba21adaull},
    {"Clean12Lp", 0xcc92c48d3627355dull, 0xe83e3ea3f6f74888ull},
    {"Clean12Hp", 0x3e72b1ad6c1745d5ull, 0xdd1e42840d8b3a49ull},
    {"Clean12Bp", 0x859ef165d9d4b355ull, 0x6857dadf0c568ce0ull},
    {"Clean12Peak", 0x68103b5e2600f2f1ull, 0xb0ad43dc23e30572ull},
    {"Clean12Notch", 0xeab603afd364c540ull, 0xeb4e39a1a0ee2db4ull},
    {"Clean24Lp", 0xaaee85db7c99eb4dull, 0x8d714824e77b906cull},
    {"Clean24Hp", 0x7d42be66b46dbd60ull, 0xebafc8ef566f7191ull},
    {"Clean24Bp", 0xfb5013ae03b00d21ull, 0xe6d25f2469b22690ull},
    {"SallenKey12Lp", 0x7d25b20783cda494ull, 0x4be2aecd155f5561ull},
    {"SallenKey12Hp", 0x0efae764545b560bull, 0x8bd13268f24eead8ull},
    {"SallenKey12Bp", 0xbe36d136e08c56e6ull, 0x27771503fbf412ceull},
    {"SallenKey12Notch", 0x17b1d448674a3642ull, 0xb810daed93ca671dull},
    {"SallenKey24Lp", 0x9dc03488f0b7ddadull, 0x07cc9055f256299cull},
    {"SallenKey24Hp", 0xf9e3082ab11a5580ull, 0x572bd31313fe1febull},
    {"SallenKey24Bp", 0x5c3ba8d11e80f804ull, 0xf24739d57fed75a1ull},
    {"SallenKey24Notch", 0xc46eb81f3731a2e4ull, 0xfddf540e6b1fd22cull},
};

constexpr int kBlockSizes[] = {512, 997};

struct GoldenCase
{
    const char* program;
    double sampleRate;
    uint64_t hash;
};

std::vector<GoldenCase> goldenCases()
{
    std::vector<GoldenCase> cases;
    for (const auto& row : kGoldenRows)
    {
        cases.push_back ({row.program, 44100.0, row.at44100});
        cases.push_back ({row.program, 96000.0, row.at96000});
    }
    return cases;
}

class GoldenOutput : public ::testing::TestWithParam<GoldenCase>
{
};

const GoldenProgram& programNamed (const char* name)
{
    static const auto programs = goldenPrograms();
    for (const auto& p : programs)
        if (std::strcmp (p.name, name) == 0)
            return p;
    ADD_FAILURE() << "no program " << name;
    return programs.front();
}

TEST_P (GoldenOutput, HashOfTheOutputIsUnchangedAtEveryBlockSize)
{
    const auto& c = GetParam();
    for (const int blockSize : kBlockSizes)
    {
        const auto result = play (programNamed (c.program).state(), c.sampleRate, blockSize, false);
        EXPECT_TRUE (result.finite) << blockSize;
        EXPECT_LT (result.peak, 32.0f) << blockSize; // no section diverged
        EXPECT_EQ (result.hash, c.hash)
            << "blocks of " << blockSize << std::hex << ": 0x" << result.hash << "ull";
    }
}

INSTANTIATE_TEST_SUITE_P (Programs, GoldenOutput, ::testing::ValuesIn (goldenCases()),
                          [] (const auto& info) {
                              return std::string (info.param.program) + "_" +
                                     std::to_string ((int)info.param.sampleRate) + "Hz";
                          });

// The kernels every x86-64 processor can run (SSE2 only, the cutoff's exponential from the C
// library in a pass of its own) give the same hashes as the wide ones the machine may pick.
std::vector<GoldenCase> narrowCases()
{
    std::vector<GoldenCase> cases;
    for (const auto& row : kGoldenRows)
        cases.push_back ({row.program, 44100.0, row.at44100});
    return cases;
}

class GoldenOutputSse2 : public ::testing::TestWithParam<GoldenCase>
{
protected:
    void SetUp() override { VectorWidth::allowWide (false); }
    void TearDown() override { VectorWidth::allowWide (true); }
};

TEST_P (GoldenOutputSse2, HashOfTheOutputIsUnchanged)
{
    const auto& c = GetParam();
    const auto result = play (programNamed (c.program).state(), c.sampleRate, 512, false);
    EXPECT_EQ (result.hash, c.hash) << std::hex << "0x" << result.hash << "ull";
}

INSTANTIATE_TEST_SUITE_P (Programs, GoldenOutputSse2, ::testing::ValuesIn (narrowCases()),
                          [] (const auto& info) { return std::string (info.param.program); });

// What an open editor is shown is drawn from the same sound: with an editor attached every program
// gives the hash it gives without one.
TEST (GoldenOutputWithEditor, AnOpenEditorChangesNoSample)
{
    for (const char* name : {"PanningSweeper", "WorstCase", "SallenKey24Notch", "Clean12Peak"})
    {
        const auto state = programNamed (name).state();
        const auto closed = play (state, 44100.0, 512, false);
        const auto open = play (state, 44100.0, 512, true);
        EXPECT_EQ (open.hash, closed.hash) << name;
    }
}

} // namespace
} // namespace tw::test
