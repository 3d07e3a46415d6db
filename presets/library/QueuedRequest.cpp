#include "presets/library/QueuedRequest.h"

namespace tw
{

QueuedRequest QueuedRequest::make (const juce::String& kind, const juce::String& subject,
                                   std::initializer_list<std::pair<juce::String, juce::String>> pairs)
{
    QueuedRequest request;
    request.kind = kind;
    request.subject = subject;
    for (const auto& [key, value] : pairs)
        request.setPair (key, value);
    return request;
}

void QueuedRequest::setPair (const juce::String& key, const juce::String& value)
{
    if (key.isEmpty())
        return;
    if (auto found = pairs.find (key); found != pairs.end())
    {
        found->second = value;
        return;
    }
    jassert (static_cast<int> (pairs.size()) < kMaxPairs);
    if (static_cast<int> (pairs.size()) < kMaxPairs)
        pairs.emplace (key, value);
}

juce::String QueuedRequest::getPair (const juce::String& key) const
{
    const auto found = pairs.find (key);
    return found != pairs.end() ? found->second : juce::String();
}

} // namespace tw
