/*
 * Builds and runs the modulation pages: one slot panel per modulation slot with two LFO columns
 * and an envelope follower, plus two sub panels for each slot LFO, one for its intensity and one
 * for its speed. buildModulationPanels runs once and fills the per-group tables of panels, knobs,
 * MIDI setup buttons, copy/paste buttons, wave editors and wave frames, all plain pointers to
 * widgets the editor owns. A group's knob or back button calls selectModulationGroup, which writes
 * the "Visible Modulation" step. That step comes back through parameterStepChanged to
 * showModulationGroup, which picks the panels and starts a fade that timerCallback advances one
 * step per tick. The LFO clipboard and link hints are refreshed after building and on each
 * LfoSettingsChanged event.
 */
#include "editor/window/AudioEditorUnifiedModulation.h"

#include "common/EditorLayout.h"
#include "common/HintText.h"
#include "common/ProductConstants.h"
#include "core/processor/AudioProcessorBase.h"
#include "core/scope/OscilloscopeProcessor.h"
#include "core/waves/WaveProcessor.h"
#include "editor/wave/WaveControl.h"
#include "editor/widgets/Button.h"
#include "editor/widgets/ButtonRow.h"
#include "editor/widgets/ImagePanel.h"
#include "editor/widgets/Knob.h"
#include "editor/widgets/Label.h"
#include "editor/widgets/Menu.h"
#include "editor/window/MidiSetupPanel.h"
#include "editor/window/ModulationUnderlay.h"

#include <ArtworkData.h>

