#include "editor/widgets/AudioEditorBase.h"

#include "common/ProductConstants.h"
#include "core/processor/AudioProcessorBase.h"
#include "core/processor/HostParameter.h"
#include "editor/widgets/KeyboardOwner.h"
#include "editor/widgets/MessageScreen.h"
#include "editor/widgets/MidiLearnDisplay.h"
#include "editor/widgets/OkCancelDialog.h"
#include "editor/widgets/TextDialog.h"
#include "editor/widgets/TypeAhead.h"

#include <ArtworkData.h>

#include <algorithm>

namespace tw
{

namespace
{
EditorServices& servicesOf (AudioProcessorBase& processor)
{
    static NoEditorServices none;
    auto* services = dynamic_cast<EditorServices*> (&processor);
    return services != nullptr ? *services : none;
}

// The editor's focus traversal: the text fields that are on screen, in the framework's order,
// and nothing else; the default is the editor's keyboard home. A control never becomes the
// focus by a default or a Tab, so no key press outside a field can reach a parameter.
class TextFieldFocusTraverser : public juce::KeyboardFocusTraverser
{
public:
    TextFieldFocusTraverser (juce::Component& owner, juce::Component* keyboardHome)
        : editor (&owner), home (keyboardHome)
    {
    }

    // A part of a component that takes keys (the selection box of a clicked wave editor) leaves
    // the keyboard with that component; anything else sends it home.
    juce::Component* getDefaultComponent (juce::Component* parent) override
    {
        for (auto* c = parent; c != nullptr && c != editor.getComponent(); c = c->getParentComponent())
            if (c->getWantsKeyboardFocus() && c->isEnabled() && c->isShowing())
                return c;
        return home != nullptr && home->isShowing() ? home.getComponent() : nullptr;
    }

    juce::Component* getNextComponent (juce::Component* current) override { return step (current, 1); }
    juce::Component* getPreviousComponent (juce::Component* current) override { return step (current, -1); }

    std::vector<juce::Component*> getAllComponents (juce::Component* container) override
    {
        auto all = juce::KeyboardFocusTraverser::getAllComponents (container);
        all.erase (std::remove_if (all.begin(), all.end(),
                                   [] (juce::Component* c) {
                                       return dynamic_cast<juce::TextEditor*> (c) == nullptr ||
                                              !c->isShowing();
                                   }),
                   all.end());
        return all;
    }

private:
    juce::Component* step (juce::Component* current, int direction)
    {
        if (current == nullptr)
            return nullptr;
        const auto fields = getAllComponents (current->findKeyboardFocusContainer());
        const auto at = std::find (fields.begin(), fields.end(), current);
        if (at == fields.end())
            return nullptr;
        const auto index = (int)(at - fields.begin()) + direction;
        return index >= 0 && index < (int)fields.size() ? fields[(size_t)index] : nullptr;
    }

    juce::Component::SafePointer<juce::Component> editor;
    juce::Component::SafePointer<juce::Component> home;
};

// Where the keyboard rests: it draws nothing and takes no mouse; keys reaching it go on to the
// editor, which leaves them to the host. While a dialog is open the keyboard is the dialog's: the
// home hands it on the moment it gets it (the window system gives the focus back to the component
// that had it, or to the editor's default, without asking the dialog).
class KeyboardHome : public juce::Component
{
public:
    explicit KeyboardHome (AudioEditorBase& owner) : juce::Component ("KeyboardHome"), editor (owner)
    {
        setWantsKeyboardFocus (true);
        setInterceptsMouseClicks (false, false);
    }

