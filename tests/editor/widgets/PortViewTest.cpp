// The port view: the bars it draws from a recorded buffer, how it sizes the buffer, views without
// a buffer or too narrow to draw, and a view painting while another thread records.

#include "support/EditorHarness.h"

#include "dsp/PortViewBuffer.h"
#include "editor/widgets/PortView.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace tw::test
{
namespace
{

const juce::Colour kBackground (0xFF3C3C3C);
const juce::Colour kBar (0xFF888888);
constexpr float kSweepsPerSecond = 10.0f; // 4410 samples per sweep at 44.1 kHz

class PortViewTest : public EditorFixture
{
protected:
    std::unique_ptr<PortViewBuffer> makeBuffer (float rest = -1.0f)
    {
        return std::make_unique<PortViewBuffer> (&processor(), rest, kSweepsPerSecond);
    }

    PortView& makeView (int width, int height, PortViewBuffer* buffer, bool bipolar)
    {
        return editor().ownWidget (
            std::make_unique<PortView> (editor(), 0, 0, width, height, buffer, bipolar));
    }

    // Two full sweeps of a constant, so every column holds it.
    static void recordConstant (PortViewBuffer& buffer, float value)
    {
        std::vector<float> samples (9000, value);
        buffer.record (samples.data(), (int)samples.size());
    }

    static juce::Image picture (PortView& view)
    {
        return view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    }

    // The share of drawn (non-background) pixels in rows [top, bottom) of columns 1 .. width - 1.
    static double inkInRows (const juce::Image& image, int top, int bottom)
    {
        return inkShare (image, {1, top, image.getWidth() - 1, bottom - top}, kBackground, 8);
    }
};

TEST_F (PortViewTest, AConstantHalfInAUnipolarViewOfHeight19DrawsRowNineInEveryColumnButTheFirst)
{
    auto buffer = makeBuffer();
    auto& view = makeView (120, 19, buffer.get(), false);
    recordConstant (*buffer, 0.5f);
    const auto image = picture (view);
    for (int x = 1; x < 120; ++x)
    {
        EXPECT_EQ (image.getPixelAt (x, 9), kBar) << "column " << x;
        EXPECT_EQ (image.getPixelAt (x, 8), kBackground) << "column " << x;
        EXPECT_EQ (image.getPixelAt (x, 10), kBackground) << "column " << x;
    }
    EXPECT_EQ (inkShare (image, {0, 0, 1, 19}, kBackground, 0), 0.0) << "column 0 is never drawn";
}

TEST_F (PortViewTest, RestColumnsDrawNothingWhenUnipolarAndABottomLineWhenBipolar)
{
    auto unipolarBuffer = makeBuffer();
    auto bipolarBuffer = makeBuffer();
    auto& unipolar = makeView (80, 19, unipolarBuffer.get(), false);
    auto& bipolar = makeView (80, 19, bipolarBuffer.get(), true);

    EXPECT_EQ (inkInRows (picture (unipolar), 0, 19), 0.0);
    const auto image = picture (bipolar);
    EXPECT_EQ (inkInRows (image, 0, 16), 0.0);
    EXPECT_GT (inkInRows (image, 16, 18), 0.45) << "a one-pixel line at 16.5 .. 17.5";
    EXPECT_EQ (inkInRows (image, 18, 19), 0.0);
}

TEST_F (PortViewTest, TheLastViewBuiltOnABufferSetsItsColumnCountAndClearsIt)
{
    auto buffer = makeBuffer();
    EXPECT_EQ (buffer->getWidth(), PortViewBuffer::kDefaultWidth);
    makeView (200, 19, buffer.get(), false);
    EXPECT_EQ (buffer->getWidth(), 200);
    recordConstant (*buffer, 0.5f);

    makeView (200, 19, buffer.get(), false);
    EXPECT_EQ (buffer->getColumnMax (100), 0.5f) << "the same width keeps what was recorded";

    makeView (150, 19, buffer.get(), false);
    EXPECT_EQ (buffer->getWidth(), 150);
    EXPECT_EQ (buffer->getPosition(), 0.0);
    for (int column : {0, 100, 149, 1023})
    {
        EXPECT_EQ (buffer->getColumnMin (column), -1.0f);
        EXPECT_EQ (buffer->getColumnMax (column), -1.0f);
    }
}

TEST_F (PortViewTest, ViewsThatCannotDrawShowOnlyTheirBackgroundAndWidthsAreKeptWithinTheBuffer)
{
    auto& withoutBuffer = makeView (60, 19, nullptr, false);
    const auto empty = picture (withoutBuffer);
    EXPECT_EQ (inkShare (empty, empty.getBounds(), kBackground, 0), 0.0);

    auto buffer = makeBuffer();
    auto& narrow = makeView (1, 19, buffer.get(), false);
    EXPECT_EQ (buffer->getWidth(), 1);
    recordConstant (*buffer, 0.5f);
    const auto one = picture (narrow);
    EXPECT_EQ (inkShare (one, one.getBounds(), kBackground, 0), 0.0);

    auto& wide = makeView (1500, 19, buffer.get(), false);
    EXPECT_EQ (buffer->getWidth(), PortViewBuffer::kMaxColumns);
    recordConstant (*buffer, 0.5f);
    const auto image = picture (wide);
    EXPECT_EQ (image.getPixelAt (PortViewBuffer::kMaxColumns - 1, 9), kBar);
    EXPECT_EQ (image.getPixelAt (PortViewBuffer::kMaxColumns, 9), kBackground)
        << "no column beyond the buffer";

    auto& zero = makeView (0, 19, buffer.get(), false);
    EXPECT_EQ (buffer->getWidth(), 1);
    EXPECT_TRUE (zero.getBounds().isEmpty());
}

// The audio thread records while the message thread paints (ThreadSanitizer checks the sharing).
TEST_F (PortViewTest, ConcurrentRecordingWhileViewsPaintShowsOnlyRecordedValues)
{
    auto buffer = makeBuffer();
    auto& view = makeView (200, 19, buffer.get(), false);
    view.setTopLeftPosition (30, 380);
    editor().getBackground().addAndMakeVisible (view);

    // A signal between 0.2 and 0.8, in host-sized blocks.
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio (
        [&]
        {
            float samples[64];
            double phase = 0.0;
            while (!stop.load())
            {
                for (auto& s : samples)
                {
                    s = 0.5f + 0.3f * (float)std::sin (phase);
                    phase += 0.002;
                }
                buffer->record (samples, 64);
                blocks.fetch_add (1);
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            }
        });

    // Three sweeps and more (4410 samples each), painted by the refresh timer meanwhile.
    ASSERT_TRUE (harness().pumpUntil ([&] { return blocks.load() >= 220; }, 5000));
    ASSERT_TRUE (harness().waitForRefreshTicks (2));
    const auto first = picture (view);
    // A second view of another width, built while the recorder runs (as a wave editor resizes).
    auto& other = makeView (120, 19, buffer.get(), true);
    ASSERT_TRUE (harness().waitForRefreshTicks (4));
    const auto second = picture (view);
    const auto bipolar = picture (other);
    stop = true;
    audio.join();

    ASSERT_GT (blocks.load(), 100);
    for (const auto* image : {&first, &second})
    {
        // 0.8 tops out at y 4.5 and 0.2 bottoms out at y 14.5: nothing is drawn outside.
        EXPECT_EQ (inkInRows (*image, 0, 4), 0.0);
        EXPECT_EQ (inkInRows (*image, 15, 19), 0.0);
    }
    int drawnColumns = 0;
    for (int x = 1; x < first.getWidth(); ++x)
        drawnColumns += inkShare (first, {x, 4, 1, 11}, kBackground, 8) > 0.0 ? 1 : 0;
    EXPECT_EQ (drawnColumns, first.getWidth() - 1) << "every column shows the recorded signal";
    // In the bipolar view 0.2 .. 0.8 maps to 0.6 .. 0.9, from y 3 to y 8.5, or rest at the bottom.
    EXPECT_EQ (inkInRows (bipolar, 0, 2), 0.0);
    EXPECT_EQ (inkInRows (bipolar, 9, 16), 0.0);
}

} // namespace
} // namespace tw::test
