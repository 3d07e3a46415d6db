#include "ProcessorFixture.h"

#include "core/processor/HostParameter.h"
#include "support/MessagePump.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace tw::test
{
namespace
{

// Counts the host notifications of each parameter.
struct HostNotifications : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int parameterIndex, float newValue) override
    {
        ++count[parameterIndex];
        last[parameterIndex] = newValue;
    }
    void parameterGestureChanged (int, bool) override {}

    std::map<int, int> count;
    std::map<int, float> last;
};

class LfoLinksTest : public ProcessorFixture
{
protected:
    void drain() { processor->drainParameterRing(); }

    void show (int group)
    {
        processor->setParameterStepFromGui (ParameterIndices::visibleModulation, group, false);
        drain();
    }

    void setValue (int index, float v)
    {
        processor->setParameterValueFromGui (index, false, v);
        drain();
    }

    void setStep (int index, int step)
    {
        processor->setParameterStepFromGui (index, step, false);
        drain();
    }

    void copy (LfoIndex lfo)
    {
        show (slotOfLfo (lfo));
        ASSERT_EQ (processor->copyLfo (lfo % 2), LfoOperationResult::Done);
    }

    // Copies `source`, shows the slot of `lfo` and links it, as the LFO panels do.
    void link (LfoIndex source, LfoIndex lfo)
    {
        copy (source);
        show (slotOfLfo (lfo));
        ASSERT_EQ (processor->linkLfo (lfo % 2), LfoOperationResult::Done);
        drain();
    }

    uint32_t mask (LfoIndex lfo) const { return processor->getLfoLinks().mask (lfo); }

    // The same setting of another LFO.
    int partnerOf (int index, LfoIndex from, LfoIndex to) const
    {
        const bool wave = processor->getParameterRecord (index)->kind == ParameterKind::WavePoint;
        return linkedParameterIndex (index, wave, from, to);
    }

    // Gives LFO `lfo` settings that differ from every other LFO's in every kind of place.
    void giveDistinctSettings (LfoIndex lfo)
    {
        const int slot = slotOfLfo (lfo), m = lfo % 2;
        setStep (lfoSettingIndex (slot, m, LfoSetting::SpeedType), 3);
        setStep (lfoSettingIndex (slot, m, LfoSetting::LoopLength), 5);
        setValue (lfoSettingIndex (slot, m, LfoSetting::Speed), 0.41f);
        for (auto kind : {SubModulationKind::Intensity, SubModulationKind::Speed})
        {
            const int base = subModulationBaseIndex (slot, m, kind);
            const float k = kind == SubModulationKind::Intensity ? 0.0f : 0.1f;
            setValue (base + 0, 0.33f + k); // the sub-LFO's Intensity
            setStep (base + 1, 2);
            setStep (base + 2, 7);
            setValue (base + 3, 0.19f + k);
            for (int e = 0; e < 4; ++e)
                setValue (base + kSubModulationFollowerOffset + e, 0.07f * (float)(e + 1) + k);
        }
        for (int r = 0; r < kWavesPerLfo; ++r)
        {
            const WaveIndex w = waveIndexOf (lfo, r);
            for (int p : {0, 7, 25, 39})
            {
                setStep (wavePointIndex (w, p, 0), 100 * (p + 1) + r);
                setValue (wavePointIndex (w, p, 1), 0.02f * (float)p + 0.1f * (float)r);
                setStep (wavePointIndex (w, p, 2), (p + r) % 4);
            }
        }
    }

    std::vector<float> appliedValues() const
    {
        std::vector<float> v;
        for (int i = 0; i < kNumParameters; ++i)
            v.push_back (appliedValue (i));
        return v;
    }
};

