#pragma once

// A plain LV2 host on the system's lilv, as hosts of other makers drive the bundle: it offers
// every parameter (patch:writable) as a control that starts at 0.0 rather than at its lv2:default,
// learns values only from the patch:Set events of the plug-in's output port, moves parameters by
// patch:Set events in the runs where automation puts them, feeds and reads the audio ports, sets
// the lv2:freeWheeling port, and saves and restores the plug-in's state.
//
// The executable that uses it links no JUCE code of the product: the bundle carries its own (and
// exports nothing else but its entry points, so the two never meet).

#include "core/state/ProgramState.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tw::test
{

// The host's URID table.
class UridMap
{
public:
    UridMap()
    {
        map.handle = this;
        map.map = [] (LV2_URID_Map_Handle h, const char* uri)
        { return static_cast<UridMap*> (h)->idOf (uri); };
        unmap.handle = this;
        unmap.unmap = [] (LV2_URID_Unmap_Handle h, LV2_URID id)
        {
            auto& self = *static_cast<UridMap*> (h);
            return id > 0 && id <= self.uris.size() ? self.uris[id - 1].c_str() : nullptr;
        };
    }

    LV2_URID idOf (const std::string& uri)
    {
        const auto [it, added] = ids.emplace (uri, (LV2_URID)uris.size() + 1);
        if (added)
            uris.push_back (uri);
        return it->second;
    }

    LV2_URID_Map map{};
    LV2_URID_Unmap unmap{};

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

struct World
{
    World()
    {
        world = lilv_world_new();
        LilvNode* bundle = lilv_new_file_uri (world, nullptr, (std::string (TW_LV2_BUNDLE) + "/").c_str());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
        LilvNode* uri = lilv_new_uri (world, TW_LV2_URI);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        // The description proper (its parameters) is in a file the manifest points to.
        lilv_world_load_resource (world, uri);
        lilv_node_free (uri);
    }
    ~World() { lilv_world_free (world); }

    World (const World&) = delete;
    World& operator= (const World&) = delete;

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
};

// One instance with its ports, and the controls the host shows for it.
class HostedInstance
{
public:
    HostedInstance (World& w, UridMap& u, double sampleRate = 44100.0, uint32_t maxBlock = 64)
        : world (w), urids (u), blockSize (maxBlock)
    {
        lv2_atom_forge_init (&forge, &urids.map);
        patchSet = urids.idOf (LV2_PATCH__Set);
        patchProperty = urids.idOf (LV2_PATCH__property);
        patchValue = urids.idOf (LV2_PATCH__value);
        stateString = urids.idOf (std::string (TW_LV2_URI) + ":StateString");
        atomString = urids.idOf (LV2_ATOM__String);

        // Every parameter the host offers as a control, shown at 0.0 until the plug-in tells it more.
        LilvNode* pluginUri = lilv_new_uri (world.world, TW_LV2_URI);
        LilvNode* writable = lilv_new_uri (world.world, LV2_PATCH__writable);
        LilvNode* label = lilv_new_uri (world.world, LILV_NS_RDFS "label");
        LilvNodes* parameters = lilv_world_find_nodes (world.world, pluginUri, writable, nullptr);
        LILV_FOREACH (nodes, i, parameters)
        {
            const LilvNode* parameter = lilv_nodes_get (parameters, i);
            const std::string uri = lilv_node_as_uri (parameter);
            parameterOf[urids.idOf (uri)] = (int)parameterUris.size();
            parameterUris.push_back (uri);
            if (LilvNode* name = lilv_world_get (world.world, parameter, label, nullptr))
            {
                uriByLabel[lilv_node_as_string (name)] = uri;
                lilv_node_free (name);
            }
        }
        lilv_nodes_free (parameters);
        lilv_node_free (label);
        lilv_node_free (writable);
        lilv_node_free (pluginUri);
        shown.assign (parameterUris.size(), 0.0f);

        blockLength = (int32_t)blockSize;
        options[0] = {LV2_OPTIONS_INSTANCE,
                      0,
                      urids.idOf (LV2_BUF_SIZE__maxBlockLength),
                      sizeof (int32_t),
                      urids.idOf (LV2_ATOM__Int),
                      &blockLength};
        options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        mapFeature = {LV2_URID__map, &urids.map};
        unmapFeature = {LV2_URID__unmap, &urids.unmap};
        optionsFeature = {LV2_OPTIONS__options, options};
        boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
        features = {&mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr};

        instance = lilv_plugin_instantiate (world.plugin, sampleRate, features.data());
        if (instance == nullptr)
            return;

        const uint32_t numPorts = lilv_plugin_get_num_ports (world.plugin);
        LilvNode* audioPort = lilv_new_uri (world.world, LV2_CORE__AudioPort);
        LilvNode* controlPort = lilv_new_uri (world.world, LV2_CORE__ControlPort);
        LilvNode* atomPort = lilv_new_uri (world.world, LV2_ATOM__AtomPort);
        LilvNode* inputPort = lilv_new_uri (world.world, LV2_CORE__InputPort);
        LilvNode* freeWheeling = lilv_new_uri (world.world, LV2_CORE__freeWheeling);
        controls.resize (numPorts);
        audio.resize (numPorts);
        for (uint32_t p = 0; p < numPorts; ++p)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (world.plugin, p);
            const bool isInput = lilv_port_is_a (world.plugin, port, inputPort);
            void* data = nullptr;
            if (lilv_port_is_a (world.plugin, port, audioPort))
            {
                audio[p].assign (blockSize, 0.0f);
                data = audio[p].data();
                (isInput ? audioInputs : audioOutputs).push_back (p);
            }
            else if (lilv_port_is_a (world.plugin, port, controlPort))
            {
                LilvNode* defaultValue = nullptr;
                lilv_port_get_range (world.plugin, port, &defaultValue, nullptr, nullptr);
                controls[p] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
                lilv_node_free (defaultValue);
                data = &controls[p];
                if (LilvNodes* designations = lilv_port_get_value (world.plugin, port, designationNode()))
                {
                    if (lilv_nodes_contains (designations, freeWheeling))
                        freeWheelingPort = (int)p;
                    lilv_nodes_free (designations);
                }
            }
            else if (lilv_port_is_a (world.plugin, port, atomPort))
            {
                auto& buffer = isInput ? inputBuffer : outputBuffer;
                buffer.assign (kAtomBufferWords, 0);
                data = buffer.data();
            }
            lilv_instance_connect_port (instance, p, data);
        }
        lilv_node_free (freeWheeling);
        lilv_node_free (inputPort);
        lilv_node_free (atomPort);
        lilv_node_free (controlPort);
        lilv_node_free (audioPort);
        lilv_instance_activate (instance);
    }

    ~HostedInstance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        lilv_node_free (designation);
    }

    HostedInstance (const HostedInstance&) = delete;
    HostedInstance& operator= (const HostedInstance&) = delete;

    bool isValid() const
    {
        EXPECT_NE (instance, nullptr) << "the plug-in refused to be instantiated";
        EXPECT_EQ (parameterUris.size(), (size_t)tw::kNumParameters) << "parameters the host offers";
        return instance != nullptr && parameterUris.size() == (size_t)tw::kNumParameters;
    }

    // A host's release and prepare around a change of its device or a bounce: the instance is
    // deactivated and activated again.
    void reactivate()
    {
        lilv_instance_deactivate (instance);
        lilv_instance_activate (instance);
    }

    // The host moves parameters itself in the next run, as automation does.
    void setInNextRun (const std::map<int, float>& values) { toSet = values; }

    // The lv2:freeWheeling port: the host renders faster than real time (a bounce).
    bool hasFreeWheelingPort() const { return freeWheelingPort >= 0; }
    void setFreeWheeling (bool on)
    {
        if (freeWheelingPort >= 0)
            controls[(size_t)freeWheelingPort] = on ? 1.0f : 0.0f;
    }

    // The audio ports, blockSize samples each.
    int numAudioInputs() const { return (int)audioInputs.size(); }
    int numAudioOutputs() const { return (int)audioOutputs.size(); }
    float* audioInput (int channel) { return audio[audioInputs[(size_t)channel]].data(); }
    const float* audioOutput (int channel) const { return audio[audioOutputs[(size_t)channel]].data(); }

    // One run of `samples` (at most the block size) whose output port offers `room` bytes; returns
    // how many values it carried.
    int run (uint32_t room, uint32_t samples = 0)
    {
        writeInput();
        auto* output = reinterpret_cast<LV2_Atom_Sequence*> (outputBuffer.data());
        output->atom.type = urids.idOf (LV2_ATOM__Chunk);
        output->atom.size = room;
        const RunCost before = RunCost::ofThisThread();
        lilv_instance_run (instance, samples > 0 ? samples : blockSize);
        lastRun = RunCost::ofThisThread() - before;

        int carried = 0;
        if (room == 0 || output->atom.type != forge.Sequence)
            return carried;
        EXPECT_LE (sizeof (LV2_Atom) + output->atom.size, room) << "the plug-in wrote beyond the room it had";
        LV2_ATOM_SEQUENCE_FOREACH (output, event)
        {
            if (event->body.type != forge.Object)
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype != patchSet)
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, patchProperty, &property, patchValue, &value, 0);
            if (property == nullptr || value == nullptr || property->type != forge.URID ||
                value->type != forge.Float)
                continue;
            const auto it = parameterOf.find (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
            if (it == parameterOf.end())
                continue;
            shown[(size_t)it->second] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
            ++carried;
        }
        return carried;
    }

    // What the plug-in's part of a run cost the calling thread (the host's audio thread): its CPU
    // time and the page faults it took.
    struct RunCost
    {
        double cpuSeconds = 0.0;
        long minorFaults = 0;
        long majorFaults = 0;

        static RunCost ofThisThread()
        {
            timespec t{};
            clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
            rusage usage{};
            getrusage (RUSAGE_THREAD, &usage);
            return {(double)t.tv_sec + 1e-9 * (double)t.tv_nsec, usage.ru_minflt, usage.ru_majflt};
        }
        RunCost operator- (const RunCost& earlier) const
        {
            return {cpuSeconds - earlier.cpuSeconds, minorFaults - earlier.minorFaults,
                    majorFaults - earlier.majorFaults};
        }
    };
    const RunCost& lastRunCost() const { return lastRun; }

    // Runs with room until the plug-in has nothing more to say; returns the number of runs that
    // carried values.
    int runUntilQuiet (uint32_t room)
    {
        int busyRuns = 0;
        for (int i = 0; i < 2000; ++i)
        {
            if (run (room) == 0)
                break;
            ++busyRuns;
        }
        return busyRuns;
    }

    // The plug-in's own state block, as its saved state carries it; empty when it saves none.
    juce::MemoryBlock savedPluginBlock()
    {
        auto* state = stateInterface();
        if (state == nullptr)
            return {};
        saved.clear();
        state->save (lilv_instance_get_handle (instance), &HostedInstance::store, this, LV2_STATE_IS_POD,
                     features.data());
        juce::MemoryBlock block;
        if (!block.fromBase64Encoding (saved))
            return {};
        return block;
    }

    // Restores a saved state that carries this block of the plug-in's, as a host reopening a
    // session does; false when the plug-in refuses it.
    bool restorePluginBlock (const juce::MemoryBlock& block)
    {
        auto* state = stateInterface();
        if (state == nullptr)
            return false;
        toRestore = block.toBase64Encoding().toStdString();
        return state->restore (lilv_instance_get_handle (instance), &HostedInstance::retrieve, this, 0,
                               features.data()) == LV2_STATE_SUCCESS;
    }

    // The values the plug-in holds, from its own saved state, by parameter index.
    std::vector<float> heldValues()
    {
        const auto block = savedPluginBlock();
        if (block.getSize() != tw::kPluginStateBytes)
            return {};
        std::vector<float> values ((size_t)tw::kNumParameters);
        std::memcpy (values.data(), static_cast<const char*> (block.getData()) + kFirstValueOffset,
                     values.size() * sizeof (float));
        return values;
    }

    // How many controls show another value than the plug-in holds; the first few are described.
    int countWrongControls (const std::vector<float>& held, std::string& description) const
    {
        int wrong = 0;
        for (size_t p = 0; p < parameterUris.size(); ++p)
        {
            const int index = indexOf (parameterUris[p]);
            if (index < 0 || (size_t)index >= held.size() || shown[p] != held[(size_t)index])
            {
                if (++wrong <= 5)
                    description +=
                        parameterUris[p] + " shows " + std::to_string (shown[p]) + ", the plug-in holds " +
                        (index >= 0 && (size_t)index < held.size() ? std::to_string (held[(size_t)index])
                                                                   : "?") +
                        "\n";
            }
        }
        return wrong;
    }

    // The parameter index of the parameter the description labels `name`, or -1.
    int indexOfParameterNamed (const std::string& name) const
    {
        const auto it = uriByLabel.find (name);
        return it == uriByLabel.end() ? -1 : indexOf (it->second);
    }

    void resetControls() { std::fill (shown.begin(), shown.end(), 0.0f); }

    LilvInstance* get() const { return instance; }
    const std::vector<std::string>& getParameterUris() const { return parameterUris; }

    // The plug-in state block: the format version, the program's version and its name, then the
    // values.
    static constexpr size_t kFirstValueOffset = 4 + 4 + tw::kProgramNameBytes;