namespace tw
{

namespace
{
// Where the page lies, in pixels of the parent named.
constexpr int kUnderlayY = 23; // in the main page
// The underlay spans the main page's full width, from y 23 to y 323.
constexpr int kUnderlayHeight = 300;
constexpr auto kSlotPanelPosition = EditorLayout::kSlotPanelPosition;        // in the main page
constexpr auto kSubPanelPosition = EditorLayout::kSubModulatorPanelPosition; // in the main page
// Indexed by the LFO within the slot (0 or 1); each column's title sits 17 pixels left of and 30
// above its column.
constexpr juce::Point<int> kLfoColumns[2]{{30, 32}, {396, 32}};              // in a slot panel
// The slot's envelope follower column; its title starts 17 pixels further left, at 745.
constexpr juce::Point<int> kSlotFollowerColumn{762, 32};
constexpr juce::Point<int> kSubLfoColumn{35, 38}; // in a sub panel
constexpr juce::Point<int> kSubFollowerColumn{400, 38};
constexpr juce::Point<int> kBackButtonPosition{574, 14};

// Font index and grey shared by every panel title made through createTitle.
constexpr int kLabelFont = 2;
constexpr juce::uint32 kLabelColour = 0xFFA0A0A0;
constexpr float kTitleMinimumScale = 0.7f;

// Added to fadeAlpha once per timer tick, so a fade from 0 to 1 takes kCrossFadeTicks ticks; with
// 5 ticks each step is 0.2.
constexpr float kFadeStep = 1.0f / (float)AudioEditorUnifiedModulation::kCrossFadeTicks;

// The wave editor as the panels build it, before its frame sizes it.
constexpr int kWaveWidth = 264;
constexpr int kWaveHeight = 100;
// The margin the WaveControl is built with; each of the three frame layouts carries its own margin
// (11, 54 or 70).
constexpr int kWaveMargin = 62;

// The hint for unipolar intensity knobs; bipolar ones get the ExactZeroSavesCpu hint text instead.
const char* const kLessCpuHint = "Set to 0 to save CPU.";
const char* const kMidiSetupHint = "Setup MIDI triggering.";
const char* const kCopyHint = "Copy ALL setting of this LFO (except for the Intensity control).";

// Groups below FirstSubModulation are slot groups, whose number is the slot index; groups from
// FirstSubModulation up to the last group are sub-modulation panels.
bool isSubGroup (int group) noexcept
{
    return group >= ModulationGroup::FirstSubModulation && group < kNumModulationGroups;
}

// 1 or 2: the LFO of its slot that a sub group modulates.
int lfoNumberOfSubGroup (int group) noexcept
{
    // Sub groups run in fours from FirstSubModulation: offsets 0 and 1 belong to LFO 1 and offsets
    // 2 and 3 to LFO 2. For example, offset 5 gives 5 % 4 = 1, so LFO 1.
    return (group - ModulationGroup::FirstSubModulation) % 4 < 2 ? 1 : 2;
}

// The speed types whose Speed knob is in use, by LfoSpeedType step: beat types use the loop
// length instead.
bool isBeatSpeedType (int speedType) noexcept
{
    // Steps 0, 2 and 5 make updateSpeedTypeControls hide the Speed knob and show the loop length
    // menu; every other step up to 6 shows Speed and hides the menu.
    return speedType == 0 || speedType == 2 || speedType == 5;
}

// The frame's three layouts for an LFO column at (x, y), the main page being width x height
// at y = top. Fields: frame x, y, width, height; label shown, label y; wave editor x, y, width,
// height; wave margin; tool row x, y.
// clang-format off
WaveLayout smallWaveLayout (int x, int y)
{
    // The small frame sits 65 right of and 20 below the column and is 124 high, with its label
    // hidden; the editor fills the frame width at 100 high with margin 11, and the tool row sits
    // at y 102.
    return {x + 65, y + 20, kWaveWidth, 124,   0, 0,    0, 0, kWaveWidth, kWaveHeight,   11,   0, 102};
}

WaveLayout mediumWaveLayout (bool subLfo, int width)
{
    // A sub LFO's medium frame has a fixed width of 573 whatever the editor's width.
    if (subLfo)
        return {18, 14, 573, 212,          1, -2,   10, 20, 553, 162,          54,   20, 184};
    // A slot LFO's medium frame is inset 10 on each side: for a 1000-wide page the frame is 980
    // and the editor 960 wide.
    return {10, 8, width - 20, 212,        1, -2,   10, 20, width - 40, 162,   70,   20, 184};
}

// The enlarged frame reaches the window's top edge: a strip left above it would show slivers of
// the top bar's buttons over the enlarged editor.
WaveLayout largeWaveLayout (int width, int top, int height)
{
    // Example: width 1000 and height 600 give a 986 x 557 frame, a 966 x 500 wave editor and the
    // tool row at y 522.
    return {7, top, width - 14, height - 43,   1, -2,   10, 20, width - 34, height - 100,   70,   20, height - 78};
}
// clang-format on
} // namespace

// The underlay joins the main page here, before buildModulationPanels adds any panel there, so
// every panel lies above it. The subscription routes LfoSettingsChanged to handleEvent.
AudioEditorUnifiedModulation::AudioEditorUnifiedModulation (AudioProcessorBase& processor)
    : AudioEditorExtended (processor)
{
    underlay = std::make_unique<ModulationUnderlay> (*this);
    underlay->setBounds (0, kUnderlayY, getWidth(), kUnderlayHeight);
    getBackground().addAndMakeVisible (*underlay);
    subscribe (EventId::LfoSettingsChanged);
}

AudioEditorUnifiedModulation::~AudioEditorUnifiedModulation()
{
    // releaseOwnParts may already have run through releaseProcessorParts; every step in it leaves
    // an empty state, so a second run changes nothing.
    releaseOwnParts();
}

void AudioEditorUnifiedModulation::releaseOwnParts()
{
    // Only the underlay is this layer's own; the panels and their widgets go with the editor's
    // other widgets, and nothing points at them afterwards.
    if (underlay != nullptr)
        if (auto* parent = underlay->getParentComponent())
            parent->removeChildComponent (underlay.get());
    underlay.reset();
    // The vector and arrays below hold plain pointers to editor-owned widgets; clearing them makes
    // every accessor return null from here on.
    waveFrames.clear();
    modulationPanels.fill (nullptr);
    groupKnobs.fill (nullptr);
    midiSetupButtons.fill (nullptr);
    lfoButtons.fill ({});
    waveControls.fill (nullptr);
    waveControlCount = 0;
    midiSetupPanel = nullptr;
}

void AudioEditorUnifiedModulation::releaseProcessorParts()
{
    // This layer's pointers go first, then the layers below release theirs.
    releaseOwnParts();
    AudioEditorExtended::releaseProcessorParts();
}

// ---- accessors ------------------------------------------------------------------------------------

juce::Component* AudioEditorUnifiedModulation::getModulationPanel (int group) const noexcept
{
    // Null for a group out of range or for a group whose panel was never built, such as one of a
    // skipped slot.
    return group >= 0 && group < kNumModulationGroups ? modulationPanels[(size_t)group] : nullptr;
}

KnobWithModulation* AudioEditorUnifiedModulation::getGroupKnob (int group) const noexcept
{
    return group >= 0 && group < kNumModulationGroups ? groupKnobs[(size_t)group] : nullptr;
}

Button* AudioEditorUnifiedModulation::getMidiSetupButton (int index) const noexcept
{
    return index >= 0 && index < kNumMidiSetupButtons ? midiSetupButtons[(size_t)index] : nullptr;
}

Button* AudioEditorUnifiedModulation::getLfoButton (int u, int which) const noexcept
{
    // which picks copy (0), paste (1), connect (2) or disconnect (3), in the order buildLfoPanel
    // stores them.
    if (!isValidLfo (u) || which < 0 || which >= kNumLfoButtons)
        return nullptr;
    return lfoButtons[(size_t)u][(size_t)which];
}

WaveControl* AudioEditorUnifiedModulation::getWaveControl (int wave) const noexcept
{
    return wave >= 0 && wave < kNumWaves ? waveControls[(size_t)wave] : nullptr;
}

ResizableWaveControl* AudioEditorUnifiedModulation::getWaveFrame (int wave) const noexcept
{
    // Bounded by the vector's size, which grows by one for each wave editor built, so wave n is
    // the nth frame.
    return wave >= 0 && wave < (int)waveFrames.size() ? waveFrames[(size_t)wave] : nullptr;
}

juce::String AudioEditorUnifiedModulation::slotName (int slot) const
{
    // A slot is named after its target parameter; that name goes into the panel titles and the
    // clipboard hints.
    return getAudioProcessor().getParameterNameAt (getServices().getModulationSlot (slot).targetIndex);
}

// ---- the knobs that select a group ---------------------------------------------------------------

KnobWithModulation* AudioEditorUnifiedModulation::createKnobWithModulation (
    const ParameterRecord& record, const juce::String& title, int x, int y, ValueFormatter formatter,
    float defaultValue, int group, bool centred, const juce::String& hint, juce::Component* parent,
    const void* strip, int stripSize, const void* disabledStrip, int disabledStripSize)
{
    // The base factory builds the knob and its linked modulate button; this layer adds what
    // clicking the button does.
    auto* knob = AudioEditorHelpers::createKnobWithModulation (record, title, x, y, formatter, defaultValue,
                                                               group, centred, hint, parent, strip, stripSize,
                                                               disabledStrip, disabledStripSize);
    // The linked button may be absent, and then only the knob is recorded.
    if (auto* button = knob->getLinkedButton())
        button->addClickCallbacks ([this, group] { selectModulationGroup (group); });
    // Recorded so showModulationGroup can highlight the knob of the group on show.
    if (group >= 0 && group < kNumModulationGroups)
        groupKnobs[(size_t)group] = knob;
    return knob;
}

// ---- building the panels --------------------------------------------------------------------------

void AudioEditorUnifiedModulation::buildModulationPanels()
{
    // Only the first call builds; later calls return at once.
    if (panelsBuilt)
        return;
    panelsBuilt = true;

    // Must come before any MIDI setup button: createMidiSetupButton captures this pointer when the
    // button is made. When the processor has no MIDI input parameters this is null, and the
    // buttons' clicks then do nothing.
    midiSetupPanel = createMidiSetupPanel();

    for (int k = 0; k < kNumModulationSlots; ++k)
    {
        const auto& slot = getServices().getModulationSlot (k);
        // A skipped slot leaves its panel, button and knob entries null, so the accessors return
        // null for it.
        if (slot.targetIndex < 0)
            continue; // a processor without modulation slots has no panels
        const auto name = slotName (k);

        auto* panel =
            createImagePanel (ArtworkData::ModulationSlotPanel_png, ArtworkData::ModulationSlotPanel_pngSize,
                              kSlotPanelPosition.x, kSlotPanelPosition.y, nullptr, true, false);
        // Stored at index k, which is also the slot's group number.
        modulationPanels[(size_t)k] = panel;

        for (int m = 0; m < 2; ++m)
        {
            const auto column = kLfoColumns[m];
            // For example "<target> LFO 2" for m = 1; the same text becomes the wave frame's
            // title.
            const auto title = name + " LFO " + juce::String (m + 1);
            createTitle (title, {column.x - 17, column.y - 30, 200, 20}, *panel);

            auto& midiButton = createMidiSetupButton (*panel);
            // Slot LFO buttons sit at 2k + m and sub panel buttons at 2 * group;
            // updateSpeedTypeControls uses the same 2 * group + lfo rule.
            midiSetupButtons[(size_t)(2 * k + m)] = &midiButton;

            const auto& lfo = slot.lfo[m];
            // Slot LFOs are bipolar, draw their scope trace from trace slot m and get the
            // copy/paste/link row. The four records are in the order intensity, speed type, loop
            // length, speed.
            buildLfoPanel (column.x, column.y, k, m, m, true, *panel, midiButton,
                           &lfoButtons[(size_t)lfoIndexOf (k, m)],
                           {lfo.intensity, lfo.speedType, lfo.loopLength, lfo.speed}, title);

            // Each slot LFO gets two sub panels, built hidden until their group is shown.
            buildSubModulationPanel (lfo.onIntensity,
                                     modulationGroupOfSubModulation (k, m, SubModulationKind::Intensity));
            buildSubModulationPanel (lfo.onSpeed,
                                     modulationGroupOfSubModulation (k, m, SubModulationKind::Speed));
        }

        // Ends as far from the panel's right edge as the LFO titles start from its left one.
        const int followerTitleX = kSlotFollowerColumn.x - 17;
        createTitle (name + " Envelope Follower",
                     {followerTitleX, 2, panel->getWidth() - kLfoColumns[0].x + 17 - followerTitleX, 20},
                     *panel);
        // A slot's envelope follower is always bipolar.
        buildEnvelopeFollowerKnobs (kSlotFollowerColumn.x, kSlotFollowerColumn.y, true, *panel,
                                    {slot.envelope[0], slot.envelope[1], slot.envelope[2], slot.envelope[3]});
    }

    // Filled once all the buttons exist; handleEvent refreshes them on each LfoSettingsChanged.
    updateClipboardHints();
}

void AudioEditorUnifiedModulation::createTitle (const juce::String& text, juce::Rectangle<int> bounds,
                                                juce::Component& panel)
{
    // The label goes into the given panel, not the main page, and is visible.
    auto* label = createLabel (text, kLabelFont, juce::Colour (kLabelColour), bounds, &panel);
    // The longest target names ("Filter 1 Resonance Envelope Follower") would not fit their
    // column: narrowed a little, they stay whole.
    label->setMinimumHorizontalScale (kTitleMinimumScale);
}

Button& AudioEditorUnifiedModulation::createMidiSetupButton (juce::Component& panel)
{
    // Two frames, at rest and under the mouse: the style that cuts a strip into two.
    auto* button = createButton (0, 0, ArtworkData::MidiSetupButton_png, ArtworkData::MidiSetupButton_pngSize,
                                 &panel, {}, ButtonStyle::TwoFrames);
    // The click shows the setup panel only if it still exists; with a null panel it does nothing.
    juce::Component::SafePointer<MidiSetupPanel> setup (midiSetupPanel);
    button->addClickCallbacks (
        [setup]
        {
            if (auto* p = setup.getComponent())
                p->setVisible (true);
        });
    return *button;
}

void AudioEditorUnifiedModulation::buildSubModulationPanel (const SubModulationRecords& records, int group)
{
    // Odd groups are speed panels and even groups intensity panels; speed also decides below
    // whether the sub LFO and its follower are bipolar.
    const bool speed = group % 2 == 1;
    const juce::String n (lfoNumberOfSubGroup (group));

    const auto* png =
        speed ? ArtworkData::ModulationSubPanelSpeed_png : ArtworkData::ModulationSubPanelIntensity_png;
    const int pngSize = speed ? ArtworkData::ModulationSubPanelSpeed_pngSize
                              : ArtworkData::ModulationSubPanelIntensity_pngSize;
    // Not opaque: its rounded corners show the page.
    auto* panel =
        createImagePanel (png, pngSize, kSubPanelPosition.x, kSubPanelPosition.y, nullptr, false, false);
    // Stored at its own group index, above the slot indices.
    modulationPanels[(size_t)group] = panel;

    const auto title = "LFO (for LFO " + n + (speed ? " Speed)" : " Intensity Multiplier)");
    createTitle (title, {18, 8, 200, 20}, *panel);

    auto& midiButton = createMidiSetupButton (*panel);
    // Index 2 * group, matching updateSpeedTypeControls, which passes lfo 0 for sub LFOs.
    midiSetupButtons[(size_t)(2 * group)] = &midiButton;

    // A sub LFO is LFO 0 of its group, draws from trace slot 2 and gets no copy/paste row (null
    // buttons).
    buildLfoPanel (kSubLfoColumn.x, kSubLfoColumn.y, group, 0, 2, speed, *panel, midiButton, nullptr,
                   {records.lfo[0], records.lfo[1], records.lfo[2], records.lfo[3]}, title);

    createTitle ("Env. Fol. (for LFO " + n + (speed ? " Speed)" : " Intensity)"), {383, 8, 180, 20}, *panel);
    // The follower of a speed panel is bipolar; that of an intensity panel is not.
    buildEnvelopeFollowerKnobs (
        kSubFollowerColumn.x, kSubFollowerColumn.y, speed, *panel,
        {records.envelope[0], records.envelope[1], records.envelope[2], records.envelope[3]});

    auto* back =
        createButton (kBackButtonPosition.x, kBackButtonPosition.y, ArtworkData::ModulationBackButton_png,
                      ArtworkData::ModulationBackButton_pngSize, panel, {}, ButtonStyle::Tinted);
    // The back button goes to the group of the slot this sub group belongs to.
    const int slotGroup = slotOfModulationGroup (group);
    back->addClickCallbacks ([this, slotGroup] { selectModulationGroup (slotGroup); });
}

void AudioEditorUnifiedModulation::buildLfoPanel (int x, int y, int group, int lfo, int traceSlot,
                                                  bool bipolar, juce::Component& panel, Button& midiButton,
                                                  LfoButtons* lfoButtonsToFill, const FourRecords& records,
                                                  const juce::String& title)
{
    // On a slot LFO, Intensity and Speed are modulation knobs that open their sub panels; a sub
    // LFO gets plain knobs, so there is no deeper level.
    const bool subLfo = isSubGroup (group);
    const auto& lfoSpeedHint = HintText::get (HintId::LfoSpeed);
    const auto& exactZeroHint = HintText::get (HintId::ExactZeroSavesCpu);

    if (const auto* intensity = records[0])
    {
        // The knob selects the intensity sub group of this slot LFO; it is centred and defaults to
        // 0.5.
        if (!subLfo)
            createKnobWithModulation (
                *intensity, "Intensity", x - 17, y + 7, formatBipolarPercent, 0.5f,
                (int)modulationGroupOfSubModulation (group, lfo, SubModulationKind::Intensity), true,
                exactZeroHint, &panel);
        else
            createKnob (*intensity, "Intensity", x - 17, y + 7,
                        bipolar ? formatBipolarPercent : formatPercent, 0.5f, bipolar,
                        bipolar ? exactZeroHint : juce::String (kLessCpuHint), &panel);
    }

    if (const auto* speedType = records[1])
    {
        // The speed type menu sits 61 right of the column; its item set depends on whether it
        // belongs to a sub LFO.
        auto* menu = createMenu (*speedType, x + 61, y, ArtworkData::LfoSpeedTypeMenu_png,
                                 ArtworkData::LfoSpeedTypeMenu_pngSize, 2, lfoSpeedHint, true, &panel);
        MenuItems::addLfoSpeedTypes (*menu, subLfo);
    }

    if (const auto* loopLength = records[2])
    {
        // The loop length menu shares the row at x + 178; updateSpeedTypeControls shows it only
        // for beat speed types.
        auto* menu = createMenu (*loopLength, x + 178, y, ArtworkData::LfoLoopLengthMenu_png,
                                 ArtworkData::LfoLoopLengthMenu_pngSize, 2, {}, true, &panel);
        MenuItems::addLoopLengths (*menu);
    }

    if (const auto* speed = records[3])
    {
        // The Speed knob sits 86 below the Intensity knob and, on a slot LFO, selects the speed
        // sub group.
        if (!subLfo)
            createKnobWithModulation (
                *speed, "Speed", x - 17, y + 93, formatLfoFrequency, 0.5f,
                (int)modulationGroupOfSubModulation (group, lfo, SubModulationKind::Speed), false, {},
                &panel);
        else
            createKnob (*speed, "Speed", x - 17, y + 93, formatLfoFrequency, 0.5f, false, {}, &panel);
    }

    midiButton.setTip (kMidiSetupHint);
    // The MIDI setup button, made at (0, 0) by createMidiSetupButton, is moved into the column
    // here.
    midiButton.setTopLeftPosition (x + 157, y - 2);

    buildWaveEditor (x, y, traceSlot, bipolar, subLfo, panel, title);

    // Only slot LFOs pass a row to fill.
    if (lfoButtonsToFill != nullptr)
    {
        auto& buttons = *lfoButtonsToFill;
        auto* copy =
            createButton (x + 62, y + 150, ArtworkData::LfoCopyButton_png, ArtworkData::LfoCopyButton_pngSize,
                          &panel, kCopyHint, ButtonStyle::ThreeFrames);
        auto* paste =
            createButtonWithHint (x + 108, y + 150, ArtworkData::LfoPasteButton_png,
                                  ArtworkData::LfoPasteButton_pngSize, &panel, ButtonStyle::ThreeFrames);
        auto* connect =
            createButtonWithHint (x + 157, y + 150, ArtworkData::LfoConnectButton_png,
                                  ArtworkData::LfoConnectButton_pngSize, &panel, ButtonStyle::ThreeFrames);
        // Connect and disconnect share one spot: updateClipboardHints shows connect only when the
        // LFO has no links and disconnect only when it has some, so at most one is visible.
        auto* disconnect =
            createButtonWithHint (x + 157, y + 150, ArtworkData::LfoDisconnectButton_png,
                                  ArtworkData::LfoDisconnectButton_pngSize, &panel, ButtonStyle::ThreeFrames);
        // m is the LFO within the slot; the processor applies it to the slot on show.
        copy->addClickCallbacks ([this, lfo] { getServices().copyLfo (lfo); });
        paste->addClickCallbacks ([this, lfo] { getServices().pasteLfo (lfo); });
        connect->addClickCallbacks ([this, lfo] { getServices().linkLfo (lfo); });
        disconnect->addClickCallbacks ([this, lfo] { getServices().unlinkLfo (lfo); });
        // Stored in the order copy, paste, connect, disconnect; getLfoButton and
        // updateClipboardHints index them that way.
        buttons = {copy, paste, connect, disconnect};
    }
}

void AudioEditorUnifiedModulation::buildWaveEditor (int x, int y, int traceSlot, bool bipolar, bool subLfo,
                                                    juce::Component& panel, const juce::String& title)
{
    // One shared set of wave points backs every editor; without it, or once kNumWaves editors
    // exist, no editor is built.
    auto* data = getAudioProcessor().getWavePoints();
    const int n = waveControlCount;
    if (data == nullptr || n >= kNumWaves)
        return; // a processor without waves has no wave editors

    // Slot LFOs draw from trace slot 0 or 1 (their LFO number) and sub LFOs from slot 2; a null
    // trace leaves the editor without one.
    auto* traces = getServices().getScopeTrace (traceSlot);
    // The trace behind a drawn wave is swept in step with its LFO, so the audio lines up with the
    // cycle on show.
    if (traces != nullptr)
        for (int b = 0; b < ScopeTrace::kNumBuffers; ++b)
            traces->buffer (b).setFreeRunning (false);
    auto wave = std::make_unique<WaveControl> (*this, *data, kWaveWidth, kWaveHeight, kWaveMargin,
                                               kAccentColour, traces);
    wave->setReadoutCaption ("y");
    // Bipolar editors read out signed values; unipolar ones use the doubled format.
    wave->setReadoutFormatter (bipolar ? formatBipolar2Decimals : formatDoubled2Decimals);
    auto& control = *wave;
    waveControls[(size_t)n] = &control;
    // The nth editor built edits wave n and is stored at index n, so the order panels are built in
    // decides which wave each editor shows.
    control.bindWave (n);

    // The tool row: delete | steps drawing, snap | four shapes, randomize | move left, right |
    // undo, redo. A plain click runs the command, a Shift-click its fine variant where it has one.
    auto row = std::make_unique<ButtonRow> (*this, 0, 6, ButtonRow::Alignment::KeepLeft);
    using M = WaveControl::WaveModifier;
    enum class Action
    {
        Command,
        StepsDrawing,
        SnapToGrid
    };
    struct Tool
    {
        // newGroup starts a new group in the row, giving the grouping listed above.
        bool newGroup;
        const char* png;
        int pngSize;
        ButtonStyle style;
        HintId hint;
        Action action;
        M command;
        // Only the move tools have a different Shift command; the others repeat their plain
        // command.
        M shiftCommand;
    };
    using namespace ArtworkData;
    constexpr auto tinted = ButtonStyle::Tinted;
    constexpr auto toggle = ButtonStyle::TintedAccentToggle;
    constexpr auto command = Action::Command;
    // clang-format off
    const Tool tools[] = {
        {true,  WaveToolDelete_png,       WaveToolDelete_pngSize,       tinted, HintId::DeletePoints,   command, M::DeleteSelected, M::DeleteSelected},
        {true,  WaveToolStepsDrawing_png, WaveToolStepsDrawing_pngSize, toggle, HintId::StepsDrawing,   Action::StepsDrawing, {}, {}},
        {false, WaveToolSnapToGrid_png,   WaveToolSnapToGrid_pngSize,   toggle, HintId::SnapToWaveGrid, Action::SnapToGrid,   {}, {}},
        {true,  WaveToolSine_png,         WaveToolSine_pngSize,         tinted, HintId::WaveSine,       command, M::ShapeSine,     M::ShapeSine},
        {false, WaveToolSaw_png,          WaveToolSaw_pngSize,          tinted, HintId::WaveSaw,        command, M::ShapeSawDown,  M::ShapeSawDown},
        {false, WaveToolSquare_png,       WaveToolSquare_pngSize,       tinted, HintId::WaveSquare,     command, M::ShapeSquare,   M::ShapeSquare},
        {false, WaveToolTriangle_png,     WaveToolTriangle_pngSize,     tinted, HintId::WaveTriangle,   command, M::ShapeTriangle, M::ShapeTriangle},
        {false, WaveToolRandomize_png,    WaveToolRandomize_pngSize,    tinted, HintId::RandomizeWave,  command, M::Randomize,     M::Randomize},
        {true,  WaveToolMoveLeft_png,     WaveToolMoveLeft_pngSize,     tinted, HintId::MoveWaveLeft,   command, M::NudgeLeft,     M::NudgeLeftShift},
        {false, WaveToolMoveRight_png,    WaveToolMoveRight_pngSize,    tinted, HintId::MoveWaveRight,  command, M::NudgeRight,    M::NudgeRightShift},
        {true,  WaveToolUndo_png,         WaveToolUndo_pngSize,         tinted, HintId::UndoWave,       command, M::Undo,          M::Undo},
        {false, WaveToolRedo_png,         WaveToolRedo_pngSize,         tinted, HintId::RedoWave,       command, M::Redo,          M::Redo},
    };
    // clang-format on
    for (const auto& tool : tools)
    {
        auto* button =
            row->addButton (tool.newGroup, tool.png, tool.pngSize, HintText::get (tool.hint), tool.style);
        switch (tool.action)
        {
        case Action::StepsDrawing:
            // The switch is shared by every wave editor: the button follows the editors' posts.
            button->addClickCallbacks ([&control] { control.toggleStepsDrawing(); });
            button->followEvents (EventId::StepsDrawingOn, EventId::StepsDrawingOff);
            // No notification, so building the button triggers no click.
            button->setToggleState (data->stepsDrawing, juce::dontSendNotification);
            break;
        case Action::SnapToGrid:
            button->addClickCallbacks ([&control] { control.toggleSnapToGrid(); });
            button->followEvents (EventId::SnapToGridOn, EventId::SnapToGridOff);
            button->setToggleState (data->snapToGrid, juce::dontSendNotification);
            break;
        case Action::Command:
            // The first callback runs on a plain click and the second on a Shift-click.
            button->addClickCallbacks ([&control, m = tool.command] { control.applyModifier (m); },
                                       [&control, m = tool.shiftCommand] { control.applyModifier (m); });
            break;
        }
    }
    // The medium and large layouts are sized from the main page, the large one also from its top
    // and height.
    const int width = getBackground().getWidth();
    // The frame takes the wave editor and its tool row and switches between the three layouts;
    // ownWidget keeps it for the editor's lifetime.
    auto& frame = ownWidget (std::make_unique<ResizableWaveControl> (
        *this, std::move (wave), std::move (row), smallWaveLayout (x, y), mediumWaveLayout (subLfo, width),
        largeWaveLayout (width, getBackground().getY(), getBackground().getHeight()), title));
    // Pushed in step with waveControls, so frame n holds wave editor n.
    waveFrames.push_back (&frame);
    // Added after the knobs and menus, so it lies on top of them in the panel.
    panel.addAndMakeVisible (frame);

    // The enlarge button at (x + 311, y + 1) switches the frame to its medium size; it stops doing
    // anything once the frame is gone.
    auto* open = createButton (x + 311, y + 1, ArtworkData::WaveEnlargeButton_png,
                               ArtworkData::WaveEnlargeButton_pngSize, &panel, {}, ButtonStyle::Tinted);
    juce::Component::SafePointer<ResizableWaveControl> framePointer (&frame);
    open->addClickCallbacks (
        [framePointer]
        {
            if (auto* f = framePointer.getComponent())
                f->setWaveSize (ResizableWaveControl::WaveSize::Medium);
        });

    // Counted last, so the early return above leaves the count unchanged.
    ++waveControlCount;
}

void AudioEditorUnifiedModulation::buildEnvelopeFollowerKnobs (int x, int y, bool bipolar,
                                                               juce::Component& panel,
                                                               const FourRecords& records)
{
    // Same rules as a sub LFO's intensity knob: bipolar knobs are centred with the exact-zero
    // hint.
    if (const auto* intensity = records[0])
        createKnob (*intensity, "Intensity", x - 17, y + 7, bipolar ? formatBipolarPercent : formatPercent,
                    0.5f, bipolar,
                    bipolar ? HintText::get (HintId::ExactZeroSavesCpu) : juce::String (kLessCpuHint),
                    &panel);
    // Attack, hold and decay readouts are stacked 18 pixels apart and default to 0.5, 0.1 and 0.5.
    if (const auto* attack = records[1])
        createParamDisplay (attack->index, x + 95, y, {}, &panel, 0.5f);
    if (const auto* hold = records[2])
        createParamDisplay (hold->index, x + 87, y + 18, {}, &panel, 0.1f);
    if (const auto* decay = records[3])
        createParamDisplay (decay->index, x + 94, y + 36, {}, &panel, 0.5f);
}

// ---- showing a group ---------------------------------------------------------------------------------

void AudioEditorUnifiedModulation::selectModulationGroup (int group)
{
    // An out-of-range group is ignored and nothing is written.
    if (group < 0 || group >= kNumModulationGroups)
        return;
    const int index = ParameterIndices::visibleModulation;
    auto& processor = getAudioProcessor();
    // The editor's cache and its own step notification come first, so the editor follows the
    // choice before the processor applies it; the processor's later echo is handled in
    // showModulationGroup.
    processor.getEditorCache().setStep (index, group);
    notifyStepChanged (index, group);
    // The begin/end pair brackets the write as one gesture for the host.
    beginParameterGesture (index);
    processor.setParameterStepFromGui (index, group, true);
    endParameterGesture (index);
}

void AudioEditorUnifiedModulation::showModulationGroup (int group)
{
    if (group < 0 || group >= kNumModulationGroups)
        return;

    // Showing a sub group first shows its slot, which hides every sub panel and fades the slot
    // panel in; the loop then shows only the chosen sub panel at once, without a fade, and
    // highlights only its knob.
    if (isSubGroup (group))
    {
        showModulationGroup (slotOfModulationGroup (group));
        for (int i = ModulationGroup::FirstSubModulation; i < kNumModulationGroups; ++i)
        {
            if (auto* panel = modulationPanels[(size_t)i])
                panel->setVisible (i == group);
            if (auto* knob = groupKnobs[(size_t)i])
                knob->setModulationHighlighted (i == group);
        }
    }
    else
    {
        for (int i = 0; i < kNumModulationGroups; ++i)
        {
            // On a slot group every sub panel is hidden and only the knob of this group, if any,
            // is highlighted.
            if (auto* panel = modulationPanels[(size_t)i]; panel != nullptr && isSubGroup (i))
                panel->setVisible (false);
            // A group whose knob the page does not have is skipped.
            if (auto* knob = groupKnobs[(size_t)i])
                knob->setModulationHighlighted (i == group);
        }

        // The glow goes under the main-page knob of the slot's target.
        juce::Rectangle<int> target;
        // The first control bound to the slot's target that has a component gives the bounds; with
        // none, the underlay gets an empty rectangle.
        for (auto* control : getBoundControls (getServices().getModulationSlot (group).targetIndex))
            if (auto* component = control->getComponent())
            {
                target = component->getBounds();
                break;
            }
        underlay->setTarget (target);

        // The processor echoes every change it applies, the user's too: the group already
        // fading in keeps fading rather than starting again.
        const bool alreadyComing = group == requestedGroup && fadeAlpha < 1.0f;
        requestedGroup = group;
        // A call for the group already fully on show starts no fade.
        if (group != shownGroup && !alreadyComing)
            fadeAlpha = 0.0f;
    }

    // Any change of group puts every enlarged wave frame back to its small size.
    for (auto* frame : waveFrames)
        frame->setWaveSize (ResizableWaveControl::WaveSize::Small);
}

void AudioEditorUnifiedModulation::timerCallback()
{
    // The base tick runs on every call, before the fade returns early.
    AudioEditorExtended::timerCallback();

    // fadeAlpha at 1 means no fade is running.
    if (fadeAlpha >= 1.0f)
        return;
    auto* oldPanel = modulationPanels[(size_t)shownGroup];
    auto* newPanel = modulationPanels[(size_t)requestedGroup];
    // Back to the panel on show during a fade towards another: it is there already.
    const bool backToShown =
        newPanel != nullptr && newPanel == oldPanel && newPanel->isVisible() && newPanel->getAlpha() >= 1.0f;
    fadeAlpha = backToShown ? 1.0f : fadeAlpha + kFadeStep;
    if (newPanel != nullptr)
    {
        // The old panel goes behind the new one, so the new one fades in over it.
        if (oldPanel != nullptr && oldPanel != newPanel)
            oldPanel->toBehind (newPanel);
        // Clamped because the last step can overshoot 1.
        newPanel->setAlpha (juce::jmin (fadeAlpha, 1.0f));
        newPanel->setVisible (true);
    }
    // Five steps of a fifth do not always add up to exactly 1 in floats.
    if (fadeAlpha >= 1.0f - 1.0e-4f)
    {
        fadeAlpha = 1.0f;
        if (newPanel != nullptr)
            newPanel->setAlpha (1.0f);
        // Only slot panels are hidden here, all but the requested one; showModulationGroup has
        // already set the sub panels.
        for (int k = 0; k < kNumModulationSlots; ++k)
            if (auto* panel = modulationPanels[(size_t)k]; panel != nullptr && k != requestedGroup)
                panel->setVisible (false);
        // From here on the group is on show, and a later call for it starts no fade.
        shownGroup = requestedGroup;
    }
}

void AudioEditorUnifiedModulation::handleEvent (const Event& event)
{
    // The hints are refreshed before the layers below handle the same event.
    if (event.id == EventId::LfoSettingsChanged)
        updateClipboardHints();
    AudioEditorExtended::handleEvent (event);
}

// ---- parameters ---------------------------------------------------------------------------------------

void AudioEditorUnifiedModulation::parameterStepChanged (int parameterIndex, int step)
{
    // The MIDI input step decides whether the channel menu is shown.
    if (parameterIndex == ParameterIndices::midiIn)
    {
        // The host's MIDI is not filtered by channel.
        setParameterVisible (ParameterIndices::midiInChannel, MidiSetupPanel::showsChannelMenu (step));
        return;
    }
    if (parameterIndex == ParameterIndices::midiInOctave || parameterIndex == ParameterIndices::midiInNote)
    {
        // The other of the two as the editor shows it: the processor may not have applied a
        // change the user just made.
        const auto stepOf = [this, parameterIndex, step] (int index)
        {
            if (index == parameterIndex)
                return step;
            const auto entry = getAudioProcessor().getEditorCache().get (index);
            const auto* record = getAudioProcessor().getParameterRecord (index);
            return entry.stepped || record == nullptr ? entry.step
                                                      : stepOfValue (entry.value, record->numSteps);
        };
        setParameterVisible (ParameterIndices::midiInNote,
                             MidiSetupPanel::showsNoteMenu (stepOf (ParameterIndices::midiInOctave),
                                                            stepOf (ParameterIndices::midiInNote)));
        return;
    }
    if (parameterIndex == ParameterIndices::visibleModulation)
    {
        // This is where the "Visible Modulation" step, written by selectModulationGroup or by the
        // host, reaches the panels.
        showModulationGroup (step);
        return;
    }

    // Each slot LFO has three speed type parameters: its own and those of its intensity and speed
    // sub LFOs. The matching candidate gives the loop length and Speed parameters to update and
    // the group and LFO of its MIDI setup button.
    for (int k = 0; k < kNumModulationSlots; ++k)
    {
        const auto& slot = getServices().getModulationSlot (k);
        for (int m = 0; m < 2; ++m)
        {
            const auto& lfo = slot.lfo[m];
            struct Candidate
            {
                const ParameterRecord* speedType;
                const ParameterRecord* loopLength;
                const ParameterRecord* speed;
                int group;
                int lfo;
            };
            const Candidate candidates[] = {
                {lfo.speedType, lfo.loopLength, lfo.speed, k, m},
                {lfo.onIntensity.lfo[1], lfo.onIntensity.lfo[2], lfo.onIntensity.lfo[3],
                 modulationGroupOfSubModulation (k, m, SubModulationKind::Intensity), 0},
                {lfo.onSpeed.lfo[1], lfo.onSpeed.lfo[2], lfo.onSpeed.lfo[3],
                 modulationGroupOfSubModulation (k, m, SubModulationKind::Speed), 0},
            };
            // A candidate counts only when all three of its records exist; the first match ends
            // the search.
            for (const auto& c : candidates)
                if (c.speedType != nullptr && c.speedType->index == parameterIndex &&
                    c.loopLength != nullptr && c.speed != nullptr)
                {
                    // The step just shown, which the processor may not have applied yet.
                    updateSpeedTypeControls (c.speedType->numSteps, c.loopLength->index, c.speed->index,
                                             c.group, c.lfo, valueOfStep (step, c.speedType->numSteps));
                    return;
                }
        }
    }
}

void AudioEditorUnifiedModulation::updateSpeedTypeControls (int stepCount, int loopLengthIndex,
                                                            int speedIndex, int group, int lfo, float value)
{
    // With no steps there is nothing to choose.
    if (stepCount <= 0)
        return;
    // The small epsilon keeps float error from rounding down: with 8 steps, a value of 0.6249999
    // still gives 8 * 0.6250099 = 5.00008, so step 5. The clamp turns 1.0 (8) into 7.
    const int s = juce::jlimit (0, stepCount - 1, (int)((float)stepCount * (value + 0.00001f)));

    // Steps above 6 leave the Speed knob and loop length menu as they are.
    if (s <= 6)
    {
        if (isBeatSpeedType (s))
        {
            setParameterVisible (speedIndex, false);
            setParameterVisible (loopLengthIndex, true);
        }
        else
        {
            setParameterVisible (speedIndex, true);
            // "Pitch -> Rate" takes its rate from the note.
            setParameterEnabled (speedIndex, s != 4);
            setParameterVisible (loopLengthIndex, false);
        }
    }

    // The MIDI setup button is shown only for steps 2 to 6, found by the same 2 * group + lfo
    // index used when building.
    if (auto* button = getMidiSetupButton (2 * group + lfo))
        button->setVisible (s >= 2 && s <= 6);
}

// ---- clipboard and links --------------------------------------------------------------------------------

void AudioEditorUnifiedModulation::updateClipboardHints()
{
    auto& services = getServices();
    const auto& clipboard = services.getLfoClipboard();
    const auto& links = services.getLfoLinks();
    // The clipboard counts only when it is valid and its source is an LFO that exists.
    const bool full = clipboard.valid && isValidLfo (clipboard.source);

    // LFO v is LFO v % 2 + 1 of slot v / 2: v = 5 reads "LFO 2 from " followed by slot 2's name.
    const auto lfoFrom = [this] (int v)
    { return "LFO " + juce::String (v % 2 + 1) + " from " + slotName (v / 2); };
    const auto source = full ? lfoFrom (clipboard.source) : juce::String();

    for (int u = 0; u < kNumLfos; ++u)
    {
        // Bit v set means this LFO is linked to LFO v; bits beyond the LFOs are masked off.
        const uint32_t mask = links.mask (u) & LfoLinkMasks::kAllLfosMask;
        auto& buttons = lfoButtons[(size_t)u];
        // Entries of skipped slots are null and stay null through the cast, so those LFOs are
        // passed over.
        auto* paste = dynamic_cast<ButtonWithHint*> (buttons[1]);
        auto* connect = dynamic_cast<ButtonWithHint*> (buttons[2]);
        auto* disconnect = dynamic_cast<ButtonWithHint*> (buttons[3]);

        if (paste != nullptr)
        {
            // Paste is shown whenever the clipboard is full, on the source LFO too.
            paste->setVisible (full);
            if (full)
                paste->setHintText ("Currently in the clipboard:\n" + source +
                                    "\n\nClick to paste ALL settings (except for the Intensity control) "
                                    "from the clipboard to this LFO.");
        }

        // Connect needs an unlinked LFO, a full clipboard and a source other than this LFO.
        const bool connectShown = mask == 0 && full && clipboard.source != u;
        if (connect != nullptr)
        {
            connect->setVisible (connectShown);
            if (connectShown)
                connect->setHintText ("Currently in the clipboard:\n" + source +
                                      "\n\nClick to paste and connect it to this LFO.");
        }

        if (disconnect != nullptr)
        {
            // Shown exactly when the LFO has a link, which is exactly when connect is hidden.
            disconnect->setVisible (mask != 0);
            if (mask != 0)
            {
                juce::String text ("This LFO is connected to:\n");
                // Each linked LFO gets its own line in the hint.
                for (int v = 0; v < kNumLfos; ++v)
                    if ((mask & (1u << v)) != 0)
                        text << "- " << lfoFrom (v) << "\n";
                text << "\nClick to disconnect it.";
                disconnect->setHintText (text);
            }
        }

        // Every wave of a linked LFO is highlighted, and unhighlighted once it has no links.
        for (int r = 0; r < kWavesPerLfo; ++r)
            if (auto* wave = waveControls[(size_t)waveIndexOf (u, r)])
                wave->setHighlighted (mask != 0);
    }
}

} // namespace tw