TEST_F (LfoLinksTest, LinkingCopiesTheSourceSettingsButNoIntensity)
{
    giveDistinctSettings (0);
    setValue (lfoSettingIndex (2, 0, LfoSetting::Intensity), 0.8f);
    const auto before = appliedValues();

    EventRecorder events (processor->getDispatcher(), {EventId::LfoSettingsChanged});
    link (0, 4); // copy LFO 1 of slot 0, show slot 2, link its LFO 1
    EXPECT_EQ (events.count (EventId::LfoSettingsChanged), 2); // the copy and the link

    EXPECT_EQ (mask (0), 1u << 4);
    EXPECT_EQ (mask (4), 1u << 0);
    for (int u = 0; u < kNumLfos; ++u)
        if (u != 0 && u != 4)
        {
            EXPECT_EQ (mask (u), 0u);
        }

    const int keptIntensities[] = {subModulationBaseIndex (2, 0, SubModulationKind::Intensity),
                                   subModulationBaseIndex (2, 0, SubModulationKind::Speed)};
    int compared = 0;
    for (int i = 0; i < kNumParameters; ++i)
    {
        if (processor->lfoOfParameter (i) != 0)
            continue;
        const int target = partnerOf (i, 0, 4);
        ASSERT_EQ (processor->lfoOfParameter (target), 4) << i;
        if (target == keptIntensities[0] || target == keptIntensities[1])
            EXPECT_EQ (appliedValue (target), before[(size_t)target]) << "sub-LFO intensity " << target;
        else
            EXPECT_EQ (appliedValue (target), appliedValue (i)) << "setting " << i << " -> " << target;
        ++compared;
    }
    EXPECT_EQ (compared, kParametersPerLfo);
    EXPECT_FLOAT_EQ (appliedValue (lfoSettingIndex (2, 0, LfoSetting::Intensity)), 0.8f);
    EXPECT_FLOAT_EQ (appliedValue (60), 0.625f); // the source keeps its own settings too
    EXPECT_FLOAT_EQ (appliedValue (63), 0.41f);
}

TEST_F (LfoLinksTest, AChangedSettingReachesTheSamePlaceOfTheLinkedLfo)
{
    struct Case
    {
        LfoIndex copied, linked;
        int index;
        float value; // for a stepped parameter: its step
        int expectedTarget;
        bool propagates;
    };
    const Case cases[] = {
        {0, 4, 1215, 0.37f, 1935, true}, // Y of point 4 of wave 0
        {1, 2, 103, 0.61f, 151, true},   // "5.1 Speed" -> "6.0 Speed"
        {0, 4, 60, 0.2f, 236, false},    // an LFO's own Intensity
        {0, 4, 68, 0.44f, 244, true},    // its sub-LFO's Intensity
        {0, 4, 61, 4.0f, 237, true},     // Speed Type, stepped
        {0, 4, wavePointIndex (2, 25, 0), 4000.0f, wavePointIndex (14, 25, 0), true}, // second half of a wave
        {0, 4, 239, 0.93f, 63, true},  // back from the linked LFO
        {1, 2, 133, 0.58f, 181, true}, // a sub-modulation follower
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "index " << c.index);
        link (c.copied, c.linked);
        // An LFO's own Intensity belongs to no LFO: its counterpart is taken from the copied one.
        const LfoIndex from = processor->lfoOfParameter (c.index) == c.linked ? c.linked : c.copied;
        ASSERT_EQ (partnerOf (c.index, from, from == c.copied ? c.linked : c.copied), c.expectedTarget);

        auto* record = processor->getParameterRecord (c.index);
        const float before = appliedValue (c.expectedTarget);
        HostNotifications host;
        processor->getHostParameter (c.expectedTarget)->addListener (&host);

        if (record->isStepped())
            setStep (c.index, (int)c.value);
        else
            setValue (c.index, c.value);
        const float applied = appliedValue (c.index);
        ASSERT_NE (applied, before);
        processor->sendPendingHostNotifications();

        if (c.propagates)
        {
            EXPECT_EQ (appliedValue (c.expectedTarget), applied);
            EXPECT_EQ (processor->getParameterValue (c.expectedTarget), applied);
            EXPECT_EQ (host.count[c.expectedTarget], 1);
            EXPECT_EQ (host.last[c.expectedTarget], applied);
        }
        else
        {
            EXPECT_EQ (appliedValue (c.expectedTarget), before);
            EXPECT_EQ (host.count[c.expectedTarget], 0);
        }
        processor->getHostParameter (c.expectedTarget)->removeListener (&host);
    }
}