    void focusGained (FocusChangeType) override { editor.giveKeyboardToOpenDialog(); }

private:
    AudioEditorBase& editor;
};
} // namespace

AudioEditorBase::AudioEditorBase (AudioProcessorBase& processor)
    : juce::AudioProcessorEditor (processor), ControlEditor (processor.getDispatcher()),
      audioProcessor (processor), parameterStore (*processor.store), services (servicesOf (processor)),
      background (std::make_unique<ImagePanel> (*this, ArtworkData::MainBackground_png,
                                                ArtworkData::MainBackground_pngSize, true))
{
    addAndMakeVisible (*background);
    setSize (background->getWidth(), background->getHeight());
    // The host's traversal stops at the editor's edge; inside, the focus rests on the home.
    keyboardHome = std::make_unique<KeyboardHome> (*this);
    typeAhead = std::make_unique<TypeAhead> (*this);
    addAndMakeVisible (*typeAhead);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    addMouseListener (&pressWatcher, true);
    juce::Desktop::getInstance().addFocusChangeListener (&focusWatcher);
    createOverlays();
}

AudioEditorBase::~AudioEditorBase()
{
    juce::Desktop::getInstance().removeFocusChangeListener (&focusWatcher);
    removeMouseListener (&pressWatcher);
    AudioEditorBase::releaseProcessorParts();
}

void AudioEditorBase::releaseProcessor()
{
    if (processorReleased)
        return;
    releaseProcessorParts();
    processorReleased = true;
}

void AudioEditorBase::releaseProcessorParts()
{
    detachFromProcessor();
    stopTimer();
    // Events still queued for the editor itself are never delivered to it.
    getGuiDispatcher().unsubscribeAll (this);

    // Every widget goes before the look and feel, the bound-controls map and the dispatcher it
    // uses: the last owned first, then the overlays from the top down, then the background.
    while (!ownedWidgets.empty())
        ownedWidgets.pop_back();
    // A question still open is answered as the dialogs go; nothing asks them again by then.
    textDialog = nullptr;
    confirmationDialog = nullptr;
    midiLearnDisplaySlot.reset();
    messageScreenSlot.reset();
    confirmationDialogSlot.reset();
    textDialogSlot.reset();
    background.reset();
    keyboardHome.reset();
    typeAhead.reset();
}

void AudioEditorBase::createOverlays()
{
    // The text dialog, the confirmation dialog, the message screen and the MIDI-learn display
    // come with their own widgets; each is added hidden, above what is built before it.
    auto text = std::make_unique<TextDialog> (*this, getWidth(), getHeight());
    textDialog = text.get();
    addChildComponent (*text);
    textDialogSlot = std::move (text);

    auto confirmation = std::make_unique<OkCancelDialog> (*this, getWidth(), getHeight());
    confirmationDialog = confirmation.get();
    addChildComponent (*confirmation);
    confirmationDialogSlot = std::move (confirmation);

    auto messages = std::make_unique<MessageScreen> (*this, getWidth(), getHeight());
    messages->getBodyView().setLookAndFeel (&layout);
    addChildComponent (*messages);
    messageScreenSlot = std::move (messages);

    // The MIDI-learn popup works through the learn events alone.
    midiLearnDisplaySlot = std::make_unique<MidiLearnDisplay> (*this);
    addChildComponent (*midiLearnDisplaySlot);
}

MessageScreen* AudioEditorBase::getMessageScreen() const noexcept
{
    return static_cast<MessageScreen*> (messageScreenSlot.get());
}

void AudioEditorBase::askForText (const TextRequest& request,
                                  std::function<void (const juce::String&)> onClose)
{
    if (textDialog != nullptr)
        textDialog->run (request, std::move (onClose));
    else if (onClose)
        onClose ({});
}

void AudioEditorBase::askForConfirmation (ConfirmationRequest request)
{
    if (confirmationDialog != nullptr)
        confirmationDialog->show (request.title, request.message, std::move (request.firstEvent),
                                  std::move (request.secondEvent), request.yesNo);
}

void AudioEditorBase::startRefreshTimer()
{
    if (!attached)
    {
        audioProcessor.attachEditor();
        attached = true;
    }
    startTimer (kRefreshMs);
    post (StringEvent (EventId::ShowHint, kAboutText), true);
}

void AudioEditorBase::detachFromProcessor()
{
    if (attached)
    {
        audioProcessor.detachEditor();
        attached = false;
    }
    unlinkFromProcessor();
}

// ---- the refresh timer ----------------------------------------------------------------------

void AudioEditorBase::timerCallback()
{
    showChangedParameters();
    tickTimerSlaves();
    keepKeyboardWithOpenDialog();
}

void AudioEditorBase::showChangedParameters()
{
    // Each entry shows the value cached when it is read, so several entries for one parameter
    // each show the latest value; an index outside the parameters (never pushed) is skipped.
    auto& ring = audioProcessor.getEditorChangeRing();
    auto& cache = audioProcessor.getEditorCache();
    int32_t index = 0;
    while (ring.pop (index))
    {
        if (index < 0 || index >= kNumParameters)
            continue;
        const auto entry = cache.get (index);
        if (entry.stepped)
            notifyStepChanged (index, entry.step);
        else
            notifyValueChanged (index, entry.value);
    }
}

void AudioEditorBase::handleEvent (const Event&) {}

std::unique_ptr<juce::ComponentTraverser> AudioEditorBase::createKeyboardFocusTraverser()
{
    return std::make_unique<TextFieldFocusTraverser> (*this, keyboardHome.get());
}

void AudioEditorBase::returnKeyboardFocus()
{
    if (keyboardHome != nullptr && keyboardHome->isShowing())
        keyboardHome->grabKeyboardFocus();
}

KeyboardOwner* AudioEditorBase::findOpenDialog() const
{
    // The topmost open one: a message shown over a question takes the keys first.
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* owner = dynamic_cast<KeyboardOwner*> (getChildComponent (i));
            owner != nullptr && owner->ownsKeyboard())
            return owner;
    return nullptr;
}

