/*
 * Decodes the two embedded DejaVu faces on the first call to regular() or bold() into one
 * singleton that holds both. DeletedAtShutdown deletes it at the framework's shutdown, and the
 * destructor clears the singleton pointer, so a later call decodes them anew.
 */
#include "resources/fonts/EmbeddedFonts.h"

#include <FontData.h>

namespace tw::EmbeddedFonts
{

namespace
{
class Faces : public juce::DeletedAtShutdown
{
public:
    Faces()
        : regularFace (juce::Typeface::createSystemTypefaceFor (FontData::DejaVuSans_ttf,
                                                                (size_t)FontData::DejaVuSans_ttfSize)),
          boldFace (juce::Typeface::createSystemTypefaceFor (FontData::DejaVuSansBold_ttf,
                                                             (size_t)FontData::DejaVuSansBold_ttfSize))
    {
    }

    ~Faces() override { clearSingletonInstance(); }

    const juce::Typeface::Ptr regularFace;
    const juce::Typeface::Ptr boldFace;

    JUCE_DECLARE_SINGLETON (Faces, false)
};

JUCE_IMPLEMENT_SINGLETON (Faces)
} // namespace

juce::Typeface::Ptr regular()
{
    return Faces::getInstance()->regularFace;
}

juce::Typeface::Ptr bold()
{
    return Faces::getInstance()->boldFace;
}

} // namespace tw::EmbeddedFonts