TEST_F (LfoLinksTest, AChangeTravelsAlongChainsOfLinksUntilUnlinked)
{
    link (2, 0); // LFO 0 linked with LFO 2
    link (4, 0); // then with the copied LFO 4: the three are one group
    EXPECT_EQ (mask (0), (1u << 2) | (1u << 4));
    EXPECT_EQ (mask (2), (1u << 0) | (1u << 4));
    EXPECT_EQ (mask (4), (1u << 0) | (1u << 2));

    const int speed2 = lfoSettingIndex (1, 0, LfoSetting::Speed);
    setValue (speed2, 0.71f);
    EXPECT_FLOAT_EQ (appliedValue (lfoSettingIndex (0, 0, LfoSetting::Speed)), 0.71f);
    EXPECT_FLOAT_EQ (appliedValue (lfoSettingIndex (2, 0, LfoSetting::Speed)), 0.71f);

    // Unlinking LFO 0 takes it out of the group; LFO 2 and LFO 4 stay linked.
    EventRecorder events (processor->getDispatcher(), {EventId::LfoSettingsChanged});
    show (0);
    EXPECT_EQ (processor->unlinkLfo (0), LfoOperationResult::Done);
    EXPECT_EQ (events.count (EventId::LfoSettingsChanged), 1);
    for (int u = 0; u < kNumLfos; ++u)
        EXPECT_EQ (mask (u), u == 2 ? 1u << 4 : u == 4 ? 1u << 2 : 0u) << u;

    setValue (speed2, 0.12f);
    EXPECT_FLOAT_EQ (appliedValue (lfoSettingIndex (0, 0, LfoSetting::Speed)), 0.71f);
    EXPECT_FLOAT_EQ (appliedValue (lfoSettingIndex (2, 0, LfoSetting::Speed)), 0.12f);

    // Unlinking an LFO without links still tells the editor.
    EXPECT_EQ (processor->unlinkLfo (1), LfoOperationResult::Done);
    EXPECT_EQ (events.count (EventId::LfoSettingsChanged), 2);
}

// A value outside 0..1 or not a number used to bounce between linked LFOs (each saw the other's
// value as a change) until the stack ran out. Every partner gets the clamped, finite value, and
// each is reached once even in a circle of one-sided links.
TEST_F (LfoLinksTest, HostileValuesReachEachPartnerOnceClampedAndFinite)
{
    link (0, 4);
    link (0, 2); // LFOs 0, 2 and 4 linked in a circle
    ASSERT_EQ (mask (4), (1u << 0) | (1u << 2));

    const int speed0 = lfoSettingIndex (0, 0, LfoSetting::Speed);
    const int speed2 = partnerOf (speed0, 0, 2), speed4 = partnerOf (speed0, 0, 4);
    processor->sendPendingHostNotifications(); // whatever linking itself carried over
    HostNotifications host;
    for (int i : {speed0, speed2, speed4})
        processor->getHostParameter (i)->addListener (&host);

    processor->setParameterValueFromGui (speed0, false, 1.5f);
    drain();
    for (int i : {speed0, speed2, speed4})
        EXPECT_EQ (appliedValue (i), 1.0f) << i;

    // The applying thread (the audio thread) only marks the partners; the host hears of them
    // from the message thread, once each.
    EXPECT_TRUE (host.count.empty());
    processor->sendPendingHostNotifications();
    processor->sendPendingHostNotifications();
    for (int i : {speed2, speed4})
    {
        EXPECT_EQ (processor->getParameterValue (i), 1.0f) << i;
        EXPECT_EQ (host.count[i], 1) << i;
    }
    EXPECT_EQ (host.count[speed0], 0);

    struct Case
    {
        float value, expected;
    };
    for (const auto& c : {Case{std::numeric_limits<float>::quiet_NaN(), 0.0f},
                          Case{std::numeric_limits<float>::infinity(), 0.0f}, Case{0.5f, 0.5f},
                          Case{-7.0f, 0.0f}, Case{1e30f, 1.0f}})
    {
        processor->applyToLinkedLfos (speed0, c.value);
        EXPECT_EQ (appliedValue (speed2), c.expected) << c.value;
        EXPECT_EQ (appliedValue (speed4), c.expected) << c.value;
    }

    for (int i : {speed0, speed2, speed4})
        processor->getHostParameter (i)->removeListener (&host);
}

