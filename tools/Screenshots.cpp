// Makes the README's pictures of the editor from the real processor and editor, driven as a user
// drives them: tools/screenshots.sh builds this and runs it (under xvfb-run without a display).
//
//     tw_screenshots <output folder>
//
// writes main-page.png, modulation-panel.png and browser-page.png there. The preset library is
// the real one, unpacked from the factory archive the plug-in carries into a temporary HOME, so
// the browser lists the factory presets and no file of the user's own is read or changed.

#include "support/Display.h"
#include "support/EditorHarness.h"

#include "editor/browser/PresetLine.h"
#include "editor/wave/ResizableWaveControl.h"
#include "editor/wave/WaveControl.h"
#include "editor/wave/WaveGeometry.h"
#include "editor/widgets/Button.h"
#include "editor/widgets/ButtonRow.h"
#include "editor/widgets/DragCursor.h"
#include "editor/widgets/Knob.h"
#include "nodes/ParameterLayout.h"
#include "nodes/ParameterRecord.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace tw
{
namespace
{

using test::EditorHarness;

// The slot the pictures show: the first target's (Filter 1 Cutoff), whose first LFO sweeps the
// cutoff in the start program; its panel shows on the main page, and the sub-modulation panel of
// that LFO's Intensity is the one whose wave is edited.
constexpr int kShownSlot = 0;
constexpr int kShownLfo = 0;
// The tool row's button that writes a sine wave.
constexpr int kSineTool = 3;

bool writePicture (AudioEditor& editor, const juce::File& folder, const juce::String& name)
{
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    const bool written = out.openedOk() && png.writeImageToStream (image, out);
    std::printf ("%s %s\n", written ? "wrote" : "could not write", file.getFullPathName().toRawUTF8());
    return written;
}

// Plays four seconds of music through the processor as a host does, in 512-sample blocks: a
// chord of soft saw tones struck on every beat at 120 BPM and fading out, so that the
// oscilloscope traces in the wave editors show the beats' envelopes over the LFOs' cycles. Then
// lets the editor show what the processor recorded.
void playMusic (EditorHarness& harness, long& playedSamples)
{
    constexpr double kRate = 44100.0;
    constexpr int kBlock = 512;
    constexpr int kBlocks = (int)(4.0 * kRate) / kBlock;
    constexpr double kBeatSamples = kRate / 2.0;
    const double frequencies[] = {110.0, 164.81, 220.0, 277.18};
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    for (int b = 0; b < kBlocks; ++b)
    {
        for (int i = 0; i < kBlock; ++i, ++playedSamples)
        {
            const double t = (double)playedSamples / kRate;
            const double sinceBeat = std::fmod ((double)playedSamples, kBeatSamples) / kRate;
            const double envelope = std::exp (-sinceBeat * 5.0);
            double left = 0.0, right = 0.0;
            for (size_t k = 0; k < std::size (frequencies); ++k)
            {
                const double phase = t * frequencies[k];
                const double saw = 2.0 * (phase - std::floor (phase)) - 1.0;
                (k % 2 == 0 ? left : right) += saw;
            }
            buffer.setSample (0, i, (float)(0.2 * envelope * left));
            buffer.setSample (1, i, (float)(0.2 * envelope * right));
        }
        harness.getProcessor().processBlock (buffer, midi);
        if (b % 16 == 15)
            harness.pump (5); // the editor's timers keep up, as they do while a host plays
    }
    harness.waitForRefreshTicks (3);
}

int shownPresetRows (AudioEditor& editor)
{
    int shown = 0;
    for (int i = 0; i < kPresetsPerPage; ++i)
        shown += editor.getPresetRow (i).isVisible() ? 1 : 0;
    return shown;
}

int stepOf (AudioProcessor& processor, int index)
{
    return stepOfValue (processor.getParameterValue (index), processor.getParameterRecord (index)->numSteps);
}

// The point of the wave that lies nearest the middle of its cycle: the one the picture drags.
std::optional<juce::Point<int>> pointToDrag (AudioProcessor& processor, const WaveControl& control, int wave)
{
    const auto& area = control.getArea();
    std::optional<juce::Point<int>> best;
    int bestDistance = 0;
    for (int slot = 0; slot < kPointsPerWave; ++slot)
    {
        if (stepOf (processor, wavePointIndex (wave, slot, 2)) == 0)
            continue; // no point in this slot
        const int x = stepOf (processor, wavePointIndex (wave, slot, 0));
        const float y = processor.getParameterValue (wavePointIndex (wave, slot, 1));
        const int distance = std::abs (x - WaveArea::kSteps / 2);
        if (!best || distance < bestDistance)
        {
            best = juce::Point<int> ((int)area.pixelX (x), (int)area.pixelY (y));
            bestDistance = distance;
        }
    }
    return best;
}

// A drag hides the pointer and puts it back onto the dragged point; the pictures are made on a
// display nobody looks at, so the real pointer is left where it is.
class StillPointer : public DragCursorBackend
{
public:
    void hideCursor (juce::Component&) override {}
    void showCursor (juce::Component*, const juce::MouseCursor&, juce::MouseInputSource) override {}
    void movePointer (juce::Point<float>) override {}
};

int makePictures (const juce::File& folder)
{
    StillPointer stillPointer;
    ScopedDragCursorBackend pointerLeftAlone (stillPointer);
    EditorHarness harness;
    auto& editor = harness.openEditor();
    auto& mouse = harness.getMouse();

    // The first showing opens the library, which unpacks the factory presets.
    if (!harness.pumpUntil ([&] { return shownPresetRows (editor) > 0; }, 20000))
    {
        std::fprintf (stderr, "the browser lists no presets\n");
        return 1;
    }

    // The main page while the start program plays.
    long playedSamples = 0;
    playMusic (harness, playedSamples);
    if (!writePicture (editor, folder, "main-page"))
        return 1;

    // The browser page, the pointer resting on a preset so that its details show; then back.
    mouse.click (editor.getBrowserButton());
    harness.waitForRefreshTicks (2);
    mouse.moveTo (editor.getPresetRow (1));
    harness.pump (120);
    harness.waitForRefreshTicks (2);
    if (!writePicture (editor, folder, "browser-page"))
        return 1;
    mouse.click (editor.getCloseButton());
    harness.waitForRefreshTicks (2);

    // A modulation panel with a wave being edited: the modulate button beside the LFO's
    // Intensity knob shows its sub-modulation panel over the page, the tool row draws a sine
    // into the sub-LFO's empty wave, and a point of it is dragged; the picture is taken mid-drag.
    const int group =
        (int)modulationGroupOfSubModulation (kShownSlot, kShownLfo, SubModulationKind::Intensity);
    auto* knob = editor.getGroupKnob (group);
    if (knob == nullptr || knob->getLinkedButton() == nullptr)
    {
        std::fprintf (stderr, "no modulate button for the LFO's Intensity\n");
        return 1;
    }
    mouse.click (*knob->getLinkedButton());
    harness.waitForRefreshTicks (AudioEditorUnifiedModulation::kCrossFadeTicks + 2);

    const int wave = waveIndexOf (lfoIndexOf (kShownSlot, kShownLfo), 1 + (int)SubModulationKind::Intensity);
    auto* frame = editor.getWaveFrame (wave);
    auto* control = editor.getWaveControl (wave);
    auto* tools = frame != nullptr ? dynamic_cast<ButtonRow*> (frame->getToolRow()) : nullptr;
    if (control == nullptr || tools == nullptr || tools->getNumButtons() <= kSineTool)
    {
        std::fprintf (stderr, "no wave editor with its tool row for the sub-LFO\n");
        return 1;
    }
    mouse.click (*tools->getButton (kSineTool));
    harness.waitForRefreshTicks (2);
    playMusic (harness, playedSamples);
    const auto start = pointToDrag (harness.getProcessor(), *control, wave);
    if (!start)
    {
        std::fprintf (stderr, "the wave has no point to drag\n");
        return 1;
    }
    mouse.moveTo (*control, *start);
    harness.waitForRefreshTicks (1);
    mouse.press();
    mouse.dragBy ({-14, 24}, 6);
    harness.waitForRefreshTicks (3);
    const bool written = writePicture (editor, folder, "modulation-panel");
    mouse.release();
    harness.waitForRefreshTicks (2);
    return written ? 0 : 1;
}

} // namespace
} // namespace tw

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }

    // A HOME of its own: the library is unpacked there and the user's settings are left alone.
    char homeTemplate[] = "/tmp/tw-screenshots-XXXXXX";
    const char* home = mkdtemp (homeTemplate);
    if (home == nullptr || setenv ("HOME", home, 1) != 0)
    {
        std::perror ("temporary HOME");
        return 1;
    }

    int result = 1;
    {
        juce::ScopedJuceInitialiser_GUI framework;
        tw::test::ignoreDisplayErrors();
        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
        if (folder.createDirectory())
            result = tw::makePictures (folder);
        else
            std::fprintf (stderr, "cannot create %s\n", argv[1]);
    }
    juce::File (home).deleteRecursively();
    return result;
}
