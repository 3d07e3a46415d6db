// Menus: the parameter form writing and showing steps, the event form posting item ids, choices
// of no item, the strip frames by hover and enablement, learn mode, and the product's item lists.

#include "editor/widgets/Menu.h"
#include "common/EditorPalette.h"
#include "dsp/WaveOscillator.h"
#include "editor/ControlTestSupport.h"
#include "editor/widgets/MidiMapClient.h"
#include "nodes/ParameterLayout.h"
#include "nodes/ParameterRecord.h"

namespace tw::test
{
namespace
{

constexpr int kFilter1Type = ParameterIndices::filter1Type; // 19 steps

class MenuTest : public HostLoggedEditorFixture
{
protected:
    // Hands ownership to the editor through ownWidget, so the returned reference stays valid for
    // the test's life; the menu takes the editor's layout as its look and feel, is placed at (40,
    // 380) and is added to the given parent or, by default, to the background.
    Menu& place (std::unique_ptr<Menu> menu, juce::Component* parent = nullptr)
    {
        auto& m = editor().ownWidget (std::move (menu));
        m.setLookAndFeel (&editor().getLayout());
        m.setTopLeftPosition (40, 380);
        (parent != nullptr ? *parent : editor().getBackground()).addAndMakeVisible (m);
        return m;
    }

    Menu& filterTypeMenu()
    {
        // A two-frame strip of 132 by 18 pixels, which the menu's own size is later checked
        // against.
        const auto& png = stripPng (2, 132, 18);
        auto& menu =
            place (std::make_unique<Menu> (editor(), kFilter1Type, png.getData(), (int)png.getSize(), 2));
        // The items are filled in before selecting id 1 without notification, so setup writes
        // nothing to the host; binding comes last, once the list and its selection exist.
        MenuItems::addFilterTypes (menu);
        menu.setSelectedId (1, juce::dontSendNotification);
        editor().bindControl (kFilter1Type, menu);
        return menu;
    }

    // What the framework does when the user picks an item in the open list.
    void choose (Menu& menu, int itemId)
    {
        menu.setSelectedId (itemId);
        harness().pump (30); // the combo box tells its listeners asynchronously
    }

