#pragma once

#include "editor/window/AudioEditorUnifiedModulation.h"

#include <array>
#include <memory>

namespace tw
{

class ButtonToggleParameter;
class KnobWithModulation;
struct ParameterRecord;

// The editor window the processor creates when the host opens it: the last layer of the
// editor chain, with the filter section of the main page, the modulation panels and the footer.
// Its constructor ends by attaching to the processor and starting the refresh timer, once every
// control exists; its destructor detaches first.
//
// The filter section keeps itself consistent: a filter's controls are enabled only where its
// type uses them, the per-filter pan and volume only in parallel routing, and with "Filter
// Linked" on each cutoff knob moves the other cutoff by the same amount. These rules follow the
// editor's cache (the value every control shows), so they hold for host changes, programs and
// the user's own moves alike; the first refresh tick sets them.
//
// Message thread only.
class Footer;

class AudioEditor : public AudioEditorUnifiedModulation
{
public:
    explicit AudioEditor (AudioProcessorBase& processor);
    ~AudioEditor() override;

    // The enabling and link rules of the filter section; every other parameter goes to the
    // modulation layer.
    void parameterStepChanged (int parameterIndex, int step) override;

    // The preset side, then the footer's update link, which follows the web-site preference.
    void attachPresetManager (PresetManager* manager) override;

    Footer& getFooter() const noexcept { return *footer; }

    // filter: 0 or 1. The cutoff knob, and the button that links both cutoffs, of a filter.
    KnobWithModulation& getCutoffKnob (int filter) const noexcept { return *cutoffKnobs[(size_t)filter]; }
    ButtonToggleParameter& getCutoffLinkButton (int filter) const noexcept
    {
        return *cutoffLinkButtons[(size_t)filter];
    }

protected:
    void releaseProcessorParts() override;

private:
    class HoverForwarder;

    void buildFilter (int filter);
    void buildMasterSection();
    // The one place the main page's modulated knobs are made (the modulation layer keeps each
    // knob for its group and gives its modulate button the click that shows the group's panel).
    KnobWithModulation* createModulatedKnob (const ParameterRecord& record, const juce::String& title,
                                             juce::Point<int> position, ValueFormatter formatter, int group,
                                             bool centred, const void* strip = nullptr, int stripSize = 0,
                                             const void* disabledStrip = nullptr, int disabledStripSize = 0);

    // Enables the controls of one filter that its type and resonance distortion use.
    void updateFilterControls (int filter, int typeStep, int clippingStep);
    // The step the editor shows for a stepped parameter: its cache entry.
    int shownStep (const ParameterRecord& record) const noexcept;

    Footer* footer = nullptr;
    std::array<KnobWithModulation*, 2> cutoffKnobs{};
    std::array<ButtonToggleParameter*, 2> cutoffLinkButtons{};
    // Hovering a link button lights its cutoff knob; only the pointer's entering and leaving
    // reach the knob (a click on the button must not drag or reset the cutoff).
    std::array<std::unique_ptr<HoverForwarder>, 2> linkHoverForwarders;
};

} // namespace tw
