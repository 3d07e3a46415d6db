/*
 * Checks the factory preset library in three layers. The first layer covers the catalogue's names,
 * tags, authors, ratings and dates, and the raw program states: each must be version one, have an
 * empty name and no link masks, hold values the processor reads back unchanged, be distinct from
 * the others, be rebuilt identically, and include a start preset equal to the built-in default.
 * The second layer renders every tag's presets through the processor over a pulsing chord. Each
 * render must be finite, audible, bounded and different from the input, and MIDI presets must also
 * react to notes. The third layer measures a few named families against what they promise. All
 * tests share the one copy that library() builds.
 */
#include "FactoryRender.h"

#include "common/ProductConstants.h"
#include "common/TextAlphabets.h"
#include "core/state/BuiltInPrograms.h"
#include "nodes/ParameterLayout.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <set>

namespace tw::test
{
namespace
{

using factory::FactoryPreset;

// Built on first call and kept for the rest of the process, so ContentIsDeterministic can compare
// a fresh build against this cached one.
const std::vector<FactoryPreset>& library()
{
    static const auto presets = factory::makeFactoryPresets();
    return presets;
}

// Linear search by exact, case-sensitive name; callers assert on the nullptr returned when no
// preset matches.
const FactoryPreset* findPreset (const juce::String& name)
{
    for (const auto& p : library())
        if (p.name == name)
            return &p;
    return nullptr;
}

// The MD5 is taken over the base64url text of the state rather than its raw bytes, and returned as
// lower-case hex.
juce::String presetHash (const juce::MemoryBlock& bytes)
{
    const auto text = base64UrlEncode (bytes);
    return juce::MD5 (text.toRawUTF8(), text.getNumBytesAsUTF8()).toHexString().toLowerCase();
}

// The eight community tags: the catalogue test requires each to be used, and the tag-parametrised
// render test runs once per word.
const char* const kTagWords[] = {"untagged", "basic", "sidechain",    "character",
                                 "rhythmic", "beat",  "experimental", "midi"};

bool isValidDate (const juce::String& text)
{
    // Accepts only the YYYY-MM-DD shape: ten characters, dashes at positions 4 and 7, digits
    // everywhere else.
    if (text.length() != 10 || text[4] != '-' || text[7] != '-' ||
        !text.removeCharacters ("-").containsOnly ("0123456789"))
        return false;
    const int year = text.substring (0, 4).getIntValue();
    const int month = text.substring (5, 7).getIntValue();
    const int day = text.substring (8, 10).getIntValue();
    // February gets 29 days in Gregorian leap years, meaning divisible by 4 but not by 100, or
    // divisible by 400; for example, 2100 gives 28 and 2400 gives 29.
    const int daysInMonth[] = {31, (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28,
                               31, 30,
                               31, 30,
                               31, 31,
                               30, 31,
                               30, 31};
    // The month is range-checked before daysInMonth[month - 1] is read, so the index stays in
    // bounds; month 13, day 0 or day 31 of month 4 all return false, as does a year below 2000.
    return year >= 2000 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth[month - 1];
}

// ---- the catalogue ------------------------------------------------------------------------------

TEST (FactoryPresets, CatalogueFieldsAreValidAndEveryTagIsCovered)
{
    const auto& presets = library();
    EXPECT_GE (presets.size(), 30u);

    std::set<juce::String> authors;
    for (const auto& a : factory::makeFactoryAuthors())
        authors.insert (a.name);

    std::set<juce::String> names, tags;
    for (const auto& p : presets)
    {
        SCOPED_TRACE (p.name);
        EXPECT_TRUE (p.name.isNotEmpty() && p.name.trim() == p.name);
        EXPECT_TRUE (p.name.containsOnly (kPresetNameCharacters));
        // The name is stored in a program's 24-byte name field with its terminating zero.
        EXPECT_LT (p.name.getNumBytesAsUTF8(), (size_t)kProgramNameBytes);
        EXPECT_LE (p.name.length(), kPresetNameMaxLength);
        // Names are compared lower-cased, so two presets differing only in letter case count as a
        // duplicate.
        EXPECT_TRUE (names.insert (p.name.toLowerCase()).second) << "name used twice";

        // The tag must equal one of kTagWords; std::find compares the juce::String against each C
        // string.
        EXPECT_NE (std::find (std::begin (kTagWords), std::end (kTagWords), p.communityTag),
                   std::end (kTagWords));
        tags.insert (p.communityTag);
        EXPECT_EQ (authors.count (p.author), 1u) << "the author has a factory profile";
        EXPECT_GE (p.communityRating, 150);
        EXPECT_LE (p.communityRating, 600);
        EXPECT_TRUE (isValidDate (p.createdOn)) << p.createdOn;
        EXPECT_TRUE (p.verified);
    }
    // Since every tag was checked as valid, an equal count means each of the eight words is used
    // by at least one preset.
    EXPECT_EQ (tags.size(), std::size (kTagWords));
}

TEST (FactoryPresets, EveryPresetIsAVersionOneProgramWithItsNameEmpty)
{
    for (const auto& p : library())
    {
        SCOPED_TRACE (p.name);
        // The size must match exactly, so a state with extra or missing bytes fails before
        // readProgramState is tried.
        ASSERT_EQ (p.programState.getSize(), kProgramStateBytes);
        auto program = std::make_unique<ProgramState>();
        ASSERT_TRUE (readProgramState (p.programState.getData(), p.programState.getSize(), *program));
        EXPECT_EQ (program->version, 1u);
        const auto* bytes = static_cast<const uint8_t*> (p.programState.getData());
        // Reads the raw bytes directly: the kProgramNameBytes bytes from offset 4 on must all be
        // zero, the empty name the test title asks for.
        EXPECT_TRUE (
            std::all_of (bytes + 4, bytes + 4 + kProgramNameBytes, [] (uint8_t b) { return b == 0; }));
        // No preset may ship with any link mask bit set.
        for (uint32_t mask : program->linkMasks)
            EXPECT_EQ (mask, 0u);

        // What the processor would read back exactly: values in range, stepped ones on a step,
        // reserved places as "Init" leaves them.
        for (int i = 0; i < kNumParameters; ++i)
        {
            const float v = program->values[i];
            // The layout is looked up for version 1, the version checked above.
            const auto entry = parameterLayoutEntry (i, 1);
            ASSERT_TRUE (v >= 0.0f && v <= 1.0f) << entry.name << " " << v;
            if (entry.kind == ParameterKind::Reserved)
            {
                // Reserved slots must hold exactly what initValue gives for that index.
                ASSERT_EQ (v, initValue (i)) << "reserved " << i;
            }
            else if (entry.numSteps > 0 && i != ParameterIndices::midiIn)
            {
                // A stepped value must come back unchanged after converting to its step index and
                // back; midiIn is left out of this check by the condition above.
                ASSERT_EQ (v, valueOfStep (stepOfValue (v, entry.numSteps), entry.numSteps)) << entry.name;
            }
        }
    }
}

TEST (FactoryPresets, HashesAreDistinctAndTheStartPresetIsTheDefault)
{
    std::set<juce::String> hashes;
    // insert returns false when two presets share a hash, which means one has another's content
    // under a different name.
    for (const auto& p : library())
        EXPECT_TRUE (hashes.insert (presetHash (p.programState)).second)
            << p.name << " has another's content";

    // This preset must be byte-identical to startPresetBytes and carry kDefaultPresetHash.
    const auto* start = findPreset ("Panning Sweeper");
    ASSERT_NE (start, nullptr);
    EXPECT_EQ (start->programState, startPresetBytes());
    EXPECT_EQ (presetHash (start->programState), kDefaultPresetHash);
}

TEST (FactoryPresets, ContentIsDeterministic)
{
    // A second build must match the cached one name by name and byte by byte, and the author
    // pictures must match too, so each call of the generators yields the same output.
    const auto again = factory::makeFactoryPresets();
    ASSERT_EQ (again.size(), library().size());
    for (size_t i = 0; i < again.size(); ++i)
    {
        EXPECT_EQ (again[i].name, library()[i].name);
        EXPECT_EQ (again[i].programState, library()[i].programState) << again[i].name;
    }
    const auto authors = factory::makeFactoryAuthors();
    const auto authorsAgain = factory::makeFactoryAuthors();
    ASSERT_EQ (authors.size(), authorsAgain.size());
    for (size_t i = 0; i < authors.size(); ++i)
        EXPECT_EQ (authors[i].picturePng, authorsAgain[i].picturePng) << authors[i].name;
}

// ---- rendered through the processor, one tag at a time ------------------------------------------

// MIDI notes at uneven distances, so a restarted LFO never happens to fall back into the phase it
// would have had anyway.
NoteStarts unevenNotes (double seconds)
{
    NoteStarts starts;
    // Note i starts at i*0.57 s plus 37*i*i samples, so each gap is 0.57 s plus 74 samples more
    // than the gap before it; for 6 s the loop stops once i*0.57 reaches 5.8, giving 10 notes.
    for (int i = 1; i * 0.57 < seconds - 0.2; ++i)
        starts.push_back ((int)(i * 0.57 * kSampleRate) + 37 * i * i);
    return starts;
}

class FactoryPresetsByTag : public ::testing::TestWithParam<const char*>
{
};

TEST_P (FactoryPresetsByTag, LoadIntoTheProcessorAndSoundAsMeant)
{
    constexpr double kSeconds = 6.0;
    const auto input = pulsingChord (kSeconds);
    const auto notes = unevenNotes (kSeconds);
    const int from = (int)kSampleRate; // after the first second, when every wave is drawn
    const int length = input.getNumSamples() - from;
    // The input's RMS over the measured stretch, used as the reference for the level checks below.
    const double inputLevel = rmsOf (input, from, length);

    int count = 0;
    for (const auto& p : library())
    {
        // Each preset has one tag, so it is rendered in exactly one instance of this test.
        if (p.communityTag != GetParam())
            continue;
        ++count;
        SCOPED_TRACE (p.name);

        // Loaded and stored again, the processor gives back the preset's values.
        {
            auto processor = std::make_unique<AudioProcessor>();
            processor->stopTimer();
            processor->prepareToPlay (kSampleRate, kBlockSize);
            processor->setCurrentProgramStateInformation (p.programState.getData(),
                                                          (int)p.programState.getSize());
            juce::AudioBuffer<float> block (2, kBlockSize);
            block.clear();
            juce::MidiBuffer midi;
            // One silent block runs between loading and storing, and the stored bytes must still
            // equal the preset's exactly.
            processor->processBlock (block, midi);
            juce::MemoryBlock stored;
            processor->getCurrentProgramStateInformation (stored);
            EXPECT_EQ (stored, p.programState);
        }

        const bool isMidi = p.communityTag == "midi";
        // Only presets tagged midi receive the note starts; the rest render with none.
        const auto output = renderPreset (p.programState, input, isMidi ? notes : NoteStarts{});
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < output.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (output.getSample (ch, i))) << "channel " << ch << " sample " << i;

        // Not silent, not blown up, and it does change the sound.
        const double level = decibels (rmsOf (output, from, length) / inputLevel);
        // The output's RMS relative to the input after the first second must lie between -20 dB
        // and +9 dB.
        EXPECT_GT (level, -20.0);
        EXPECT_LT (level, 9.0);
        // The peak over the whole render, first second included, must stay below 4.0.
        EXPECT_LT (output.getMagnitude (0, output.getNumSamples()), 4.0f);
        // change holds the output minus the input; its level must be above -30 dB of the input, so
        // the preset does not just pass the chord through.
        juce::AudioBuffer<float> change (output);
        for (int ch = 0; ch < 2; ++ch)
            change.addFrom (ch, 0, input, ch, 0, input.getNumSamples(), -1.0f);
        EXPECT_GT (decibels (rmsOf (change, from, length) / inputLevel), -30.0);

        // A MIDI-triggered preset sounds different when notes arrive.
        if (isMidi)
        {
            // The same preset is rendered without notes; the difference between the two renders
            // must be within 20 dB of the output's own level.
            const auto withoutNotes = renderPreset (p.programState, input);
            juce::AudioBuffer<float> difference (output);
            for (int ch = 0; ch < 2; ++ch)
                difference.addFrom (ch, 0, withoutNotes, ch, 0, input.getNumSamples(), -1.0f);
            EXPECT_GT (decibels (rmsOf (difference, from, length) / rmsOf (output, from, length)), -20.0);
        }
    }
    // Without this check, a tag with no presets would pass vacuously, since the loop would skip
    // every preset.
    EXPECT_GT (count, 0) << "no preset is tagged " << GetParam();
}

// Each instance is named after its tag word, so the test names end in words such as midi.
INSTANTIATE_TEST_SUITE_P (Tags, FactoryPresetsByTag, ::testing::ValuesIn (kTagWords),
                          [] (const auto& info) { return std::string (info.param); });

// ---- what a few recipe families are for ---------------------------------------------------------

// The output's level relative to the input's over windows of `window` samples from `from` on.
std::vector<double> windowLevels (const juce::AudioBuffer<float>& output,
                                  const juce::AudioBuffer<float>& input, int from, int window,
                                  int channel = -1)
{
    std::vector<double> levels;
    // Windows that would run past the end are dropped, and the channel, -1 by default, is passed
    // on to rmsOf unchanged.
    for (int s = from; s + window <= output.getNumSamples(); s += window)
        levels.push_back (decibels (rmsOf (output, s, window, channel) / rmsOf (input, s, window, channel)));
    return levels;
}

TEST (FactoryPresetFamilies, TremolosMoveTheLevelAndPannersTheBalance)
{
    const auto input = pulsingChord (4.0);
    const int from = (int)kSampleRate;
    const int window = (int)(0.02 * kSampleRate);

    for (const char* name : {"Tremolo", "Note Retrig Tremolo", "Pumping Quarters"})
    {
        SCOPED_TRACE (name);
        const auto* preset = findPreset (name);
        ASSERT_NE (preset, nullptr);
        const auto levels = windowLevels (renderPreset (preset->programState, input), input, from, window);
        const auto [low, high] = std::minmax_element (levels.begin(), levels.end());
        // The quietest and loudest 20 ms windows must differ by more than 6 dB, and even the
        // loudest must stay below +1 dB over the input.
        EXPECT_GT (*high - *low, 6.0) << "the level moves over a bar";
        EXPECT_LT (*high, 1.0) << "a tremolo dips below the input level, never above";
    }

    for (const char* name : {"Auto Pan", "Ping Pong Pan"})
    {
        SCOPED_TRACE (name);
        const auto* preset = findPreset (name);
        ASSERT_NE (preset, nullptr);
        const auto output = renderPreset (preset->programState, input);
        const auto left = windowLevels (output, input, from, window, 0);
        const auto right = windowLevels (output, input, from, window, 1);
        // These start values are beyond any real difference, so the first window replaces both.
        double lowest = 1.0e9, highest = -1.0e9;
        for (size_t i = 0; i < left.size(); ++i)
        {
            // Right level minus left level in dB per window; the extremes must pass -6 dB and +6
            // dB, so the balance reaches both sides.
            lowest = std::min (lowest, right[i] - left[i]);
            highest = std::max (highest, right[i] - left[i]);
        }
        EXPECT_LT (lowest, -6.0) << "it leans left";
        EXPECT_GT (highest, 6.0) << "and right";
    }
}

// A gate opens and closes on the host's sixteenth notes in its pattern.
TEST (FactoryPresetFamilies, TheTranceGateFollowsItsPatternOnTheHostsBeat)
{
    // One character per sixteenth of the bar: x means the gate is open, - means closed.
    const char* const pattern = "x-xx-x-xx-xx-x-x";
    const auto* preset = findPreset ("Trance Gate 16");
    ASSERT_NE (preset, nullptr);
    const auto input = pulsingChord (6.0);
    const auto output = renderPreset (preset->programState, input);

    // 60/kTempo seconds per beat divided into four sixteenths; for example, a tempo of 120 at
    // 48000 Hz would give 6000 samples.
    const double samplesPerSixteenth = kSampleRate * 60.0 / kTempo / 4.0;
    const int window = (int)(samplesPerSixteenth * 0.5);
    // Only bars 1 and 2 are checked; bar 0 is not.
    for (int bar = 1; bar < 3; ++bar)
    {
        for (int step = 0; step < 16; ++step)
        {
            // The middle half of the step, clear of its edges.
            const int start = (int)((bar * 16 + step + 0.25) * samplesPerSixteenth);
            const double level = decibels (rmsOf (output, start, window) / rmsOf (input, start, window));
            // Open steps must be within 1 dB of the input; closed steps must be more than 20 dB
            // below it.
            if (pattern[step] == 'x')
                EXPECT_GT (level, -1.0) << "bar " << bar << " step " << step;
            else
                EXPECT_LT (level, -20.0) << "bar " << bar << " step " << step;
        }
    }
}

// What a follower moves, measured over a stretch of output (and its input).
enum class Aspect
{
    Gain,       // output level against input level
    Brightness, // level of the output's slope against its level: higher when the highs are louder
    Balance,    // right channel against left
    Depth       // the range of the gain (output over input) over 20 ms windows
};

double measure (Aspect aspect, const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input,
                int start, int length)
{
    switch (aspect)
    {
    case Aspect::Gain:
        return decibels (rmsOf (output, start, length) / rmsOf (input, start, length));
    case Aspect::Balance:
        // Balance is right over left in dB, measured on the output alone.
        return decibels (rmsOf (output, start, length, 1) / rmsOf (output, start, length, 0));
    case Aspect::Brightness:
    {
        // The slope is the first difference, which reads the sample before start, so start must be
        // at least 1; its RMS relative to the output's RMS rises as the highs get louder.
        juce::AudioBuffer<float> slope (2, length);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                slope.setSample (ch, i,
                                 output.getSample (ch, start + i) - output.getSample (ch, start + i - 1));
        return decibels (rmsOf (slope, 0, length) / rmsOf (output, start, length));
    }
    case Aspect::Depth:
    {
        juce::AudioBuffer<float> stretch (2, length), stretchInput (2, length);
        for (int ch = 0; ch < 2; ++ch)
        {
            stretch.copyFrom (ch, 0, output, ch, start, length);
            stretchInput.copyFrom (ch, 0, input, ch, start, length);
        }
        const auto levels = windowLevels (stretch, stretchInput, 0, (int)(0.02 * kSampleRate));
        const auto [low, high] = std::minmax_element (levels.begin(), levels.end());
        // Depth is the spread in linear gain, not in dB; for example, windows at 0 dB and -6 dB
        // give about 1.0 - 0.5 = 0.5.
        return juce::Decibels::decibelsToGain (*high) - juce::Decibels::decibelsToGain (*low);
    }
    }
    // Reached only for a value outside the four enumerators.
    return 0.0;
}

// The envelope followers are what these presets are about: the same chord played loud and then
// quiet comes out different in what the follower moves, in the direction the preset promises.
TEST (FactoryPresetFamilies, FollowerPresetsAnswerTheInputLevel)
{
    const int half = (int)(2.0 * kSampleRate);
    auto input = pulsingChord (4.0, 1.0f, false);
    // The first two seconds keep their level; the last two are scaled by 0.1, which is 20 dB
    // quieter.
    input.applyGain (half, half, 0.1f);

    struct Case
    {
        const char* name;
        Aspect aspect;
        double loudMinusQuiet; // at least this much when positive, at most when negative
    };
    // Auto Wah and Envelope Filter must be brighter when loud and Inverse Env Filter darker. Soft
    // Leveler must lower its gain by more than 1 dB, the panner must lean right by more than 2 dB,
    // and the tremolo's depth must grow by 0.1 of linear gain.
    const Case cases[] = {
        {"Auto Wah", Aspect::Brightness, 3.0},
        {"Envelope Filter", Aspect::Brightness, 3.0},
        {"Inverse Env Filter", Aspect::Brightness, -3.0},
        {"Soft Leveler", Aspect::Gain, -1.0},
        {"Envelope Panner", Aspect::Balance, 2.0},
        {"Expressive Tremolo", Aspect::Depth, 0.1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto* preset = findPreset (c.name);
        ASSERT_NE (preset, nullptr);
        const auto output = renderPreset (preset->programState, input);
        // The second half of each part, when the follower has settled.
        const int settled = half / 2;
        // Each part is measured over its second half: samples half/2 up to half, then half +
        // half/2 up to 2*half.
        const double loud = measure (c.aspect, output, input, settled, half - settled);
        const double quiet = measure (c.aspect, output, input, half + settled, half - settled);
        // The sign of the threshold picks the direction of the check.
        if (c.loudMinusQuiet > 0.0)
            EXPECT_GT (loud - quiet, c.loudMinusQuiet);
        else
            EXPECT_LT (loud - quiet, c.loudMinusQuiet);
    }
}

} // namespace
} // namespace tw::test