    int hostStep() const
    {
        // Converts the host's normalised value back into one of the 19 steps, so tests compare
        // steps rather than floats.
        return stepOfValue (editorHarness->getProcessor().getParameterValue (kFilter1Type), 19);
    }
};

TEST_F (MenuTest, ChoosingItemKWritesStepKMinusOneToTheHostInsideAGesture)
{
    auto& menu = filterTypeMenu();
    EXPECT_EQ (menu.getNumItems(), 19);
    EXPECT_EQ (menu.getWidth(), 132);
    EXPECT_EQ (menu.getHeight(), 18);

    // Cleared so that only the events caused by the choice below are counted.
    host.events.clear();
    // Item id 12 becomes step 11: ids count from 1 and steps count from 0.
    choose (menu, 12); // "12dB S-K LP"
    EXPECT_EQ (menu.getText(), "12dB S-K LP");
    EXPECT_EQ (hostStep(), 11);
    EXPECT_EQ (processor().getEditorCache().get (kFilter1Type).step, 11);
    // Three events: begin, the write in between (left unchecked here) and end, so the write
    // happens inside a gesture.
    ASSERT_EQ (host.events.size(), 3u);
    EXPECT_EQ (host.events[0], "begin 4");
    EXPECT_EQ (host.events[2], "end 4");

    choose (menu, 1);
    EXPECT_EQ (hostStep(), 0) << "item id 1 writes step 0";
}

TEST_F (MenuTest, AStepFromTheHostSelectsItsItemWithoutWritingBack)
{
    auto& menu = filterTypeMenu();
    // Step 7 selects item id 8, the same off-by-one in the opposite direction.
    hostSets (kFilter1Type, valueOfStep (7, 19));
    EXPECT_EQ (menu.getSelectedId(), 8);
    EXPECT_EQ (menu.getText(), "12dB Clean Notch");
    // Gives any queued notification time to fire; the only events allowed afterwards are the
    // host's own changes.
    harness().pump (60);
    for (const auto& event : host.events)
        EXPECT_TRUE (juce::String (event).startsWith ("change")) << event << ": the menu wrote back";
}

TEST_F (MenuTest, AChoiceOfNoItemChangesNothing)
{
    auto& menu = filterTypeMenu();
    // Item 5 is step 4; the assertion at the end checks that this step survives everything that
    // follows.
    choose (menu, 5);
    host.events.clear();

    // The list opened by a click and dismissed without a choice.
    mouse().click (menu);
    harness().pump (60);
    ASSERT_TRUE (menu.isPopupActive());
    juce::PopupMenu::dismissAllActiveMenus();
    harness().pump (100);
    EXPECT_FALSE (menu.isPopupActive());

    // No item selected, and a list emptied with notification.
    choose (menu, 0);
    menu.clear (juce::sendNotificationAsync);
    harness().pump (60);

    EXPECT_EQ (hostStep(), 4);
    EXPECT_TRUE (host.events.empty());
}

TEST_F (MenuTest, TheEventFormPostsTheChosenItemIdToBothSides)
{
    const auto& png = stripPng (2, 125, 17);
    auto& tags = place (
        std::make_unique<Menu> (editor(), EventId::TagFilterChanged, png.getData(), (int)png.getSize(), 2));
    // With a default EventId the menu posts nothing, so its choice of item 2 adds no entry to
    // either log.
    auto& silent = place (std::make_unique<Menu> (editor(), EventId{}, png.getData(), (int)png.getSize(), 2));
    for (auto* menu : {&tags, &silent})
    {
        menu->addItem ("All tags", 1);
        menu->addSeparator();
        menu->addItem ("Rhythmic", 2);
        menu->addItem ("Sweeps", 3);
    }
    EventLog editorSide (editor().getGuiDispatcher(), {EventId::TagFilterChanged});
    EventLog processorSide (processor().getDispatcher(), {EventId::TagFilterChanged});

    choose (tags, 3);
    choose (silent, 2);
    // Choosing no item posts nothing either, which leaves exactly one entry on each side.
    choose (tags, 0);
    harness().deliverEvents();
    ASSERT_EQ (editorSide.entries.size(), 1u);
    EXPECT_EQ (editorSide.entries[0].value, 3);
    ASSERT_EQ (processorSide.entries.size(), 1u);
    EXPECT_EQ (processorSide.entries[0].value, 3);
    // An event-form menu has no parameter behind it.
    EXPECT_EQ (tags.getParameterIndex(), -1);
}

TEST_F (MenuTest, TheFaceFollowsHoverAndEnablementThroughTheStripFrames)
{
    juce::Component holder;
    holder.setBounds (0, 340, 300, 120);
    editor().getBackground().addAndMakeVisible (holder);

    const auto& four = stripPng (4);
    const auto& two = stripPng (2);
    auto& fourFrames = place (
        std::make_unique<Menu> (editor(), kFilter1Type, four.getData(), (int)four.getSize(), 4), &holder);
    auto& twoFrames = place (
        std::make_unique<Menu> (editor(), kFilter1Type, two.getData(), (int)two.getSize(), 2), &holder);
    fourFrames.setTopLeftPosition (10, 10);
    twoFrames.setTopLeftPosition (120, 40);
    // The frame offset is the frame index times this height, e.g. frame 3 sits at 3 * h.
    const int h = kStripFrameHeight;

    // Reads the pixel at kProbeInside and returns which of the four frame colours it matches, or
    // -1 if none does, so the drawn frame is checked as well as the offset.
    auto frameShown = [] (Menu& menu)
    {
        const auto picture = menu.createComponentSnapshot (menu.getLocalBounds(), true, 1.0f);
        for (int k = 0; k < 4; ++k)
            if (sameColour (picture.getPixelAt (kProbeInside.x, kProbeInside.y),
                            juce::Colour (kFrameColours[(size_t)k])))
                return k;
        return -1;
    };

    EXPECT_EQ (fourFrames.getFrameOffset(), 0);
    EXPECT_EQ (frameShown (fourFrames), 0);
    mouse().moveTo (fourFrames);
    EXPECT_EQ (fourFrames.getFrameOffset(), h);
    EXPECT_EQ (frameShown (fourFrames), 1);

    // Disabling the ancestor disables both menus without touching their own enabled flag.
    holder.setEnabled (false); // an ancestor disables both
    EXPECT_EQ (fourFrames.getFrameOffset(), 3 * h) << "disabled under the mouse";
    EXPECT_EQ (frameShown (fourFrames), 3);
    EXPECT_EQ (fourFrames.findColour (juce::ComboBox::textColourId), juce::Colour (kDisabledTextColour));
    mouse().moveTo (twoFrames);
    EXPECT_EQ (fourFrames.getFrameOffset(), 2 * h) << "disabled";
    EXPECT_EQ (frameShown (fourFrames), 2);
    // A strip with only two frames has no disabled faces, so even while disabled it shows its
    // hover frame.
    EXPECT_EQ (twoFrames.getFrameOffset(), h) << "a 2-frame menu shows its enabled faces";
    mouse().leaveWindow();
    // Moving the mouse out of the window returns the face to frame 0.
    EXPECT_EQ (twoFrames.getFrameOffset(), 0);

    holder.setEnabled (true);
    EXPECT_EQ (fourFrames.getFrameOffset(), 0);
    EXPECT_EQ (fourFrames.findColour (juce::ComboBox::textColourId), juce::Colour (kTextColour));
    // The holder is a local, so it is removed before it is destroyed.
    editor().getBackground().removeChildComponent (&holder);
}

TEST_F (MenuTest, InLearnModeAClickDoesNotOpenTheList)
{
    auto& menu = filterTypeMenu();
    menu.attachMidiMapClient();
    // Learn mode lives on the attached client, so the client must be attached before the flag is
    // set.
    menu.getMidiMapClient()->learnMode = true;
    mouse().click (menu);
    harness().pump (60);
    EXPECT_FALSE (menu.isPopupActive());

    menu.getMidiMapClient()->learnMode = false;
    mouse().click (menu);
    harness().pump (60);
    EXPECT_TRUE (menu.isPopupActive());
    // Dismissed so the open list does not outlive the test.
    juce::PopupMenu::dismissAllActiveMenus();
    harness().pump (60);
}

// The lists' ids and texts, from the sound engine's own tables.
TEST (MenuItemsTest, TheProductsListsHaveTheirItemsAndIds)
{
    // Plain combo boxes: the MenuItems helpers fill any ComboBox, not only a Menu.
    juce::ComboBox filters, routings, distortions, slotSpeeds, subSpeeds, loops;
    MenuItems::addFilterTypes (filters);
    MenuItems::addFilterRoutings (routings);
    MenuItems::addResonanceDistortions (distortions);
    // The flag changes both texts and headings: without it the texts end in " *" and there are
    // four headings; with it the mark is absent and there are three.
    MenuItems::addLfoSpeedTypes (slotSpeeds, false);
    MenuItems::addLfoSpeedTypes (subSpeeds, true);
    MenuItems::addLoopLengths (loops);

    struct Case
    {
        juce::ComboBox& box;
        int items;
        std::vector<std::pair<int, const char*>> samples; // id, text
    };
    const std::vector<Case> cases{
        {filters,
         19,
         {{1, "Filter Off"}, {2, "6dB Clean LP"}, {8, "12dB Clean Notch"}, {19, "24dB S-K Notch"}}},
        {routings, 2, {{1, "Serial"}, {2, "Parallel"}}},
        {distortions, 2, {{1, "Soft"}, {2, "Hard"}}},
        {slotSpeeds,
         7,
         {{1, "Beat (Synced)"}, {4, "Hertz (Retrig.) *"}, {5, "Pitch -> Rate *"}, {7, "Hertz (1-Shot) *"}}},
        {subSpeeds,
         7,
         {{2, "Hertz (Synced)"}, {4, "Hertz (Retrig.)"}, {5, "Pitch -> Rate"}, {7, "Hertz (1-Shot)"}}},
        {loops, 18, {{1, "1/128"}, {6, "1/8d (3/16)"}, {11, "1 Bar (4/4)"}, {18, "32 Bars"}}},
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ (c.box.getNumItems(), c.items);
        for (int i = 0; i < c.items; ++i)
            EXPECT_EQ (c.box.getItemId (i), i + 1) << "ids count the steps from 1";
        for (const auto& [id, text] : c.samples)
            EXPECT_EQ (c.box.getItemText (id - 1), juce::String (text));
    }

    // Headings and separators are in the list, between the items.
    auto countOf = [] (juce::ComboBox& box, bool headings)
    {
        int count = 0;
        // The iterator walks every entry of the root menu, including headings and separators,
        // which the combo box's item indices skip.
        for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
            count += (headings ? it.getItem().isSectionHeader : it.getItem().isSeparator) ? 1 : 0;
        return count;
    };
    // Six headings among the 19 filter types; the loop lengths have one heading and four
    // separators.
    EXPECT_EQ (countOf (filters, true), 6);
    EXPECT_EQ (countOf (slotSpeeds, true), 4);
    EXPECT_EQ (countOf (subSpeeds, true), 3);
    EXPECT_EQ (countOf (loops, true), 1);
    EXPECT_EQ (countOf (loops, false), 4);
}

} // namespace
} // namespace tw::test
