#include "editor/window/AudioEditor.h"

#include "common/EditorLayout.h"
#include "common/HintText.h"
#include "core/processor/AudioProcessorBase.h"
#include "dsp/Filter.h"
#include "dsp/SallenKeyFilter.h"
#include "dsp/ToneTarnwhistler.h"
#include "editor/widgets/Font.h"
#include "editor/widgets/Knob.h"
#include "editor/widgets/Label.h"
#include "editor/widgets/Menu.h"
#include "editor/widgets/MidiMapClient.h"
#include "editor/window/Footer.h"
#include "nodes/ParameterLayout.h"
#include "nodes/ParameterStore.h"

#include <ArtworkData.h>

#include <cmath>

namespace tw
{

namespace
{
constexpr int kMenuFrames = 2;

// The cutoff knobs' labels sit lower than a knob's, under the large frame, the value in a
// larger font; the knob grows to hold them.
constexpr int kCutoffTitleY = 145;
constexpr int kCutoffValueY = 159;
constexpr int kCutoffValueFont = 2;
constexpr int kCutoffExtraHeight = 10;

// Where the learn popup of the per-filter pan and volume knobs opens: away from the middle.
constexpr int kPopupLeft = 1;
constexpr int kPopupRight = 2;

const char* const kLinkHint = "Click this button to link/unlink both cutoff knobs.";
const char* const kFilterPanHint =
    "Note that individual filter panning is only available in \"Parallel\" mode.";
const char* const kFilterVolumeHint =
    "Note that individual filter volume is only available in \"Parallel\" mode.";
const char* const kResonanceDistortionMenuHint = "Choose an algorithm for resonance distortion. ";
const char* const kResonanceDistortionKnobHint = "Fine-tune the resonance distortion.";

bool isSallenKey (int typeStep) noexcept
{
    return typeStep >= (int)FilterType::SallenKey12Lp && typeStep <= (int)FilterType::SallenKey24Notch;
}

ModulationGroup::ModulationGroup groupOf (int filter, ModulationGroup::ModulationGroup filter1Group)
{
    constexpr int groupsPerFilter = ModulationGroup::Filter2Cutoff - ModulationGroup::Filter1Cutoff;
    return static_cast<ModulationGroup::ModulationGroup> (filter1Group + groupsPerFilter * filter);
}
} // namespace

// Passes only the pointer's entering and leaving of a component on to another component.
class AudioEditor::HoverForwarder : public juce::MouseListener
{
public:
    HoverForwarder (juce::Component& source, juce::Component& target) : source (&source), target (&target)
    {
        source.addMouseListener (this, true);
    }

    ~HoverForwarder() override
    {
        if (auto* component = source.getComponent())
            component->removeMouseListener (this);
    }

    void mouseEnter (const juce::MouseEvent& e) override
    {
        if (auto* component = target.getComponent())
            component->mouseEnter (e.getEventRelativeTo (component));
    }

