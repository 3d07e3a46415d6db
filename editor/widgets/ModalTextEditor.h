#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tw
{

// The text of a field as the program takes it: trailing white space removed, and leading tab,
// line feed, vertical tab, form feed, carriage return and space characters skipped.
juce::String getTrimmedEditorText (const juce::TextEditor& field);

// A text run through a field's input rules, as typing it would: only characters of `allowed`
// (every character when it is empty), cut at maxLength characters (no limit when it is not
// positive). The framework applies the rules to typing and pasting only; text set in code passes
// through here first.
juce::String filterEnteredText (const juce::String& text, int maxLength, const juce::String& allowed);

// Offers no component to move the focus to: a field with it never hands the keyboard focus on
// to a neighbour by itself.
class EmptyKeyboardFocusTraverser : public juce::KeyboardFocusTraverser
{
public:
    juce::Component* getDefaultComponent (juce::Component*) override { return nullptr; }
    juce::Component* getNextComponent (juce::Component*) override { return nullptr; }
    juce::Component* getPreviousComponent (juce::Component*) override { return nullptr; }
    std::vector<juce::Component*> getAllComponents (juce::Component*) override { return {}; }
};

// A one-line text field that behaves like an in-place editor: it remembers its text when it gets
// the keyboard focus and ends the edit on Return or Tab (the text stays), on Escape (the
// remembered text comes back) or when its parent takes the focus by a click anywhere on it.
// Without allow-empty, a field left empty shows its remembered text again. The focus goes to the
// parent, which is made to want it; owners that act on the end of an edit listen to the field
// (juce::TextEditor::Listener) and act in textEditorFocusLost. The owner adds the field to the
// parent. While a dialog lies open above it, the field hands the keyboard to the dialog the moment
// it gets it (KeyboardOwner): no edit starts behind a dialog.
//
// Message thread only.
class ModalTextEditorBase : public juce::TextEditor, public juce::TextEditor::Listener
{
public:
    ModalTextEditorBase (juce::Component& parent, bool allowEmpty);
    ~ModalTextEditorBase() override;

    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    bool keyPressed (const juce::KeyPress& key) override;

    void textEditorTextChanged (juce::TextEditor&) override {}
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    bool allowsEmpty() const noexcept { return allowEmpty; }
    // The trimmed text the field had when it last got the focus.
    const juce::String& getRememberedText() const noexcept { return rememberedText; }

private:
    // Ends the edit: the parent takes the focus (or, when it cannot, nobody has it).
    void moveFocusOn();

    juce::Component& parent;
    const bool allowEmpty;
    juce::String rememberedText;
};

// The in-place text field the program creates (the browser's name fields, search boxes and
// profile fields).
class ModalTextEditor : public ModalTextEditorBase
{
public:
    using ModalTextEditorBase::ModalTextEditorBase;
};

} // namespace tw