private:
    // Larger than the plug-in's declared minimum port size, so that only `room` limits a run.
    static constexpr size_t kAtomBufferWords = 1 << 18;

    const LilvNode* designationNode()
    {
        if (designation == nullptr)
            designation = lilv_new_uri (world.world, LV2_CORE__designation);
        return designation;
    }

    const LV2_State_Interface* stateInterface() const
    {
        return static_cast<const LV2_State_Interface*> (
            lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    }

    static LV2_State_Status store (LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                                   uint32_t, uint32_t)
    {
        auto& self = *static_cast<HostedInstance*> (handle);
        if (key == self.stateString)
            self.saved = std::string (static_cast<const char*> (value),
                                      strnlen (static_cast<const char*> (value), size));
        return LV2_STATE_SUCCESS;
    }

    static const void* retrieve (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                                 uint32_t* flags)
    {
        auto& self = *static_cast<HostedInstance*> (handle);
        if (key != self.stateString)
            return nullptr;
        *size = self.toRestore.size() + 1;
        *type = self.atomString;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return self.toRestore.c_str();
    }

    // The parameter's index: its ID is the decimal index after a leading "p".
    static int indexOf (const std::string& uri)
    {
        const auto colon = uri.rfind (":p");
        return colon == std::string::npos ? -1 : std::atoi (uri.c_str() + colon + 2);
    }

    void writeInput()
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (inputBuffer.data()),
                                   inputBuffer.size() * sizeof (uint64_t));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& [index, value] : toSet)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object (&forge, &object, 0, patchSet);
            lv2_atom_forge_key (&forge, patchProperty);
            lv2_atom_forge_urid (&forge,
                                 urids.idOf (std::string (TW_LV2_URI) + ":p" + std::to_string (index)));
            lv2_atom_forge_key (&forge, patchValue);
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);
        toSet.clear();
    }

    World& world;
    UridMap& urids;
    const uint32_t blockSize;
    LV2_Atom_Forge forge{};
    LV2_URID patchSet = 0, patchProperty = 0, patchValue = 0, stateString = 0, atomString = 0;
    LilvNode* designation = nullptr;

    int32_t blockLength = 0;
    LV2_Options_Option options[2]{};
    LV2_Feature mapFeature{}, unmapFeature{}, optionsFeature{}, boundedFeature{};
    std::vector<const LV2_Feature*> features;

    LilvInstance* instance = nullptr;
    std::vector<float> controls;
    std::vector<std::vector<float>> audio;
    std::vector<uint32_t> audioInputs, audioOutputs;
    int freeWheelingPort = -1;
    std::vector<uint64_t> inputBuffer, outputBuffer;

    std::vector<std::string> parameterUris;
    std::map<LV2_URID, int> parameterOf;
    std::map<std::string, std::string> uriByLabel;
    std::vector<float> shown;
    std::map<int, float> toSet;
    RunCost lastRun;
    std::string saved;
    std::string toRestore;
};

} // namespace tw::test
