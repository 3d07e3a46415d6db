#include "editor/widgets/ModalTextEditor.h"

#include "editor/widgets/KeyboardOwner.h"

namespace tw
{

juce::String getTrimmedEditorText (const juce::TextEditor& field)
{
    auto text = field.getText().trimEnd();
    int start = 0;
    while (start < text.length() && juce::String ("\t\n\v\f\r ").containsChar (text[start]))
        ++start;
    return text.substring (start);
}

juce::String filterEnteredText (const juce::String& text, int maxLength, const juce::String& allowed)
{
    auto filtered = allowed.isNotEmpty() ? text.retainCharacters (allowed) : text;
    return maxLength > 0 ? filtered.substring (0, maxLength) : filtered;
}

// ---- ModalTextEditorBase --------------------------------------------------------------------

ModalTextEditorBase::ModalTextEditorBase (juce::Component& parentComponent, bool allowEmptyText)
    : juce::TextEditor ("ModalTextEditor"), parent (parentComponent), allowEmpty (allowEmptyText)
{
    setPasswordCharacter (0);
    // A click anywhere on the parent takes the focus from the field and so ends an edit.
    parent.setWantsKeyboardFocus (true);
    parent.setMouseClickGrabsKeyboardFocus (true);
    setPopupMenuEnabled (false);
    addListener (this);
}

ModalTextEditorBase::~ModalTextEditorBase()
{
    removeListener (this);
}

std::unique_ptr<juce::ComponentTraverser> ModalTextEditorBase::createKeyboardFocusTraverser()
{
    return std::make_unique<EmptyKeyboardFocusTraverser>();
}

void ModalTextEditorBase::focusGained (FocusChangeType cause)
{
    juce::TextEditor::focusGained (cause);
    rememberedText = getTrimmedEditorText (*this);
    // A field behind an open dialog never keeps the keyboard: the window system hands the focus
    // back to the field that had it when the window lost it, whatever opened since.
    KeyboardOwner::handOverFromBehind (*this);
}

void ModalTextEditorBase::focusLost (FocusChangeType cause)
{
    if (!allowEmpty && getTrimmedEditorText (*this).isEmpty())
        setText (rememberedText, true);
    juce::TextEditor::focusLost (cause);
}

bool ModalTextEditorBase::keyPressed (const juce::KeyPress& key)
{
    // Tab ends the edit like Return, instead of wandering to whatever the framework finds next.
    if (key.isKeyCode (juce::KeyPress::tabKey) && !isTabKeyUsedAsCharacter())
    {
        textEditorReturnKeyPressed (*this);
        return true;
    }
    return juce::TextEditor::keyPressed (key);
}

void ModalTextEditorBase::textEditorReturnKeyPressed (juce::TextEditor&)
{
    moveFocusOn();
    setHighlightedRegion ({0, 0});
}

void ModalTextEditorBase::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    setText (rememberedText, true);
    moveFocusOn();
}

void ModalTextEditorBase::textEditorFocusLost (juce::TextEditor&)
{
    // The framework tells of a loss by a posted message: a field that has the focus back by then
    // keeps its caret where its new edit put it.
    if (hasKeyboardFocus (false))
        return;
    setHighlightedRegion ({0, 0});
}

void ModalTextEditorBase::moveFocusOn()
{
    if (!hasKeyboardFocus (false))
        return;
    if (parent.isShowing() && parent.getWantsKeyboardFocus())
        parent.grabKeyboardFocus();
    if (hasKeyboardFocus (false))
        giveAwayKeyboardFocus();
}

} // namespace tw
