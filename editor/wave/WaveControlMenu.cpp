// The wave editor's right button (a point's type, or the popup menu of wave commands and
// oscilloscope switches) and its keys.

#include "editor/wave/WaveControl.h"

#include "editor/wave/Selection.h"
#include "editor/wave/WaveUndoHistory.h"
#include "editor/widgets/AudioEditorBase.h"
#include "editor/widgets/MenuClosing.h"

#include <algorithm>

namespace tw
{

juce::PopupMenu WaveControl::createPopupMenu()
{
    // The number of existing points decides which items are enabled: selecting needs two, flipping
    // needs one.
    int points = 0;
    if (isValidWave (wave))
        for (int slot = 0; slot < kPointsPerWave; ++slot)
            points += exists (mirror (wave), slot) ? 1 : 0;

    auto item = [] (WaveMenuItem id, const juce::String& text, bool enabled, bool ticked)
    {
        juce::PopupMenu::Item entry (text);
        entry.itemID = (int)id;
        entry.isEnabled = enabled;
        entry.isTicked = ticked;
        return entry;
    };

    juce::PopupMenu menu;
    menu.setLookAndFeel (&editor.getLayout());
    menu.addSectionHeader ("Waveform");
    menu.addItem (item (WaveMenuItem::SelectAllPoints, "Select all points", points > 1, false));
    menu.addItem (item (WaveMenuItem::StepsDrawing, "Steps drawing", true, data.stepsDrawing));
    menu.addItem (item (WaveMenuItem::FlipHorizontal, "Flip horizontal", points > 0, false));
    menu.addItem (item (WaveMenuItem::FlipVertical, "Flip vertical", points > 0, false));
    menu.addItem (item (WaveMenuItem::ShowTriplets, "Show triplets", true, data.showTriplets));
    menu.addItem (item (WaveMenuItem::Copy, "Copy", true, false));
    menu.addItem (item (WaveMenuItem::Paste, "Paste", data.copyBufferValid, false));
    menu.addSectionHeader ("Oscilloskope");
    menu.addItem (item (WaveMenuItem::LeftChannel, "Left channel", true, data.showLeftChannel));
    menu.addItem (item (WaveMenuItem::RightChannel, "Right channel", true, data.showRightChannel));
    menu.addItem (item (WaveMenuItem::Freeze, "Freeze", true, data.scopeFrozen));
    return menu;
}

void WaveControl::showPopupMenu (const juce::MouseEvent& e)
{
    if (!isValidWave (wave))
        return;
    const int h = findPointAt (e.x, e.y);
    if (h >= 0)
    {
        // On a point: Smooth -> Medium -> Sharp -> Smooth, one undo step per click.
        pushWaveUndoState (data, wave);
        // Cycles the type through 1, 2, 3: type 2 becomes 2 % 3 + 1 = 3, and 3 becomes 1.
        writeType (wave, h, mirror (wave).type[h] % 3 + 1);
        pushWaveUndoState (data, wave);
        return;
    }

    const auto screen = e.getScreenPosition();
    juce::Component::SafePointer<WaveControl> self (this);
    // popupMenuOpen stays true until the menu's callback runs; the SafePointer stops that callback
    // from touching a deleted control, and withDeletionCheck lets JUCE dismiss the menu if the
    // control goes away.
    popupMenuOpen = true;
    auto menu = createPopupMenu();
    closeMenuOnChoice (menu);
    // The menu is anchored at the click, on an 80 × 1 area.
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetScreenArea ({screen.x, screen.y, 80, 1})
                            .withDeletionCheck (*this),
                        [self] (int result)
                        {
                            // The editor may have closed while the menu was open.
                            if (self == nullptr)
                                return;
                            self->popupMenuOpen = false;
                            self->performMenuItem (result);
                        });
}

void WaveControl::performMenuItem (int itemId)
{
    if (!isValidWave (wave))
        return;
    switch ((WaveMenuItem)itemId)
    {
    case WaveMenuItem::SelectAllPoints:
        selectAllPoints();
        break;
    case WaveMenuItem::StepsDrawing:
        toggleStepsDrawing();
        break;
    case WaveMenuItem::FlipHorizontal:
        // Recording the state before and after makes each flip a single undo step.
        pushWaveUndoState (data, wave);
        flipHorizontal();
        pushWaveUndoState (data, wave);
        break;
    case WaveMenuItem::FlipVertical:
        pushWaveUndoState (data, wave);
        flipVertical();
        pushWaveUndoState (data, wave);
        break;
    case WaveMenuItem::ShowTriplets:
        data.showTriplets = !data.showTriplets;
        repaint();
        break;
    case WaveMenuItem::Copy:
        data.copyBuffer = mirror (wave);
        data.copyBufferValid = true;
        postHint ("Copied waveform to buffer.");
        break;
    case WaveMenuItem::Paste:
        // The state is recorded before the validity check, so even a paste with an empty buffer
        // pushes states.
        pushWaveUndoState (data, wave);
        if (!data.copyBufferValid)
        {
            postHint ("There is no copied waveform to paste from buffer.");
        }
        else
        {
            // The box is cleared because every slot is overwritten, so the selected slots would no
            // longer match.
            clearSelection();
            const auto copied = data.copyBuffer;
            for (int slot = 0; slot < kPointsPerWave; ++slot)
                setPoint (wave, slot, copied.x[slot], copied.type[slot], copied.y[slot]);
            postHint ("Pasted waveform from buffer.");
        }
        pushWaveUndoState (data, wave);
        break;
    case WaveMenuItem::LeftChannel:
        data.showLeftChannel = !data.showLeftChannel;
        repaint();
        break;
    case WaveMenuItem::RightChannel:
        data.showRightChannel = !data.showRightChannel;
        repaint();
        break;
    case WaveMenuItem::Freeze:
        // Forwarded: the oscilloscope feed on the processor's side stops or resumes.
        data.scopeFrozen = !data.scopeFrozen;
        // The flag flips locally, and the matching event is posted so the feed follows it.
        post (ActionEvent (data.scopeFrozen ? EventId::ScopeFreezeOn : EventId::ScopeFreezeOff), true);
        break;
    default:
        break;
    }
}

