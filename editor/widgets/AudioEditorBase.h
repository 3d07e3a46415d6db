#pragma once

#include "core/editorlink/ConfirmationAsker.h"
#include "core/editorlink/EditorServices.h"
#include "core/editorlink/TextAsker.h"
#include "editor/widgets/Control.h"
#include "editor/widgets/ControlEditor.h"
#include "editor/widgets/ImagePanel.h"
#include "editor/widgets/KeyboardOwner.h"
#include "editor/widgets/Layout.h"
#include "editor/widgets/LinkOpener.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <vector>

namespace tw
{

class AudioProcessorBase;
class MessageScreen;
class OkCancelDialog;
struct ParameterStore;
class TextDialog;
class TypeAhead;

// The root of the editor window and of the editor's class chain (AudioEditorBase,
// AudioEditorHelpers, AudioEditorExtended, AudioEditorUnifiedModulation, AudioEditor). It owns
// what every page shares: the editor side of the event bus (ControlEditor), the map from a
// parameter to the controls that show it, the look and feel, the background picture that the
// controls lie on, the overlays, and the 50 ms refresh timer that shows the processor's changes.
//
// The parameter cache and the change ring are the processor's: the most-derived constructor
// attaches to them once every control exists (startRefreshTimer), and the destructor detaches
// before anything else goes. Widgets are owned explicitly: by the editor (ownWidget), by the
// widget that made them, or by a member.
//
// Message thread only.
class AudioEditorBase : public juce::AudioProcessorEditor,
                        public juce::DragAndDropContainer,
                        public ControlEditor,
                        public juce::Timer,
                        public TextAsker,
                        public ConfirmationAsker
{
public:
    static constexpr int kRefreshMs = 50;

    explicit AudioEditorBase (AudioProcessorBase& processor);
    ~AudioEditorBase() override;

    // ---- what the most-derived constructor calls last --------------------------------------
    // Attaches to the processor (which queues every parameter for the first tick), starts the
    // refresh timer and puts the about line on the hint line.
    void startRefreshTimer();

    // ---- a processor destroyed before its editor ----------------------------------------------
    // Some hosts delete the plug-in while its window is still open. The processor calls this
    // from its destructor, while it is still whole: every part of the editor that reads, writes
    // or listens to the processor goes now (the widgets, the overlays, the timers, the links and
    // the subscriptions), and the editor stays an empty window that never touches the processor
    // again, until the host deletes it. Safe to call more than once.
    void releaseProcessor();
    bool isProcessorReleased() const noexcept { return processorReleased; }

    // ---- binding controls to parameters ----------------------------------------------------
    // Appends the control to the parameter's list; several controls may show one parameter. A
    // control is unbound from every parameter when it is destroyed.
    void bindControl (int parameterIndex, AudioControl& control);
    void unbindControl (AudioControl& control);
    // The controls bound to a parameter, in binding order (an empty list for none).
    const std::vector<AudioControl*>& getBoundControls (int parameterIndex);

    // Updates every control bound to the parameter, in binding order, then the editor's hook.
    // The refresh timer calls them for the processor's changes; a control the user moved calls
    // them right after writing the cache, so the other controls of the parameter follow at once.
    void notifyStepChanged (int parameterIndex, int step);
    void notifyValueChanged (int parameterIndex, float value);

    // Enables, disables, shows or hides the components of every control bound to a parameter.
    void setParameterEnabled (int parameterIndex, bool enabled);
    void setParameterVisible (int parameterIndex, bool visible);

    // Host change gestures of a parameter; an index outside the parameters does nothing.
    virtual void beginParameterGesture (int parameterIndex);
    virtual void endParameterGesture (int parameterIndex);

    // ---- hooks of the derived layers ----------------------------------------------------------
    void timerCallback() override;
    void handleEvent (const Event& event) override;

    // ---- the keyboard ------------------------------------------------------------------------
    // The editor's keyboard home holds the focus whenever no text field, open dialog or clicked
    // wave editor has it: a dialog or field that closes hands the focus back to it, never to the
    // first control the framework would find, and keys that reach it go on to the editor and
    // the host. Tab and the framework's default focus never lead to a control; only a text field
    // can be reached by Tab. The home is an invisible component that wants the focus (the
    // editor itself does not, so that the window regaining the focus never takes it from a
    // field); the window layer puts it where it is always on screen.
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    juce::Component& getKeyboardHome() noexcept { return *keyboardHome; }
    // Gives the focus to the home (when it is on screen).
    void returnKeyboardFocus();
    // Hands the keyboard to the topmost open dialog (a child of the editor that is a
    // KeyboardOwner and owns the keyboard now); false when none is open. The home calls it
    // whenever it gets the focus.
    bool giveKeyboardToOpenDialog();
    // An open dialog whose window has the display's focus while nothing holds the keyboard gets
    // it (the refresh timer asks). The window system's report of the focus can come while the
    // window could not take it, and is not repeated: the keys would pass the question by.
    void keepKeyboardWithOpenDialog();
    // The topmost child that owns the keyboard now, or nullptr.
    KeyboardOwner* findOpenDialog() const;
    // ---- keys typed while a dialog is on its way ------------------------------------------------
    // A choice that opens a dialog calls expectDialog at once (a menu's choice from inside the
    // click or key that makes it): from then on the keys the window gets are kept, in order
    // (TypeAhead). Whoever opens the dialog calls endDialogWait once it is open, or once it is
    // clear that none comes: the kept keys go to the open dialog's field, or are dropped.
    void expectDialog();
    void endDialogWait();
    // While waiting for a dialog, a key that reaches the editor (nothing of it has the keyboard,
    // or what has it left the key) is kept for the dialog; otherwise it goes on to the host.
    bool keyPressed (const juce::KeyPress& key) override;
    // A press outside the component that holds the keyboard (a clicked wave editor) hands the
    // focus back to the home, unless what was pressed takes it or is part of the holder, or the
    // holder is a text field (which ends its edit its own way).
    void returnFocusAfterPressOn (juce::Component* pressed);
    // After the bound controls of a parameter were updated; empty here.
    virtual void parameterValueChanged (int parameterIndex, float value) {}
    virtual void parameterStepChanged (int parameterIndex, int step) {}

    // ---- what the layers build with --------------------------------------------------------
    AudioProcessorBase& getAudioProcessor() const noexcept { return audioProcessor; }
    ParameterStore& getParameterStore() const noexcept { return parameterStore; }
    EditorServices& getServices() const noexcept { return services; }
    Layout& getLayout() noexcept { return layout; }
    // The main page: the lowest child, and the parent of every control built without one.
    ImagePanel& getBackground() noexcept { return *background; }
    // Opens every web page the editor shows (update, help, authors' links) without a shell.
    LinkOpener& getLinkOpener() noexcept { return linkOpener; }

    // Takes ownership of a widget for the editor's lifetime; widgets go in reverse order of
    // ownership when the editor closes, before its dispatcher. Returns the widget.
    template <typename Widget> Widget& ownWidget (std::unique_ptr<Widget> widget)
    {
        auto& result = *widget;
        ownedWidgets.push_back (std::move (widget));
        return result;
    }

    // The overlays that later layers build into their slots (null until built).
    TextDialog* getTextDialog() const noexcept { return textDialog; }
    OkCancelDialog* getConfirmationDialog() const noexcept { return confirmationDialog; }
    MessageScreen* getMessageScreen() const noexcept;

    // ---- questions from the processor side (message thread) ----------------------------------
    // Through the text dialog; an open question is answered with the empty text when the editor
    // closes.
    void askForText (const TextRequest& request, std::function<void (const juce::String&)> onClose) override;
    // Through the confirmation dialog.
    void askForConfirmation (ConfirmationRequest request) override;

protected:
    // Detaches from the processor: no more cache writes, traces or forwards for this editor.
    // The most-derived destructor calls it first; safe to call more than once.
    void detachFromProcessor();

    // What releaseProcessor takes down, layer by layer: each layer releases what it owns, then
    // calls its base's. Here: the refresh timer, the subscriptions, every widget and overlay.
    virtual void releaseProcessorParts();

    // The overlays, added hidden above everything built before them, in this order: the text
    // dialog, the confirmation dialog, the message screen, the MIDI-learn display.
    std::unique_ptr<juce::Component> textDialogSlot;
    std::unique_ptr<juce::Component> confirmationDialogSlot;
    std::unique_ptr<juce::Component> messageScreenSlot;
    std::unique_ptr<juce::Component> midiLearnDisplaySlot;
    TextDialog* textDialog = nullptr;
    OkCancelDialog* confirmationDialog = nullptr;

private:
    void createOverlays();
    void showChangedParameters();

    std::unique_ptr<juce::Component> keyboardHome;
    std::unique_ptr<TypeAhead> typeAhead;

    // Hears every change of the keyboard focus (posted by the framework, so a moment after it):
    // a component behind an open dialog that got the focus hands it on to the dialog. The window
    // system gives the focus back to whatever had it when the window lost it, and a page or a
    // wave editor has no way of its own to know that a dialog opened since.
    struct FocusWatcher : juce::FocusChangeListener
    {
        explicit FocusWatcher (AudioEditorBase& e) : editor (e) {}
        void globalFocusChanged (juce::Component* focused) override
        {
            if (focused != nullptr && editor.isParentOf (focused))
                KeyboardOwner::handOverFromBehind (*focused);
        }
        AudioEditorBase& editor;
    };
    FocusWatcher focusWatcher{*this};

    // Hears every press on the editor and its children, after the framework's own focus
    // handling.
    struct PressWatcher : juce::MouseListener
    {
        explicit PressWatcher (AudioEditorBase& e) : editor (e) {}
        void mouseDown (const juce::MouseEvent& e) override
        {
            editor.returnFocusAfterPressOn (e.eventComponent);
        }
        AudioEditorBase& editor;
    };
    PressWatcher pressWatcher{*this};

    AudioProcessorBase& audioProcessor;
    ParameterStore& parameterStore;
    EditorServices& services;
    bool attached = false;
    bool processorReleased = false;

    // Destroyed after every widget that uses them.
    Layout layout;
    LinkOpener linkOpener;
    std::map<int, std::vector<AudioControl*>> boundControls;
    std::unique_ptr<ImagePanel> background;
    std::vector<std::unique_ptr<juce::Component>> ownedWidgets;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioEditorBase)
};

} // namespace tw
