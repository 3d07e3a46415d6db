#include "editor/AudioEditor.h"

#include "editor/Footer.h"

namespace tw
{

AudioEditor::AudioEditor (AudioProcessorBase& processor) : AudioEditorUnifiedModulation (processor)
{
    // After the main page's knobs, which select the slot panels.
    buildModulationPanels();

    // The footer lies above the pages and below every overlay.
    auto& footer = ownWidget (std::make_unique<Footer> (*this));
    addAndMakeVisible (footer);
    footer.toBack();
    getBackground().toBehind (&footer);

    // Last: the first tick then shows every parameter and applies every enabling rule.
    startRefreshTimer();
}

AudioEditor::~AudioEditor()
{
    // Before any layer takes its widgets down: the processor stops writing for this editor and
    // stops forwarding events to it.
    detachFromProcessor();
}

} // namespace tw