void WaveControl::flipHorizontal()
{
    const int w = wave;
    const auto& s = mirror (w);
    // With a box, only the selected points flip, within their own x span; without one, the whole
    // wave is mirrored.
    if (selection != nullptr)
    {
        if (selectedSlots.empty())
            return;
        int minX = WaveArea::kSteps, maxX = -1;
        for (int slot : selectedSlots)
        {
            minX = std::min (minX, s.x[slot]);
            maxX = std::max (maxX, s.x[slot]);
        }
        // Twice the midpoint, rounded down. For a span 10..21, m2 = 2 × (10 + 5) = 30, so 12
        // becomes 18 while the ends swap exactly, 10 ↔ 21.
        const int m2 = 2 * (minX + (maxX - minX) / 2);
        const auto slots = selectedSlots;
        // All new values are computed before any is written, so no flip reads a value that was
        // already flipped.
        std::vector<int> flipped;
        for (int slot : slots)
            flipped.push_back (s.x[slot] == minX ? maxX : s.x[slot] == maxX ? minX : m2 - s.x[slot]);
        for (size_t i = 0; i < slots.size(); ++i)
            writeX (w, slots[i], flipped[i]);
        updateSelection (false);
        return;
    }
    const auto copy = s;
    for (int slot = 0; slot < kPointsPerWave; ++slot)
    {
        const int from = kPointsPerWave - 1 - slot;
        // Slot i takes the point of slot kPointsPerWave − 1 − i, mirrored about kMaxX.
        setPoint (w, slot, WaveArea::kMaxX - copy.x[from], copy.type[from], copy.y[from]);
    }
}

void WaveControl::flipVertical()
{
    const int w = wave;
    const auto& s = mirror (w);
    if (selection != nullptr)
    {
        if (selectedSlots.empty())
            return;
        // The starting values lie outside 0..1, so any selected y replaces them.
        float minY = 2.0f, maxY = -1.0f;
        for (int slot : selectedSlots)
        {
            minY = std::min (minY, s.y[slot]);
            maxY = std::max (maxY, s.y[slot]);
        }
        const float mid = (maxY - minY) * 0.5f + minY;
        const auto slots = selectedSlots;
        std::vector<float> flipped;
        for (int slot : slots)
            flipped.push_back (s.y[slot] == minY ? maxY : s.y[slot] == maxY ? minY : mid - (s.y[slot] - mid));
        for (size_t i = 0; i < slots.size(); ++i)
            writeY (w, slots[i], flipped[i]);
        updateSelection (false);
        return;
    }
    // Every slot is written, used or not, as 1 − y.
    for (int slot = 0; slot < kPointsPerWave; ++slot)
        writeY (w, slot, 1.0f - s.y[slot]);
}

bool WaveControl::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    // Backspace and Delete are always consumed, even when there is no box to delete from.
    if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey)
    {
        if (selection != nullptr && isValidWave (wave))
        {
            pushWaveUndoState (data, wave);
            deleteSelectedPoints (wave);
            pushWaveUndoState (data, wave);
        }
        return true;
    }

    const bool shift = key.getModifiers().isShiftDown();
    auto nudge = [this, shift] (WaveModifier normal)
    {
        // The Shift variant of each nudge is assumed to be the next enumerator after the plain
        // one.
        applyModifier ((WaveModifier)((int)normal + (shift ? 1 : 0)));
        return false; // the parents hear the key too
    };
    if (code == juce::KeyPress::upKey)
        return nudge (WaveModifier::NudgeUp);
    if (code == juce::KeyPress::downKey)
        return nudge (WaveModifier::NudgeDown);
    if (code == juce::KeyPress::leftKey)
        return nudge (WaveModifier::NudgeLeft);
    if (code == juce::KeyPress::rightKey)
        return nudge (WaveModifier::NudgeRight);
    return false;
}

} // namespace tw