bool AudioEditorBase::giveKeyboardToOpenDialog()
{
    auto* owner = findOpenDialog();
    if (owner == nullptr)
        return false;
    owner->takeKeyboard();
    return true;
}

void AudioEditorBase::keepKeyboardWithOpenDialog()
{
    // Asking the display where its focus is costs a round trip: only while a dialog is open.
    if (juce::Component::getCurrentlyFocusedComponent() != nullptr || !isShowing())
        return;
    auto* owner = findOpenDialog();
    if (owner == nullptr)
        return;
    if (auto* peer = getPeer(); peer != nullptr && peer->isFocused())
        owner->takeKeyboard();
}

// ---- keys typed while a dialog is on its way ----------------------------------------------------

void AudioEditorBase::expectDialog()
{
    if (typeAhead != nullptr)
        typeAhead->expect();
}

void AudioEditorBase::endDialogWait()
{
    if (typeAhead != nullptr)
        typeAhead->deliver();
}

bool AudioEditorBase::keyPressed (const juce::KeyPress& key)
{
    return typeAhead != nullptr && typeAhead->keep (key);
}

void AudioEditorBase::returnFocusAfterPressOn (juce::Component* pressed)
{
    auto* holder = juce::Component::getCurrentlyFocusedComponent();
    if (holder == nullptr || holder == keyboardHome.get() || !isParentOf (holder) || pressed == nullptr)
        return;
    if (dynamic_cast<juce::TextEditor*> (holder) != nullptr)
        return;
    if (holder == pressed || holder->isParentOf (pressed))
        return;
    returnKeyboardFocus();
}

// ---- bound controls -------------------------------------------------------------------------

void AudioEditorBase::bindControl (int parameterIndex, AudioControl& control)
{
    boundControls[parameterIndex].push_back (&control);
    control.boundIndices.push_back (parameterIndex);
}

void AudioEditorBase::unbindControl (AudioControl& control)
{
    for (int index : control.boundIndices)
    {
        auto found = boundControls.find (index);
        if (found == boundControls.end())
            continue;
        auto& list = found->second;
        list.erase (std::remove (list.begin(), list.end(), &control), list.end());
    }
    control.boundIndices.clear();
}

const std::vector<AudioControl*>& AudioEditorBase::getBoundControls (int parameterIndex)
{
    return boundControls[parameterIndex];
}

void AudioEditorBase::notifyStepChanged (int parameterIndex, int step)
{
    // Indexed afresh on every step: a control may bind another while it is told.
    auto& list = boundControls[parameterIndex];
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->stepChanged (parameterIndex, step);
    parameterStepChanged (parameterIndex, step);
}

void AudioEditorBase::notifyValueChanged (int parameterIndex, float value)
{
    auto& list = boundControls[parameterIndex];
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->valueChanged (parameterIndex, value);
    parameterValueChanged (parameterIndex, value);
}

void AudioEditorBase::setParameterEnabled (int parameterIndex, bool enabled)
{
    for (auto* control : getBoundControls (parameterIndex))
        if (auto* component = control->getComponent())
            component->setEnabled (enabled);
}

void AudioEditorBase::setParameterVisible (int parameterIndex, bool visible)
{
    for (auto* control : getBoundControls (parameterIndex))
        if (auto* component = control->getComponent())
            component->setVisible (visible);
}

// ---- gestures -------------------------------------------------------------------------------

void AudioEditorBase::beginParameterGesture (int parameterIndex)
{
    if (parameterIndex < 0 || parameterIndex >= kNumParameters)
        return;
    if (auto* parameter = audioProcessor.getHostParameter (parameterIndex))
        parameter->beginChangeGesture();
}

void AudioEditorBase::endParameterGesture (int parameterIndex)
{
    if (parameterIndex < 0 || parameterIndex >= kNumParameters)
        return;
    if (auto* parameter = audioProcessor.getHostParameter (parameterIndex))
        parameter->endChangeGesture();
}

} // namespace tw
