#pragma once

#include <juce_core/juce_core.h>

namespace tw
{

// The preset browser's filter pane: the author and name search boxes and the approval, tag and
// rating menus (items counted from 1). The processor shows the preset manager's stored filter in
// it whenever an editor opens. Until the browser is built the pane shows nothing, so showing a
// filter changes nothing.
class PresetFilter
{
public:
    virtual ~PresetFilter() = default;

    virtual void setFilterState (const juce::String& /*authorText*/, const juce::String& /*nameText*/,
                                 int /*approvalItem*/, int /*tagItem*/, int /*ratingItem*/)
    {
    }
};

} // namespace tw
