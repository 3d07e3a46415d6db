// Hints: the text a control posts for the hint line while the mouse is over it, with nested
// controls speaking for themselves, driven by synthesised mouse moves through the editor's window.

#include "support/EditorHarness.h"

namespace tw::test
{
namespace
{

// A plain widget that is a control: a knob or a panel as far as hints go.
class HintWidget : public Control, public juce::Component
{
public:
    explicit HintWidget (ControlEditor& editor) : Control (editor) {}
};

class ControlHintTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // A panel with a knob and a plain child, in an empty part of the page.
        panel = &editor().ownWidget (std::make_unique<HintWidget> (editor()));
        panel->setBounds (100, 360, 300, 150);
        editor().getBackground().addAndMakeVisible (*panel);
        knob = &editor().ownWidget (std::make_unique<HintWidget> (editor()));
        knob->setBounds (10, 10, 60, 60);
        panel->addAndMakeVisible (*knob);
        plainChild = &editor().ownWidget (std::make_unique<juce::Component>());
        plainChild->setBounds (150, 40, 80, 60);
        panel->addAndMakeVisible (*plainChild);

        hints = std::make_unique<EventLog> (editor().getGuiDispatcher(),
                                            std::initializer_list{EventId::ShowHint});
        harness().deliverEvents(); // the about line posted when the editor opened
        hints->clear();
    }

    void TearDown() override
    {
        hints.reset();
        EditorFixture::TearDown();
    }

    std::vector<juce::String> deliveredHints()
    {
        harness().deliverEvents();
        std::vector<juce::String> texts;
        for (const auto& entry : hints->entries)
            texts.push_back (entry.text);
        hints->clear();
        return texts;
    }

    HintWidget* panel = nullptr;
    HintWidget* knob = nullptr;
    juce::Component* plainChild = nullptr;
    std::unique_ptr<EventLog> hints;
};

using Texts = std::vector<juce::String>;

TEST_F (ControlHintTest, NestedControlsSpeakForThemselvesAndPlainChildrenForTheirControl)
{
    panel->setTip ("Panel hint");
    knob->setTip ("Knob hint");

    mouse().moveTo (*knob);
    EXPECT_EQ (deliveredHints(), (Texts{"Knob hint"})) << "the panel stays silent over its knob";

    mouse().moveTo (*panel, {200, 130});
    EXPECT_EQ (deliveredHints(), (Texts{"", "Panel hint"})) << "leaving the knob for the panel's own area";

    mouse().moveTo (*plainChild);
    mouse().moveTo (*plainChild, {5, 5});
    EXPECT_EQ (deliveredHints(), (Texts{"", "Panel hint"})) << "a child without a hint shows its control's";

    mouse().leaveWindow();
    EXPECT_EQ (deliveredHints(), (Texts{""}));
}

TEST_F (ControlHintTest, AnEmptyHintCreatesNothingAndSilencesAControlThatHadOne)
{
    knob->setTip ("");
    EXPECT_EQ (knob->getTipClient(), nullptr);
    mouse().moveTo (*knob);
    mouse().leaveWindow();
    EXPECT_TRUE (deliveredHints().empty());

    panel->setTip ("Panel hint");
    panel->setTip ("");
    ASSERT_NE (panel->getTipClient(), nullptr);
    mouse().moveTo (*panel, {200, 130});
    mouse().leaveWindow();
    EXPECT_TRUE (deliveredHints().empty());
}

// A participant deleted while the editor stays open is no longer subscribed: later events of its
// ids reach nobody (and nothing that is gone).
TEST_F (ControlHintTest, AControlDeletedWhileTheEditorIsOpenIsNoLongerSubscribed)
{
    auto& dispatcher = editor().getGuiDispatcher();
    const int before = dispatcher.getNumSubscriptions (EventId::ProgramNameChanged);
    {
        HintWidget transient (editor());
        transient.subscribe (EventId::ProgramNameChanged);
        EXPECT_EQ (dispatcher.getNumSubscriptions (EventId::ProgramNameChanged), before + 1);
        transient.post (StringEvent (EventId::ProgramNameChanged, "queued while it lives"), false);
    }
    EXPECT_EQ (dispatcher.getNumSubscriptions (EventId::ProgramNameChanged), before);
    harness().deliverEvents();
}

} // namespace
} // namespace tw::test
