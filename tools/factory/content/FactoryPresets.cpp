#include "tools/factory/FactoryContent.h"

#include "core/state/BuiltInPrograms.h"
#include "tools/factory/content/FactoryAuthorNames.h"
#include "tools/factory/content/Recipe.h"

namespace tw::factory
{

namespace
{
using enum FilterType;
using W = DrawnWave;
constexpr auto Sharp = WavePointType::Sharp;
constexpr auto Smooth = WavePointType::Smooth;

// Levels of a volume LFO: a wave drawn between 0 and 0.5 plays -1..0, so at full depth it moves
// the volume between silence and its set value and never above it.
W volumeDip (const W& shape)
{
    return shape.between (0.0f, 0.5f);
}

// ---- basic ----------------------------------------------------------------------------------------

// The signal moves smoothly from left to right and back every half note.
void autoPan (Recipe& r)
{
    r.slot (Target::MasterPan).lfo (0).wave (W::smoothSine()).rate (beatSynced ("1/2")).depth (0.4f);
}

// A classic amplitude tremolo at 5 Hz, dipping to about a third of the level.
void tremolo (Recipe& r)
{
    r.slot (Target::MasterVolume)
        .lfo (0)
        .wave (volumeDip (W::smoothSine()))
        .rate (hertzSynced (5.0))
        .depth (0.7f);
}

// A gentle 24 dB low-pass that opens and closes over four bars.
void slowFilterSweep (Recipe& r)
{
    r.filter (1).type (Clean24Lp).cutoff (0.55f).resonance (0.4f);
    r.slot (Target::Filter1Cutoff).lfo (0).wave (W::smoothSine()).rate (beatSynced ("4 Bars")).depth (0.35f);
}

// A resonant Sallen-Key low-pass swept up and down on every beat.
void fastFilterSweep (Recipe& r)
{
    r.filter (1).type (SallenKey12Lp).cutoff (0.5f).resonance (0.6f);
    r.slot (Target::Filter1Cutoff).lfo (0).wave (W::triangle()).rate (beatSynced ("1/4")).depth (0.3f);
}

// A band-pass wah rocked back and forth by an LFO, like a pedal under a steady foot.
void lfoWah (Recipe& r)
{
    r.filter (1).type (SallenKey12Bp).cutoffHz (950.0).resonance (0.65f);
    r.slot (Target::Filter1Cutoff).lfo (0).wave (W::sine()).rate (hertzSynced (1.2)).depth (0.3f);
}

// Two notches in series drifting against each other: a phaser-like whoosh over two bars.
void twinNotchSweep (Recipe& r)
{
    r.filter (1).type (SallenKey24Notch).cutoffHz (500.0).resonance (0.45f);
    r.filter (2).type (SallenKey24Notch).cutoffHz (1800.0).resonance (0.45f);
    r.masterVolume (0.7f); // makes up for the two notches
    r.slot (Target::Filter1Cutoff).lfo (0).wave (W::smoothSine()).rate (beatSynced ("2 Bars")).depth (0.25f);
    r.slot (Target::Filter2Cutoff)
        .lfo (0)
        .wave (W::smoothSine().shifted (0.5))
        .rate (beatSynced ("2 Bars"))
        .depth (0.25f);
}

// ---- sidechain: the input's own level moves the sound -----------------------------------------------

// A band-pass that opens as the input gets louder: the classic envelope wah.
void autoWah (Recipe& r)
{
    r.filter (1).type (SallenKey12Bp).cutoffHz (280.0).resonance (0.7f);
    r.slot (Target::Filter1Cutoff).follower().depth (0.9f).attack (0.3f).hold (0.15f).decay (0.6f);
}

// A resonant 24 dB low-pass driven open by every note and hit: funky envelope filter.
void envelopeFilter (Recipe& r)
{
    r.filter (1).type (SallenKey24Lp).cutoffHz (200.0).resonance (0.6f).drive (0.6f);
    r.slot (Target::Filter1Cutoff).follower().depth (1.0f).attack (0.1f).hold (0.1f).decay (0.8f);
}

// The louder the input, the darker the sound: an envelope filter turned upside down.
void inverseEnvelopeFilter (Recipe& r)
{
    r.filter (1).type (Clean12Lp).cutoff (0.85f).resonance (0.3f);
    r.slot (Target::Filter1Cutoff).follower().depth (-0.9f).attack (0.4f).hold (0.15f).decay (0.7f);
}

// Turns loud passages down and leaves quiet ones: a soft, slow levelling of the dynamics.
void softLeveler (Recipe& r)
{
    r.slot (Target::MasterVolume).follower().depth (-0.8f).attack (0.5f).hold (0.2f).decay (0.9f);
}

// Loud hits swing the image to the right, quiet passages sit left of centre.
void envelopePanner (Recipe& r)
{
    r.masterPan (0.3f);
    r.slot (Target::MasterPan).follower().depth (1.0f).attack (0.2f).hold (0.1f).decay (0.6f);
}

// A tremolo that deepens and speeds up as the input gets louder.
void expressiveTremolo (Recipe& r)
{
    const auto lfo = r.slot (Target::MasterVolume).lfo (0);
    lfo.wave (volumeDip (W::smoothSine())).rate (hertzRetrig (4.0)).depth (1.0f);
    // A sub-modulation's follower takes its window from Decay and its fall from Hold.
    lfo.onIntensity().follower().depth (1.0f).attack (0.2f).decay (0.2f).hold (0.8f);
    lfo.onSpeed().follower().depth (0.5f).attack (0.3f).decay (0.2f).hold (0.8f);
}

// The volume ducks on every beat and swells back, as if a kick drum keyed a compressor.
void pumpingQuarters (Recipe& r)
{
    const W duck{{0.0, 0.05f, Sharp}, {0.2, 0.35f, Smooth}, {0.45, 0.5f, Smooth}, {0.97, 0.5f, Sharp}};
    r.slot (Target::MasterVolume).lfo (0).wave (duck).rate (beatSynced ("1/4")).depth (1.0f);
}

// ---- character: drive, resonance and colour ----------------------------------------------------------

// A 24 dB Sallen-Key low-pass pushed hard into its soft resonance distortion.
void sallenKeyDrive (Recipe& r)
{
    r.filter (1).type (SallenKey24Lp).cutoffHz (1400.0).resonance (0.6f).drive (0.85f).resDist (0.6f);
    r.slot (Target::Filter1Cutoff).lfo (0).wave (W::smoothSine()).rate (hertzSynced (0.1)).depth (0.05f);
}

// Hard resonance clipping just below self-oscillation, slowly swept: a screaming acid edge.
void screamingResonance (Recipe& r)
{
    r.filter (1)
        .type (SallenKey12Lp)
        .cutoff (0.55f)
        .resonance (0.8f)
        .drive (0.7f)
        .clipping (ResonanceDistortionMode::Hard);
    r.masterVolume (0.4f);
    r.slot (Target::Filter1Cutoff).lfo (0).wave (W::sine()).rate (beatSynced ("2 Bars")).depth (0.2f);
}

// A narrow, driven mid band: the sound of a small speaker on a phone line.
void telephone (Recipe& r)
{
    r.filter (1).type (Clean12Hp).cutoffHz (450.0).resonance (0.2f);
    r.filter (2).type (SallenKey12Lp).cutoffHz (2800.0).resonance (0.35f).drive (0.85f);
}

// A soft Sallen-Key low-pass with gentle drive that rounds off the top end.
void warmLowPass (Recipe& r)
{
    r.filter (1).type (SallenKey12Lp).cutoffHz (3000.0).resonance (0.2f).drive (0.7f).resDist (0.5f);
}

// ---- rhythmic: patterns locked to the host's tempo ----------------------------------------------------

// A sixteenth-note trance gate over one bar.
void tranceGate (Recipe& r)
{
    r.slot (Target::MasterVolume)
        .lfo (0)
        .wave (volumeDip (W::gate ("x-xx-x-xx-xx-x-x")))
        .rate (beatSynced ("1 Bar"))
        .depth (0.95f);
}

// A triplet gate that cuts the middle triplet of every beat: an instant shuffle.
void shuffleGate (Recipe& r)
{
    r.slot (Target::MasterVolume)
        .lfo (0)
        .wave (volumeDip (W::gate ("x-x")))
        .rate (beatSynced ("1/4"))
        .depth (0.9f);
}

// A resonant low-pass stepping through a sixteen-step cutoff sequence every bar.
void filterStepSequence (Recipe& r)
{
    r.filter (1).type (SallenKey24Lp).cutoff (0.45f).resonance (0.65f).drive (0.6f);
    r.masterVolume (0.42f);
    const auto sequence = W::steps (
        {0.2f, 0.8f, 0.45f, 1.0f, 0.3f, 0.6f, 0.9f, 0.4f, 0.2f, 0.7f, 0.5f, 1.0f, 0.35f, 0.85f, 0.6f, 0.25f},
        0.1);
    r.slot (Target::Filter1Cutoff).lfo (0).wave (sequence).rate (beatSynced ("1 Bar")).depth (0.35f);
}

// The sound jumps between left and right on dotted quarter notes.
void pingPongPan (Recipe& r)
{
    r.slot (Target::MasterPan)
        .lfo (0)
        .wave (W::gate ("x-").between (0.15f, 0.85f))
        .rate (beatSynced ("1/4d"))
        .depth (0.6f);
}

// A new random cutoff on every sixteenth, held until the next: the sample-and-hold filter.
void sampleAndHoldFilter (Recipe& r)
{
    r.filter (1).type (SallenKey12Lp).cutoff (0.5f).resonance (0.55f);
    const auto randomSteps = W::steps ({0.62f, 0.18f, 0.91f, 0.44f, 0.07f, 0.73f, 0.35f, 0.96f, 0.26f, 0.58f,
                                        0.83f, 0.12f, 0.49f, 0.69f, 0.31f, 0.87f});
    r.slot (Target::Filter1Cutoff).lfo (0).wave (randomSteps).rate (beatSynced ("1 Bar")).depth (0.35f);
}

// ---- beat: for drum loops and busses ------------------------------------------------------------------

// A resonant Sallen-Key high-pass just under the kick: a thump that the drive keeps in check
// when the beat hits hard, while the mud below it goes.
void drumBusPunch (Recipe& r)
{
    r.filter (1).type (SallenKey12Hp).cutoffHz (70.0).resonance (0.7f).drive (0.9f).resDist (0.7f);
}

// A resonant low-pass that snaps open and decays on every eighth note.
void eighthFilterPulse (Recipe& r)
{
    r.filter (1).type (SallenKey24Lp).cutoff (0.35f).resonance (0.6f).drive (0.65f);
    r.slot (Target::Filter1Cutoff).lfo (0).wave (W::sawDown()).rate (beatSynced ("1/8")).depth (0.35f);
}

// Thin lows, soft highs, some drive and a slight tape wobble.
void loFiDrumBus (Recipe& r)
{
    r.filter (1).type (Clean6Hp).cutoffHz (150.0);
    r.filter (2).type (SallenKey12Lp).cutoffHz (5000.0).resonance (0.25f).drive (0.8f);
    r.slot (Target::Filter2Cutoff).lfo (0).wave (W::smoothSine()).rate (hertzSynced (0.5)).depth (0.03f);
}

// The last beat of every bar breaks into thirty-second-note stutters.
void barEndStutter (Recipe& r)
{
    r.slot (Target::MasterVolume)
        .lfo (0)
        // Three beats open, then the fourth chopped into thirty-second notes.
        .wave (volumeDip (W::gate ("xxxxxxxxxxxxxxxxxxxxxxxx"
                                   "x-x-x-x-",
                                   0.15)))
        .rate (beatSynced ("1 Bar"))
        .depth (1.0f);
}

// A resonant high-pass that rises over four bars and drops back: a build-up for transitions.
void highPassRiser (Recipe& r)
{
    r.filter (1).type (Clean12Hp).cutoff (0.25f).resonance (0.45f);
    r.slot (Target::Filter1Cutoff).lfo (0).wave (W::sawUp()).rate (beatSynced ("4 Bars")).depth (0.45f);
}

// ---- experimental -------------------------------------------------------------------------------------

// Two filters in parallel whose LFOs wander in speed and depth: never quite the same twice.
void chaosDrift (Recipe& r)
{
    r.routing (FilterRouting::Parallel);
    r.filter (1).type (SallenKey12Bp).cutoff (0.45f).resonance (0.7f).pan (0.3f).volume (0.3f);
    r.filter (2).type (SallenKey12Lp).cutoff (0.55f).resonance (0.6f).pan (0.7f).volume (0.3f);

    const auto cutoff1 = r.slot (Target::Filter1Cutoff).lfo (0);
    cutoff1.wave (W::smoothSine()).rate (hertzRetrig (0.7)).depth (0.3f);
    cutoff1.onSpeed().lfo().wave (W::triangle()).rate (hertzSynced (0.13)).depth (0.6f);
    cutoff1.onIntensity().lfo().wave (W::sine()).rate (hertzSynced (0.07)).depth (0.8f);

    const auto cutoff2 = r.slot (Target::Filter2Cutoff).lfo (0);
    cutoff2.wave (W::sawDown()).rate (hertzRetrig (0.45)).depth (0.25f);
    cutoff2.onSpeed().lfo().wave (W::smoothSine()).rate (hertzSynced (0.09)).depth (0.5f);

    r.slot (Target::Filter1Pan).lfo (0).wave (W::triangle()).rate (hertzSynced (0.21)).depth (0.4f);
    r.slot (Target::Filter2Pan).lfo (0).wave (W::smoothSine()).rate (hertzSynced (0.17)).depth (-0.4f);
}

// The cutoff moved at audio rate: filter FM whose depth swells over two bars.
void audioRateFilterFm (Recipe& r)
{
    r.filter (1).type (SallenKey12Lp).cutoff (0.55f).resonance (0.55f);
    const auto lfo = r.slot (Target::Filter1Cutoff).lfo (0);
    lfo.wave (W::smoothSine()).rate (hertzSynced (110.0)).depth (0.25f);
    lfo.onIntensity().lfo().wave (W::triangle()).rate (beatSynced ("2 Bars")).depth (1.0f);
}

// Amplitude modulation at audio rate, its frequency swept up and down: metallic, ring-like.
void amRingSweep (Recipe& r)
{
    const auto lfo = r.slot (Target::MasterVolume).lfo (0);
    lfo.wave (W::smoothSine()).rate (hertzRetrig (80.0)).depth (0.9f);
    lfo.onSpeed().lfo().wave (W::smoothSine()).rate (beatSynced ("2 Bars")).depth (0.5f);
}

// Lows and highs scattered across the stereo field by two unrelated step patterns.
void stereoScatter (Recipe& r)
{
    r.routing (FilterRouting::Parallel);
    r.filter (1).type (Clean12Lp).cutoffHz (900.0).volume (0.5f);
    r.filter (2).type (Clean12Hp).cutoffHz (900.0).volume (0.5f);
    r.slot (Target::Filter1Pan)
        .lfo (0)
        .wave (W::steps ({0.1f, 0.8f, 0.3f, 0.95f, 0.5f, 0.2f, 0.7f, 0.4f}, 0.15))
        .rate (beatSynced ("1 Bar"))
        .depth (0.5f);
    r.slot (Target::Filter2Pan)
        .lfo (0)
        .wave (W::steps ({0.9f, 0.25f, 0.6f, 0.05f, 0.75f, 0.4f}, 0.15))
        .rate (beatSynced ("3/4"))
        .depth (0.5f);
}

// Two resonant band-passes at the formants of A, E, I, O and U, gliding from vowel to vowel.
void talkingFormants (Recipe& r)
{
    r.routing (FilterRouting::Parallel);
    r.filter (1).type (SallenKey12Bp).resonance (0.8f).volume (0.28f);
    r.filter (2).type (SallenKey12Bp).resonance (0.8f).volume (0.24f);

    // Each filter's LFO moves its cutoff by up to `depth` around `centre`; the levels put the
    // cutoff on the formant's frequency.
    struct Formants
    {
        Target target;
        float centre, depth;
        double hertz[5];
    };
    const Formants formants[] = {
        {Target::Filter1Cutoff, 0.37f, 0.1f, {730.0, 530.0, 270.0, 570.0, 300.0}},
        {Target::Filter2Cutoff, 0.55f, 0.12f, {1090.0, 1840.0, 2290.0, 840.0, 870.0}}};
    for (const auto& f : formants)
    {
        const auto level = [&f] (int vowel)
        { return 0.5f + (cutoffForHertz (f.hertz[vowel]) - f.centre) / (2.0f * f.depth); };
        r.filter (f.target == Target::Filter1Cutoff ? 1 : 2).cutoff (f.centre);
        r.slot (f.target)
            .lfo (0)
            .wave (W::steps ({level (0), level (1), level (2), level (3), level (4)}, 0.3))
            .rate (beatSynced ("2 Bars"))
            .depth (f.depth);
    }
}

// ---- MIDI-triggered -------------------------------------------------------------------------------------

// Every MIDI note plucks the low-pass open and lets it fall back within a second.
void notePluckFilter (Recipe& r)
{
    r.filter (1).type (SallenKey24Lp).cutoff (0.25f).resonance (0.55f).drive (0.6f);
    const W pluck{{0.0, 1.0f, Sharp}, {0.15, 0.72f, Smooth}, {0.45, 0.56f, Smooth}, {1.0, 0.5f, Sharp}};
    r.slot (Target::Filter1Cutoff).lfo (0).wave (pluck).rate (hertzOneShot (1.0)).depth (0.55f);
}

// A tremolo that restarts at full level with every MIDI note.
void noteRetrigTremolo (Recipe& r)
{
    r.slot (Target::MasterVolume)
        .lfo (0)
        .wave (volumeDip (W::smoothSine()).shifted (0.75))
        .rate (hertzRetrig (6.0))
        .depth (0.8f);
}

// The cutoff moves at the pitch of the last MIDI note: filter FM in tune with what you play.
void pitchTrackedFm (Recipe& r)
{
    r.filter (1).type (SallenKey12Lp).cutoff (0.5f).resonance (0.6f);
    r.slot (Target::Filter1Cutoff).lfo (0).wave (W::smoothSine()).rate (pitchToRate()).depth (0.2f);
}

// Each MIDI note mutes the sound and lets it swell back in over one bar.
void noteSwell (Recipe& r)
{
    const W swell{{0.0, 0.0f, Sharp}, {0.6, 0.42f, Smooth}, {1.0, 0.5f, Sharp}};
    r.slot (Target::MasterVolume).lfo (0).wave (swell).rate (beatOneShot ("1 Bar")).depth (1.0f);
}

// A sixteenth-note gate that starts on the beat of every MIDI note.
void retrigGate (Recipe& r)
{
    r.slot (Target::MasterVolume)
        .lfo (0)
        .wave (volumeDip (W::gate ("x-")))
        .rate (beatRetrig ("1/8"))
        .depth (1.0f);
}

// ---- untagged -----------------------------------------------------------------------------------------

// Lows to the left, highs to the right, both drifting a little: a wide, split stereo image.
void dualBandSpread (Recipe& r)
{
    r.routing (FilterRouting::Parallel);
    r.filter (1).type (Clean12Lp).cutoffHz (700.0).pan (0.25f).volume (0.5f);
    r.filter (2).type (Clean12Hp).cutoffHz (700.0).pan (0.75f).volume (0.5f);
    r.slot (Target::Filter1Pan).lfo (0).wave (W::smoothSine()).rate (hertzSynced (0.1)).depth (0.1f);
    r.slot (Target::Filter2Pan).lfo (0).wave (W::smoothSine()).rate (hertzSynced (0.1)).depth (-0.1f);
}

// A slow breath of filter and pan movement that keeps a static sound alive.
void subtleMotion (Recipe& r)
{
    r.filter (1).type (Clean12Lp).cutoff (0.8f).resonance (0.2f);
    r.slot (Target::Filter1Cutoff).lfo (0).wave (W::smoothSine()).rate (beatSynced ("8 Bars")).depth (0.12f);
    r.slot (Target::MasterPan).lfo (0).wave (W::smoothSine()).rate (hertzSynced (0.08)).depth (0.12f);
}

// ---- the library ----------------------------------------------------------------------------------------

struct Entry
{
    const char* name;
    const char* tag;
    const char* author;
    int rating;
    const char* createdOn;
    void (*build) (Recipe&); // null: the built-in start program
};

const Entry kLibrary[] = {
    {"Panning Sweeper", "basic", kVendorName, 450, "2014-03-01", nullptr},
    {"Auto Pan", "basic", kVendorName, 420, "2014-03-02", autoPan},
    {"Tremolo", "basic", kVendorName, 410, "2014-03-03", tremolo},
    {"Slow Filter Sweep", "basic", kVendorName, 380, "2014-03-05", slowFilterSweep},
    {"Fast Filter Sweep", "basic", kVendorName, 360, "2014-03-06", fastFilterSweep},
    {"LFO Wah", "basic", kFirstDesignerName, 390, "2014-03-08", lfoWah},
    {"Twin Notch Sweep", "basic", kFirstDesignerName, 340, "2014-03-09", twinNotchSweep},

    {"Auto Wah", "sidechain", kFirstDesignerName, 470, "2014-03-11", autoWah},
    {"Envelope Filter", "sidechain", kFirstDesignerName, 440, "2014-03-12", envelopeFilter},
    {"Inverse Env Filter", "sidechain", kFirstDesignerName, 310, "2014-03-14", inverseEnvelopeFilter},
    {"Soft Leveler", "sidechain", kVendorName, 290, "2014-03-15", softLeveler},
    {"Envelope Panner", "sidechain", kSecondDesignerName, 330, "2014-03-17", envelopePanner},
    {"Expressive Tremolo", "sidechain", kFirstDesignerName, 400, "2014-03-18", expressiveTremolo},
    {"Pumping Quarters", "sidechain", kSecondDesignerName, 520, "2014-03-20", pumpingQuarters},

    {"Sallen-Key Drive", "character", kFirstDesignerName, 480, "2014-03-22", sallenKeyDrive},
    {"Screaming Resonance", "character", kSecondDesignerName, 430, "2014-03-23", screamingResonance},
    {"Telephone", "character", kVendorName, 370, "2014-03-25", telephone},
    {"Warm Low Pass", "character", kFirstDesignerName, 350, "2014-03-26", warmLowPass},

    {"Trance Gate 16", "rhythmic", kSecondDesignerName, 550, "2014-03-28", tranceGate},
    {"Shuffle Gate", "rhythmic", kSecondDesignerName, 410, "2014-03-29", shuffleGate},
    {"Filter Step Sequence", "rhythmic", kSecondDesignerName, 460, "2014-03-31", filterStepSequence},
    {"Ping Pong Pan", "rhythmic", kVendorName, 380, "2014-04-01", pingPongPan},
    {"Sample and Hold Filter", "rhythmic", kSecondDesignerName, 440, "2014-04-03", sampleAndHoldFilter},

    {"Drum Bus Punch", "beat", kSecondDesignerName, 420, "2014-04-05", drumBusPunch},
    {"Eighth Filter Pulse", "beat", kSecondDesignerName, 390, "2014-04-06", eighthFilterPulse},
    {"Lo-Fi Drum Bus", "beat", kFirstDesignerName, 450, "2014-04-08", loFiDrumBus},
    {"Bar End Stutter", "beat", kSecondDesignerName, 500, "2014-04-09", barEndStutter},
    {"High Pass Riser", "beat", kVendorName, 360, "2014-04-11", highPassRiser},

    {"Chaos Drift", "experimental", kSecondDesignerName, 320, "2014-04-13", chaosDrift},
    {"Audio Rate Filter FM", "experimental", kFirstDesignerName, 280, "2014-04-14", audioRateFilterFm},
    {"AM Ring Sweep", "experimental", kSecondDesignerName, 260, "2014-04-16", amRingSweep},
    {"Stereo Scatter", "experimental", kVendorName, 300, "2014-04-17", stereoScatter},
    {"Talking Formants", "experimental", kFirstDesignerName, 430, "2014-04-19", talkingFormants},

    {"Note Pluck Filter", "midi", kFirstDesignerName, 410, "2014-04-21", notePluckFilter},
    {"Note Retrig Tremolo", "midi", kVendorName, 340, "2014-04-22", noteRetrigTremolo},
    {"Pitch Tracked FM", "midi", kSecondDesignerName, 270, "2014-04-24", pitchTrackedFm},
    {"Note Swell", "midi", kFirstDesignerName, 360, "2014-04-25", noteSwell},
    {"Retrig Gate 16ths", "midi", kSecondDesignerName, 380, "2014-04-27", retrigGate},

    {"Dual Band Spread", "untagged", kVendorName, 240, "2014-04-29", dualBandSpread},
    {"Subtle Motion", "untagged", kVendorName, 210, "2014-04-30", subtleMotion},
};

} // namespace

std::vector<FactoryPreset> makeFactoryPresets()
{
    std::vector<FactoryPreset> presets;
    presets.reserve (std::size (kLibrary));
    for (const auto& entry : kLibrary)
    {
        FactoryPreset preset;
        preset.name = entry.name;
        preset.author = entry.author;
        preset.communityTag = entry.tag;
        preset.communityRating = entry.rating;
        preset.createdOn = entry.createdOn;
        if (entry.build == nullptr)
        {
            preset.programState = startPresetBytes();
        }
        else
        {
            Recipe recipe;
            entry.build (recipe);
            preset.programState = recipe.presetBytes();
        }
        presets.push_back (std::move (preset));
    }
    return presets;
}

} // namespace tw::factory