TEST_F (LfoLinksTest, TheHostHearsOfCarriedValuesFromTheMessageLoop)
{
    link (0, 4);
    processor->sendPendingHostNotifications();
    HostNotifications host;
    processor->getHostParameter (239)->addListener (&host);

    processor->startTimer (50); // the processor's timer sends what is pending
    setValue (63, 0.77f);
    EXPECT_EQ (host.count[239], 0);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return host.count[239] > 0; }, 2000));
    EXPECT_EQ (host.count[239], 1);
    EXPECT_FLOAT_EQ (host.last[239], 0.77f);
    processor->getHostParameter (239)->removeListener (&host);
}

TEST_F (LfoLinksTest, PasteWritesTheSnapshotIntoTheShownLfoExceptItsIntensity)
{
    giveDistinctSettings (0);
    copy (0);
    const auto atCopy = appliedValues();
    setValue (lfoSettingIndex (0, 0, LfoSetting::Speed), 0.9f); // after the copy: not in the clipboard

    const int intensity7 = lfoSettingIndex (3, 1, LfoSetting::Intensity);
    setValue (intensity7, 0.15f);
    show (3);
    EventRecorder events (processor->getDispatcher(), {EventId::LfoSettingsChanged});
    EXPECT_EQ (processor->pasteLfo (1), LfoOperationResult::Done); // LFO 2 of slot 3: LFO 7
    EXPECT_TRUE (processor->hasPendingChanges());
    drain();
    EXPECT_EQ (events.count (EventId::LfoSettingsChanged), 0);

    for (int i = 0; i < kNumParameters; ++i)
        if (processor->lfoOfParameter (i) == 0)
        {
            EXPECT_EQ (appliedValue (partnerOf (i, 0, 7)), atCopy[(size_t)i]) << i;
        }
    EXPECT_FLOAT_EQ (appliedValue (intensity7), 0.15f);
    EXPECT_EQ (processor->getLfoLinks().mask (7), 0u);

    // A second paste writes the same values again and changes nothing.
    const auto afterFirst = appliedValues();
    EXPECT_EQ (processor->pasteLfo (1), LfoOperationResult::Done);
    drain();
    EXPECT_EQ (appliedValues(), afterFirst);
    EXPECT_FALSE (processor->hasPendingChanges());

    // Pasting into the copied LFO itself restores its settings at the copy.
    show (0);
    EXPECT_EQ (processor->pasteLfo (0), LfoOperationResult::Done);
    drain();
    EXPECT_EQ (appliedValue (lfoSettingIndex (0, 0, LfoSetting::Speed)), atCopy[63]);
}

TEST_F (LfoLinksTest, RefusedOperationsReportWhyAndChangeNothing)
{
    EventRecorder events (processor->getDispatcher(), {EventId::LfoSettingsChanged});
    const auto start = appliedValues();

    EXPECT_FALSE (processor->getLfoClipboard().valid);
    EXPECT_EQ (processor->pasteLfo (0), LfoOperationResult::NoClipboard);
    EXPECT_EQ (processor->linkLfo (1), LfoOperationResult::NoClipboard);
    for (int m : {-1, 2, 40, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()})
    {
        EXPECT_EQ (processor->copyLfo (m), LfoOperationResult::OutOfRange) << m;
        EXPECT_EQ (processor->pasteLfo (m), LfoOperationResult::OutOfRange) << m;
        EXPECT_EQ (processor->linkLfo (m), LfoOperationResult::OutOfRange) << m;
        EXPECT_EQ (processor->unlinkLfo (m), LfoOperationResult::OutOfRange) << m;
    }
    EXPECT_FALSE (processor->getLfoClipboard().valid);
    EXPECT_FALSE (processor->hasPendingChanges());
    EXPECT_EQ (events.count (EventId::LfoSettingsChanged), 0);

    show (21); // a sub-modulation panel of slot 2
    ASSERT_EQ (processor->copyLfo (1), LfoOperationResult::Done);
    EXPECT_EQ (processor->getLfoClipboard().source, 5);
    EXPECT_EQ (processor->linkLfo (1), LfoOperationResult::SameLfo);
    EXPECT_FALSE (processor->hasPendingChanges());
    for (int u = 0; u < kNumLfos; ++u)
        EXPECT_EQ (mask (u), 0u);
    EXPECT_EQ (events.count (EventId::LfoSettingsChanged), 1); // the copy only
    drain();
    auto now = appliedValues();
    now[ParameterIndices::visibleModulation] = start[ParameterIndices::visibleModulation];
    EXPECT_EQ (now, start);
}

