#include "product/standalone/StandaloneWindow.h"

#include "core/processor/AudioProcessorBase.h"
#include "editor/window/AudioEditorExtended.h"

namespace tw
{

namespace
{
// The buttons among the component and its children, leaving out the editor's own tree (its
// widgets keep their own rules).
void collectButtonsOutside (juce::Component& component, const juce::Component* editor,
                            std::vector<juce::Button*>& buttons)
{
    if (&component == editor)
        return;
    if (auto* button = dynamic_cast<juce::Button*> (&component))
        buttons.push_back (button);
    for (auto* child : component.getChildren())
        collectButtonsOutside (*child, editor, buttons);
}
} // namespace

StandaloneWindow::StandaloneWindow (const juce::String& title, juce::PropertySet* settings)
    : juce::StandaloneFilterWindow (
          title,
          juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
          settings, false)
{
    refuseKeyboardFocus();
}

StandaloneWindow::~StandaloneWindow() = default;

juce::AudioProcessorEditor* StandaloneWindow::getEditor() const
{
    auto* processor = getAudioProcessor();
    return processor != nullptr ? processor->getActiveEditor() : nullptr;
}

void StandaloneWindow::refuseKeyboardFocus()
{
    std::vector<juce::Button*> buttons;
    collectButtonsOutside (*this, getEditor(), buttons);
    for (auto* button : buttons)
    {
        button->setWantsKeyboardFocus (false);
        button->setMouseClickGrabsKeyboardFocus (false);
    }
}

void StandaloneWindow::lookAndFeelChanged()
{
    // The title bar's buttons are made again.
    juce::StandaloneFilterWindow::lookAndFeelChanged();
    refuseKeyboardFocus();
}

void StandaloneWindow::childrenChanged()
{
    // A new content (after a reset) brings a new Settings button.
    juce::StandaloneFilterWindow::childrenChanged();
    refuseKeyboardFocus();
}

void StandaloneWindow::focusGained (FocusChangeType cause)
{
    juce::StandaloneFilterWindow::focusGained (cause);
    // The window itself holds no keys of its own: they belong to the editor.
    if (auto* editor = getEditor(); editor != nullptr && editor->isShowing())
        editor->grabKeyboardFocus();
}

void StandaloneWindow::buttonClicked (juce::Button*)
{
    // The framework's menu, with the reset asking first.
    juce::PopupMenu menu;
    menu.addItem (audioSettingsItem, TRANS ("Audio/MIDI Settings..."));
    menu.addSeparator();
    menu.addItem (saveStateItem, TRANS ("Save current state..."));
    menu.addItem (loadStateItem, TRANS ("Load a saved state..."));
    menu.addSeparator();
    menu.addItem (resetItem, TRANS ("Reset to default state"));

    juce::Component::SafePointer<StandaloneWindow> window (this);
    menu.showMenuAsync (juce::PopupMenu::Options(),
                        [window] (int result)
                        {
                            if (window == nullptr || result == 0)
                                return;
                            // The menu is gone, and the window drawn again where it was, before
                            // a file window opens over it: no picture of the menu stays behind.
                            juce::PopupMenu::dismissAllActiveMenus();
                            window->redrawNow();
                            window->runOptionsItem (result);
                        });
}

void StandaloneWindow::redrawNow()
{
    repaint();
    if (auto* peer = getPeer())
        peer->performAnyPendingRepaintsNow();
}

void StandaloneWindow::chooseStateFile (bool save)
{
    // The framework's own save and load, with the window drawn again as soon as the file window
    // closes (a window manager need not tell the window what the file window covered).
    auto& holder = *pluginHolder;
    holder.stateFileChooser = std::make_unique<juce::FileChooser> (
        save ? TRANS ("Save current state") : TRANS ("Load a saved state"), holder.getLastFile(),
        juce::StandalonePluginHolder::getFilePatterns ({}));
    const int flags =
        save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                   juce::FileBrowserComponent::warnAboutOverwriting
             : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    juce::Component::SafePointer<StandaloneWindow> window (this);
    holder.stateFileChooser->launchAsync (
        flags,
        [window, save] (const juce::FileChooser& chooser)
        {
            if (window == nullptr)
                return;
            window->redrawNow();
            const auto file = chooser.getResult();
            if (file == juce::File())
                return;
            auto& owner = *window->pluginHolder;
            owner.setLastFile (chooser);
            juce::MemoryBlock data;
            if (save)
            {
                owner.processor->getStateInformation (data);
                if (!file.replaceWithData (data.getData(), data.getSize()))
                    juce::AlertWindow::showMessageBoxAsync (juce::AlertWindow::WarningIcon,
                                                            TRANS ("Error whilst saving"),
                                                            TRANS ("Couldn't write to the specified file!"));
            }
            else if (file.loadFileAsData (data))
                owner.processor->setStateInformation (data.getData(), (int)data.getSize());
            else
                juce::AlertWindow::showMessageBoxAsync (juce::AlertWindow::WarningIcon,
                                                        TRANS ("Error whilst loading"),
                                                        TRANS ("Couldn't read from the specified file!"));
        });
}

void StandaloneWindow::runOptionsItem (int item)
{
    switch (item)
    {
    case audioSettingsItem:
        pluginHolder->showAudioSettingsDialog();
        break;
    case saveStateItem:
        chooseStateFile (true);
        break;
    case loadStateItem:
        chooseStateFile (false);
        break;
    case resetItem:
        resetAfterAsking();
        break;
    default:
        break;
    }
}

void StandaloneWindow::resetAfterAsking()
{
    auto* processor = dynamic_cast<AudioProcessorBase*> (getAudioProcessor());
    if (processor == nullptr || !processor->isModified())
    {
        resetToDefaultState();
        return;
    }
    // Without an editor to ask with, nothing unsaved is replaced.
    auto* editor = dynamic_cast<AudioEditorExtended*> (getEditor());
    if (editor == nullptr)
        return;
    juce::Component::SafePointer<StandaloneWindow> window (this);
    editor->askBeforeReplacingProgram (
        [window]
        {
            // The answer comes from inside the editor's dialog, which the reset deletes with the
            // editor: it runs afterwards.
            juce::MessageManager::callAsync (
                [window]
                {
                    if (window != nullptr)
                        window->resetToDefaultState();
                });
        });
}

} // namespace tw
