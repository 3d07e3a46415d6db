#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tw::EmbeddedFonts
{

// The product's two typefaces, DejaVu Sans and DejaVu Sans Bold, decoded once from the data the
// plug-in carries. The editor draws every text with them, so text looks the same on every
// machine whatever fonts it has installed (the framework draws nothing for a family it cannot
// find). Any thread; the faces are released at the framework's shutdown and decoded again if a
// later instance asks for them.
juce::Typeface::Ptr regular();
juce::Typeface::Ptr bold();

} // namespace tw::EmbeddedFonts