uint32_t linkWord (const juce::MemoryBlock& program, int lfo)
{
    const auto* bytes = static_cast<const uint8_t*> (program.getData()) + 4 + kProgramNameBytes +
                        4 * kNumParameters + 4 * lfo;
    return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
}

void putWord (juce::MemoryBlock& block, size_t offset, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        static_cast<uint8_t*> (block.getData())[offset + (size_t)i] = (uint8_t)(word >> (8 * i));
}

void putLinkWord (juce::MemoryBlock& program, int lfo, uint32_t word)
{
    putWord (program, 4 + kProgramNameBytes + 4 * kNumParameters + 4 * (size_t)lfo, word);
}

void putValue (juce::MemoryBlock& program, int index, float v)
{
    uint32_t bits;
    std::memcpy (&bits, &v, 4);
    putWord (program, 4 + kProgramNameBytes + 4 * (size_t)index, bits);
}

TEST_F (LfoLinksTest, TheProgramCarriesTheMasks)
{
    link (1, 6);
    juce::MemoryBlock program;
    processor->getCurrentProgramStateInformation (program);
    ASSERT_EQ (program.getSize(), kProgramStateBytes);
    for (int u = 0; u < kNumLfos; ++u)
        EXPECT_EQ (linkWord (program, u), u == 1 ? 1u << 6 : u == 6 ? 1u << 1 : 0u) << u;

    // Storing and applying the program again keeps every value and mask.
    const auto values = appliedValues();
    processor->storeProgramState();
    processor->applyProgram (0, false);
    drain();
    EXPECT_EQ (mask (1), 1u << 6);
    EXPECT_EQ (mask (6), 1u << 1);
    EXPECT_EQ (appliedValues(), values);

    // Another program brings its own masks, at once, and tells the editor.
    putLinkWord (program, 1, 0);
    putLinkWord (program, 6, 0);
    putLinkWord (program, 0, 1u << 4);
    putLinkWord (program, 4, 1u << 0);
    const int speed0 = lfoSettingIndex (0, 0, LfoSetting::Speed),
              speed4 = lfoSettingIndex (2, 0, LfoSetting::Speed);
    putValue (program, speed0, 0.1f);
    putValue (program, speed4, 0.9f);

    EventRecorder events (processor->getDispatcher(), {EventId::LfoSettingsChanged});
    processor->setCurrentProgramStateInformation (program.getData(), (int)program.getSize());
    EXPECT_EQ (events.count (EventId::LfoSettingsChanged), 1);
    EXPECT_EQ (mask (0), 1u << 4);
    EXPECT_EQ (mask (4), 1u << 0);
    EXPECT_EQ (mask (1), 0u);
    EXPECT_EQ (mask (6), 0u);

    // Applied in index order, each value goes on to its partner: the later index wins.
    drain();
    EXPECT_FLOAT_EQ (appliedValue (speed0), 0.9f);
    EXPECT_FLOAT_EQ (appliedValue (speed4), 0.9f);

    // Only program 0 exists: another index changes no mask.
    processor->applyProgram (1, false);
    EXPECT_EQ (mask (0), 1u << 4);
}

} // namespace
} // namespace tw::test
