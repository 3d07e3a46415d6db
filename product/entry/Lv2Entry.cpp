// The LV2 entry points. JUCE's LV2 wrapper does the work; its entry points are built under other
// names (the LV2 target renames them) and this layer stands between them and the host for two
// things the wrapper does not do:
//  - An LV2 host shows a parameter's value only once the plug-in's output port has carried it
//    (a patch:Set event), and until then shows 0.0 or the description's default. The wrapper sends
//    a value once, in the next run, whether or not the port has room for it: a host whose first
//    run is a latency probe with no room loses everything. After every run this layer appends
//    what the processor still has to announce (HostValueAnnouncement) behind the wrapper's
//    events, as many as the port has room for, and the next runs carry the rest.
//  - The handle the host holds is this layer's; the wrapper's editor reaches its instance through
//    the host's instance-access feature, so the editor's entry point swaps in the wrapper's own
//    handle there.
//  - A host that deactivates and activates an instance again (around a change of its audio
//    device, or before a bounce) asks it to forget its history, as a VST3 host's prepare does; the
//    wrapper prepares the processor only when the instance is made and passes neither call on.
// Audio thread (run): nothing here allocates, locks or waits; the URIDs are mapped when the
// instance is made.

#include "product/AudioProcessor.h"
#include "product/entry/PluginEntry.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <memory>
#include <vector>

// The wrapper's entry points, as the build renames them (declared by the headers above).
#undef lv2_descriptor
#undef lv2ui_descriptor

namespace
{

const LV2_Descriptor& wrapperDescriptor()
{
    return *juce_lv2_descriptor (0);
}

const void* findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

// One patch:Set of a float value, as the forge writes it: the event's time, the object with its
// body, and two properties (key and context, then an atom padded to eight bytes).
const uint32_t kPatchSetEventBytes =
    (uint32_t)(sizeof (int64_t) + sizeof (LV2_Atom_Object) +
               2 * (2 * sizeof (uint32_t) + lv2_atom_pad_size ((uint32_t)sizeof (LV2_Atom_Float))));

struct Instance
{
    LV2_Handle wrapperHandle = nullptr;
    tw::AudioProcessor* processor = nullptr;
    uint32_t outputPort = 0;
    LV2_Atom_Sequence* output = nullptr;
    LV2_Atom_Forge forge{};
    LV2_URID patchSet = 0, patchProperty = 0, patchValue = 0;
    std::vector<LV2_URID> parameterUrids; // by parameter index

    // After the wrapper's run: `room` is the size the host gave the output port for this run.
    void appendAnnouncements (uint32_t room) noexcept
    {
        auto& announcement = processor->getHostValueAnnouncement();
        if (output == nullptr || !announcement.isPending())
            return;
        // The wrapper writes its sequence even when it has no events; no sequence means the port
        // could not even take its header.
        if (output->atom.type != forge.Sequence)
            return;
        const uint32_t used = (uint32_t)sizeof (LV2_Atom) + lv2_atom_pad_size (output->atom.size);
        if (used + kPatchSetEventBytes > room)
            return;

        // Events stay in time order: ours go at the time of the wrapper's last event.
        int64_t frames = 0;
        LV2_ATOM_SEQUENCE_FOREACH (output, event)
        {
            frames = event->time.frames;
        }

        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (output), room);
        forge.offset = (uint32_t)sizeof (LV2_Atom) + output->atom.size;
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_push (&forge, &sequence, (LV2_Atom_Forge_Ref)output);
        lv2_atom_forge_pad (&forge, output->atom.size);

        announcement.announce (
            [this, frames] (int index)
            {
                if (forge.offset + kPatchSetEventBytes > forge.size)
                    return false;
                lv2_atom_forge_frame_time (&forge, frames);
                LV2_Atom_Forge_Frame object;
                lv2_atom_forge_object (&forge, &object, 0, patchSet);
                lv2_atom_forge_key (&forge, patchProperty);
                lv2_atom_forge_urid (&forge, parameterUrids[(size_t)index]);
                lv2_atom_forge_key (&forge, patchValue);
                lv2_atom_forge_float (&forge, processor->getParameterValue (index));
                lv2_atom_forge_pop (&forge, &object);
                return true;
            });
        lv2_atom_forge_pop (&forge, &sequence);
    }
};

Instance& instanceOf (LV2_Handle handle)
{
    return *static_cast<Instance*> (handle);
}

LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char* bundlePath,
                        const LV2_Feature* const* features)
{
    const auto* map = static_cast<const LV2_URID_Map*> (findFeature (features, LV2_URID__map));
    if (map == nullptr)
        return nullptr;

    tw::takeProcessorJustCreated();
    const auto& wrapper = wrapperDescriptor();
    LV2_Handle handle = wrapper.instantiate (&wrapper, sampleRate, bundlePath, features);
    auto* processor = tw::takeProcessorJustCreated();
    if (handle == nullptr)
        return nullptr;
    if (processor == nullptr)
    {
        wrapper.cleanup (handle);
        return nullptr;
    }

    auto instance = std::make_unique<Instance>();
    instance->wrapperHandle = handle;
    instance->processor = processor;
    // The wrapper numbers the audio ports first, then its event input and its event output.
    instance->outputPort =
        (uint32_t)(processor->getTotalNumInputChannels() + processor->getTotalNumOutputChannels() + 1);
    lv2_atom_forge_init (&instance->forge, const_cast<LV2_URID_Map*> (map));
    instance->patchSet = map->map (map->handle, LV2_PATCH__Set);
    instance->patchProperty = map->map (map->handle, LV2_PATCH__property);
    instance->patchValue = map->map (map->handle, LV2_PATCH__value);
    // The wrapper names each parameter by the plug-in's URI and the parameter's ID.
    const auto& parameters = processor->getParameters();
    instance->parameterUrids.reserve ((size_t)parameters.size());
    for (auto* parameter : parameters)
    {
        const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameter);
        const juce::String uri =
            juce::String (JucePlugin_LV2URI) + ":" + (withId != nullptr ? withId->paramID : juce::String());
        instance->parameterUrids.push_back (map->map (map->handle, uri.toRawUTF8()));
    }
    if ((int)instance->parameterUrids.size() != tw::kNumParameters)
    {
        wrapper.cleanup (handle);
        return nullptr;
    }
    return instance.release();
}

void connectPort (LV2_Handle handle, uint32_t port, void* data)
{
    auto& instance = instanceOf (handle);
    if (port == instance.outputPort)
        instance.output = static_cast<LV2_Atom_Sequence*> (data);
    wrapperDescriptor().connect_port (instance.wrapperHandle, port, data);
}

// Never while a run is under way (the host calls it from the instance's own threading class).
void activate (LV2_Handle handle)
{
    auto& instance = instanceOf (handle);
    wrapperDescriptor().activate (instance.wrapperHandle);
    instance.processor->forgetPlayedBlocks();
}

void run (LV2_Handle handle, uint32_t sampleCount)
{
    auto& instance = instanceOf (handle);
    // The host sets the port's size to its room before every run; the wrapper overwrites it.
    const uint32_t room = instance.output != nullptr ? instance.output->atom.size : 0;
    wrapperDescriptor().run (instance.wrapperHandle, sampleCount);
    instance.appendAnnouncements (room);
}

void deactivate (LV2_Handle handle)
{
    wrapperDescriptor().deactivate (instanceOf (handle).wrapperHandle);
}

void cleanup (LV2_Handle handle)
{
    std::unique_ptr<Instance> instance (&instanceOf (handle));
    wrapperDescriptor().cleanup (instance->wrapperHandle);
}

const LV2_State_Interface* wrapperState()
{
    return static_cast<const LV2_State_Interface*> (
        wrapperDescriptor().extension_data (LV2_STATE__interface));
}

LV2_State_Status saveState (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                            uint32_t flags, const LV2_Feature* const* features)
{
    return wrapperState()->save (instanceOf (handle).wrapperHandle, store, state, flags, features);
}

// The processor asks for the announcement of the restored values itself.
LV2_State_Status restoreState (LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                               LV2_State_Handle state, uint32_t flags, const LV2_Feature* const* features)
{
    return wrapperState()->restore (instanceOf (handle).wrapperHandle, retrieve, state, flags, features);
}

// The wrapper's state interface takes its own handle; every other extension it offers takes none.
const void* extensionData (const char* uri)
{
    if (std::strcmp (uri, LV2_STATE__interface) == 0)
    {
        static const LV2_State_Interface state{saveState, restoreState};
        return wrapperState() != nullptr ? &state : nullptr;
    }
    return wrapperDescriptor().extension_data (uri);
}

const LV2UI_Descriptor& wrapperUiDescriptor()
{
    return *juce_lv2ui_descriptor (0);
}

LV2UI_Handle instantiateUi (const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath,
                            LV2UI_Write_Function writeFunction, LV2UI_Controller controller,
                            LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    std::vector<LV2_Feature> copies;
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        copies.push_back (**f);
    for (auto& feature : copies)
        if (std::strcmp (feature.URI, LV2_INSTANCE_ACCESS_URI) == 0 && feature.data != nullptr)
            feature.data = instanceOf (feature.data).wrapperHandle;
    std::vector<const LV2_Feature*> list;
    for (const auto& feature : copies)
        list.push_back (&feature);
    list.push_back (nullptr);

    const auto& ui = wrapperUiDescriptor();
    return ui.instantiate (&ui, pluginUri, bundlePath, writeFunction, controller, widget, list.data());
}

} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;
    static const LV2_Descriptor descriptor{
        wrapperDescriptor().URI, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData};
    return &descriptor;
}

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;
    const auto& ui = wrapperUiDescriptor();
    static const LV2UI_Descriptor descriptor{ui.URI, instantiateUi, ui.cleanup, ui.port_event,
                                             ui.extension_data};
    return &descriptor;
}