    void mouseExit (const juce::MouseEvent& e) override
    {
        if (auto* component = target.getComponent())
            component->mouseExit (e.getEventRelativeTo (component));
    }

private:
    juce::Component::SafePointer<juce::Component> source;
    juce::Component::SafePointer<juce::Component> target;
};

AudioEditor::AudioEditor (AudioProcessorBase& processor) : AudioEditorUnifiedModulation (processor)
{
    // The filter section: filter 1 on the left, filter 2 on the right, the routing and the
    // master controls between them.
    buildFilter (0);
    buildFilter (1);
    buildMasterSection();

    // After the main page's knobs, which select the slot panels.
    buildModulationPanels();

    // The footer lies above the pages and below every overlay.
    footer = &ownWidget (std::make_unique<Footer> (*this));
    addAndMakeVisible (*footer);
    footer->toBack();
    placePagesBehind (*footer);
    // The keyboard's home lies in the footer, which is on screen with either page.
    footer->addAndMakeVisible (getKeyboardHome());

    // Last: the first tick then shows every parameter and applies every enabling rule.
    startRefreshTimer();
}

AudioEditor::~AudioEditor()
{
    // Before any layer takes its widgets down: the synchronisation stops reporting to this
    // editor, the processor stops writing for it and stops forwarding events to it.
    detachFromPresetManager();
    detachFromProcessor();
}

void AudioEditor::releaseProcessorParts()
{
    detachFromPresetManager();
    detachFromProcessor();
    linkHoverForwarders = {};
    cutoffKnobs = {};
    cutoffLinkButtons = {};
    footer = nullptr;
    AudioEditorUnifiedModulation::releaseProcessorParts();
}

KnobWithModulation* AudioEditor::createModulatedKnob (const ParameterRecord& record,
                                                      const juce::String& title, juce::Point<int> position,
                                                      ValueFormatter formatter, int group, bool centred,
                                                      const void* strip, int stripSize,
                                                      const void* disabledStrip, int disabledStripSize)
{
    // The modulation layer's createKnobWithModulation keeps the knob as its group's knob and
    // gives the modulate button its click.
    return createKnobWithModulation (record, title, position.x, position.y, formatter, 0.5f,
                                     static_cast<ModulationGroup::ModulationGroup> (group), centred, {},
                                     nullptr, strip, stripSize, disabledStrip, disabledStripSize);
}

void AudioEditor::buildFilter (int f)
{
    using namespace EditorLayout;
    const auto i = (size_t)f;
    auto& filter = getParameterStore().filters[i];

    auto* typeMenu = createMenu (filter.type, kFilterTypeMenuPositions[i].x, kFilterTypeMenuPositions[i].y,
                                 ArtworkData::FilterTypeMenu_png, ArtworkData::FilterTypeMenu_pngSize,
                                 kMenuFrames, HintText::get (HintId::FilterType), true, nullptr);
    MenuItems::addFilterTypes (*typeMenu);

    // The cutoff: the large knob, its labels lower and the value larger.
    auto* cutoff = createModulatedKnob (
        filter.cutoff.record, "Cutoff", kCutoffKnobPositions[i], formatCutoffFrequency,
        groupOf (f, ModulationGroup::Filter1Cutoff), false, ArtworkData::KnobFilmStripLarge_png,
        ArtworkData::KnobFilmStripLarge_pngSize, ArtworkData::KnobFilmStripLargeDisabled_png,
        ArtworkData::KnobFilmStripLargeDisabled_pngSize);
    if (auto* title = cutoff->getTitleLabel())
        title->setTopLeftPosition (0, kCutoffTitleY);
    if (auto* value = cutoff->getValueLabel())
    {
        // As high as its larger font, or the tops of the figures would be cut off.
        const Font font (kCutoffValueFont);
        value->setFont (font);
        value->setBounds (0, kCutoffValueY, value->getWidth(),
                          juce::jmax (value->getHeight(), (int)std::ceil (font.getHeight())));
        value->setJustificationType (juce::Justification::centredBottom);
    }
    cutoff->setSize (cutoff->getWidth(), cutoff->getHeight() + kCutoffExtraHeight);
    cutoff->setTip (HintText::get (HintId::Cutoff));
    cutoffKnobs[i] = cutoff;

    const auto linkPosition = cutoffLinkTogglePosition (f);
    auto* link = createToggleButton (linkPosition.x, linkPosition.y, ArtworkData::CutoffLinkButton_png,
                                     ArtworkData::CutoffLinkButton_pngSize, ParameterIndices::filterLinked,
                                     nullptr, kLinkHint, ButtonStyle::OnOffHoverFrames);
    cutoffLinkButtons[i] = link;
    linkHoverForwarders[i] = std::make_unique<HoverForwarder> (*link, *cutoff);

    createKnob (filter.drive.record, "Drive", kDriveKnobPositions[i].x, kDriveKnobPositions[i].y,
                formatBipolarPercentInteger, 0.5f, true, HintText::get (HintId::NegativeLoud), nullptr);

    auto* resonance =
        createModulatedKnob (filter.resonance.record, "Resonance", kResonanceKnobPositions[i],
                             formatPercentInteger, groupOf (f, ModulationGroup::Filter1Resonance), false);
    resonance->setTip (HintText::get (HintId::SallenKeyResonance));

    const int popupSide = f == 0 ? kPopupLeft : kPopupRight;
    auto* pan = createModulatedKnob (filter.pan.record, "Pan", kFilterPanKnobPositions[i], formatPan,
                                     groupOf (f, ModulationGroup::Filter1Pan), true);
    pan->getMidiMapClient()->popupSide = popupSide;
    pan->setTip (kFilterPanHint);

    auto* volume = createModulatedKnob (filter.volume.record, "Volume", kFilterVolumeKnobPositions[i],
                                        formatDecibels, groupOf (f, ModulationGroup::Filter1Volume), false);
    volume->getMidiMapClient()->popupSide = popupSide;
    volume->setTip (kFilterVolumeHint);

    auto* distortionMenu = createMenu (
        filter.clipping, kResonanceDistortionMenuPositions[i].x, kResonanceDistortionMenuPositions[i].y,
        ArtworkData::ResonanceDistortionMenu_png, ArtworkData::ResonanceDistortionMenu_pngSize, kMenuFrames,
        kResonanceDistortionMenuHint + HintText::get (HintId::SallenKeyResonance), true, nullptr);
    MenuItems::addResonanceDistortions (*distortionMenu);

    createKnob (filter.resonanceDistortion, "Res. Dist", kResonanceDistortionKnobPositions[i].x,
                kResonanceDistortionKnobPositions[i].y, formatMultiplier, 0.5f, true,
                kResonanceDistortionKnobHint, nullptr);
}

void AudioEditor::buildMasterSection()
{
    using namespace EditorLayout;
    auto& store = getParameterStore();

    auto* routing = createMenu (store.filterRouting, kRoutingMenuPosition.x, kRoutingMenuPosition.y,
                                ArtworkData::FilterRoutingMenu_png, ArtworkData::FilterRoutingMenu_pngSize,
                                kMenuFrames, HintText::get (HintId::FilterRouting), true, nullptr);
    MenuItems::addFilterRoutings (*routing);

    createModulatedKnob (store.masterPan.record, "Pan", kMasterPanKnobPosition, formatPan,
                         ModulationGroup::MasterPan, true);
    createModulatedKnob (store.masterVolume.record, "Volume", kMasterVolumeKnobPosition, formatDecibels,
                         ModulationGroup::MasterVolume, false);
    createKnob (store.mix.record, "Mix", kMixKnobPosition.x, kMixKnobPosition.y, formatPercentInteger, 1.0f,
                false, HintText::get (HintId::Mix), nullptr);
}

// ---- the rules of the filter section ---------------------------------------------------------

void AudioEditor::attachPresetManager (PresetManager* manager)
{
    AudioEditorUnifiedModulation::attachPresetManager (manager);
    if (footer != nullptr)
        footer->getUpdateLink().setLink (getUpdatePageUrl());
}

void AudioEditor::parameterStepChanged (int parameterIndex, int step)
{
    auto& store = getParameterStore();

    if (parameterIndex == ParameterIndices::filterRouting)
    {
        // Each filter's own pan and volume act only on parallel filters.
        const bool parallel = step != (int)FilterRouting::Serial;
        for (auto& filter : store.filters)
        {
            setParameterEnabled (filter.volume.record.index, parallel);
            setParameterEnabled (filter.pan.record.index, parallel);
        }
        return;
    }

    if (parameterIndex == ParameterIndices::filterLinked)
    {
        for (size_t f = 0; f < cutoffKnobs.size(); ++f)
        {
            auto* knob = cutoffKnobs[f];
            auto* other = cutoffKnobs[1 - f];
            if (knob != nullptr && other != nullptr)
                knob->setRelativeParameter (step != 0 ? other->getParameterIndex() : -1);
        }
        return;
    }

    for (int f = 0; f < 2; ++f)
    {
        const auto& filter = store.filters[(size_t)f];
        if (parameterIndex == filter.type.index)
        {
            updateFilterControls (f, step, shownStep (filter.clipping));
            return;
        }
        if (parameterIndex == filter.clipping.index)
        {
            updateFilterControls (f, shownStep (filter.type), step);
            return;
        }
    }

    AudioEditorUnifiedModulation::parameterStepChanged (parameterIndex, step);
}

void AudioEditor::updateFilterControls (int f, int typeStep, int clippingStep)
{
    const auto& filter = getParameterStore().filters[(size_t)f];
    const bool sallenKey = isSallenKey (typeStep);
    const bool soft = clippingStep == (int)ResonanceDistortionMode::Soft;

    setParameterEnabled (filter.cutoff.record.index, typeStep != (int)FilterType::Off);
    // The 6 dB types have no resonance.
    setParameterEnabled (filter.resonance.record.index, typeStep > (int)FilterType::Clean6Hp);
    // Drive and resonance distortion belong to the Sallen-Key filters; "Hard" has no amount.
    setParameterEnabled (filter.drive.record.index, sallenKey);
    setParameterEnabled (filter.resonanceDistortion.index, sallenKey && soft);
    setParameterEnabled (filter.clipping.index, sallenKey);
}

int AudioEditor::shownStep (const ParameterRecord& record) const noexcept
{
    // The cache, not the processor: a step the user just chose is shown there before the audio
    // side has applied it, and every control shows the cache.
    const auto entry = getAudioProcessor().getEditorCache().get (record.index);
    if (entry.stepped)
        return juce::jlimit (0, juce::jmax (0, record.numSteps - 1), (int)entry.step);
    return stepOfValue (entry.value, record.numSteps);
}

} // namespace tw
