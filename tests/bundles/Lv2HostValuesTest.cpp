// The LV2 bundle in a host of the kind that shows 0.000 for every control: built on the system's
// lilv, it starts each parameter (patch:writable) at 0.0 rather than at its lv2:default, learns
// values only from the patch:Set events of the plug-in's output port, and runs a latency probe
// first whose output port has no room. A plug-in that announces its values only once, in the
// first run, is shown at 0.0 for good.
//
// This executable links no JUCE code of the product: the bundle carries its own (and exports
// nothing else but its entry points, so the two never meet).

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

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t kBlockSize = 64;
// Room for a few dozen patch:Set events: a burst of every value needs many runs.
constexpr uint32_t kSmallRoom = 4096;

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

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
};

// One instance with its ports, and the controls the host shows for it.
class HostedInstance
{
public:
    HostedInstance (World& w, UridMap& u) : world (w), urids (u)
    {
        lv2_atom_forge_init (&forge, &urids.map);
        patchSet = urids.idOf (LV2_PATCH__Set);
        patchProperty = urids.idOf (LV2_PATCH__property);
        patchValue = urids.idOf (LV2_PATCH__value);
        stateString = urids.idOf (std::string (TW_LV2_URI) + ":StateString");

        // Every parameter the host offers as a control, shown at 0.0 until the plug-in tells it more.
        LilvNode* pluginUri = lilv_new_uri (world.world, TW_LV2_URI);
        LilvNode* writable = lilv_new_uri (world.world, LV2_PATCH__writable);
        LilvNodes* parameters = lilv_world_find_nodes (world.world, pluginUri, writable, nullptr);
        LILV_FOREACH (nodes, i, parameters)
        {
            const std::string uri = lilv_node_as_uri (lilv_nodes_get (parameters, i));
            parameterOf[urids.idOf (uri)] = (int)parameterUris.size();
            parameterUris.push_back (uri);
        }
        lilv_nodes_free (parameters);
        lilv_node_free (writable);
        lilv_node_free (pluginUri);
        shown.assign (parameterUris.size(), 0.0f);

        blockLength = (int32_t)kBlockSize;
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

        instance = lilv_plugin_instantiate (world.plugin, 44100.0, features.data());
        if (instance == nullptr)
            return;

        const uint32_t numPorts = lilv_plugin_get_num_ports (world.plugin);
        LilvNode* audioPort = lilv_new_uri (world.world, LV2_CORE__AudioPort);
        LilvNode* controlPort = lilv_new_uri (world.world, LV2_CORE__ControlPort);
        LilvNode* atomPort = lilv_new_uri (world.world, LV2_ATOM__AtomPort);
        LilvNode* inputPort = lilv_new_uri (world.world, LV2_CORE__InputPort);
        controls.resize (numPorts);
        audio.resize (numPorts);
        for (uint32_t p = 0; p < numPorts; ++p)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (world.plugin, p);
            const bool isInput = lilv_port_is_a (world.plugin, port, inputPort);
            void* data = nullptr;
            if (lilv_port_is_a (world.plugin, port, audioPort))
            {
                audio[p].assign (kBlockSize, 0.0f);
                data = audio[p].data();
            }
            else if (lilv_port_is_a (world.plugin, port, controlPort))
            {
                LilvNode* defaultValue = nullptr;
                lilv_port_get_range (world.plugin, port, &defaultValue, nullptr, nullptr);
                controls[p] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
                lilv_node_free (defaultValue);
                data = &controls[p];
            }
            else if (lilv_port_is_a (world.plugin, port, atomPort))
            {
                auto& buffer = isInput ? inputBuffer : outputBuffer;
                buffer.assign (kAtomBufferWords, 0);
                data = buffer.data();
            }
            lilv_instance_connect_port (instance, p, data);
        }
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
    }

    bool isValid() const
    {
        EXPECT_NE (instance, nullptr) << "the plug-in refused to be instantiated";
        EXPECT_EQ (parameterUris.size(), (size_t)tw::kNumParameters) << "parameters the host offers";
        return instance != nullptr && parameterUris.size() == (size_t)tw::kNumParameters;
    }

    // The host moves parameters itself in the next run, as automation does.
    void setInNextRun (const std::map<int, float>& values) { toSet = values; }

    // One run whose output port offers `room` bytes; returns how many values it carried.
    int run (uint32_t room)
    {
        writeInput();
        auto* output = reinterpret_cast<LV2_Atom_Sequence*> (outputBuffer.data());
        output->atom.type = urids.idOf (LV2_ATOM__Chunk);
        output->atom.size = room;
        lilv_instance_run (instance, kBlockSize);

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

    // The values the plug-in holds, from its own saved state, by parameter index.
    std::vector<float> heldValues()
    {
        auto* state = static_cast<const LV2_State_Interface*> (
            lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        if (state == nullptr)
            return {};
        saved.clear();
        state->save (lilv_instance_get_handle (instance), &HostedInstance::store, this, LV2_STATE_IS_POD,
                     features.data());
        juce::MemoryBlock block;
        if (!block.fromBase64Encoding (saved) || block.getSize() != tw::kPluginStateBytes)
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

    void resetControls() { std::fill (shown.begin(), shown.end(), 0.0f); }

    LilvInstance* get() const { return instance; }
    const std::vector<std::string>& getParameterUris() const { return parameterUris; }

private:
    // The plug-in state block: the format version, the program's version and its name, then the
    // values.
    static constexpr size_t kFirstValueOffset = 4 + 4 + tw::kProgramNameBytes;
    // Larger than the plug-in's declared minimum port size, so that only `room` limits a run.
    static constexpr size_t kAtomBufferWords = 1 << 18;

    static LV2_State_Status store (LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                                   uint32_t, uint32_t)
    {
        auto& self = *static_cast<HostedInstance*> (handle);
        if (key == self.stateString)
            self.saved = std::string (static_cast<const char*> (value),
                                      strnlen (static_cast<const char*> (value), size));
        return LV2_STATE_SUCCESS;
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
    LV2_Atom_Forge forge{};
    LV2_URID patchSet = 0, patchProperty = 0, patchValue = 0, stateString = 0;

    int32_t blockLength = 0;
    LV2_Options_Option options[2]{};
    LV2_Feature mapFeature{}, unmapFeature{}, optionsFeature{}, boundedFeature{};
    std::vector<const LV2_Feature*> features;

    LilvInstance* instance = nullptr;
    std::vector<float> controls;
    std::vector<std::vector<float>> audio;
    std::vector<uint64_t> inputBuffer, outputBuffer;

    std::vector<std::string> parameterUris;
    std::map<LV2_URID, int> parameterOf;
    std::vector<float> shown;
    std::map<int, float> toSet;
    std::string saved;
};

// What the first run's output port offers: nothing, or just the room of an empty sequence.
class Lv2HostShowsValues : public ::testing::TestWithParam<uint32_t>
{
protected:
    World world;
    UridMap urids;
};

TEST_P (Lv2HostShowsValues, ANewInstanceAfterAProbeWithoutRoom)
{
    ASSERT_NE (world.plugin, nullptr) << "the bundle " << TW_LV2_BUNDLE << " does not load";
    HostedInstance host (world, urids);
    ASSERT_TRUE (host.isValid());

    EXPECT_EQ (host.run (GetParam()), 0);
    const int runs = host.runUntilQuiet (kSmallRoom);
    EXPECT_GT (runs, 1) << "every value cannot fit into one run of this room";

    const auto held = host.heldValues();
    ASSERT_EQ (held.size(), (size_t)tw::kNumParameters);
    // The start program is not what a host that starts at 0.0 shows by itself.
    EXPECT_GT (std::count_if (held.begin(), held.end(), [] (float v) { return v != 0.0f; }), 100);
    std::string description;
    EXPECT_EQ (host.countWrongControls (held, description), 0) << description;
}

TEST_P (Lv2HostShowsValues, AReopenedSession)
{
    ASSERT_NE (world.plugin, nullptr) << "the bundle " << TW_LV2_BUNDLE << " does not load";
    LilvState* session = nullptr;
    std::vector<float> saved;
    {
        // A session: the host moves some parameters, the plug-in has announced its values by
        // then, and the host saves.
        HostedInstance first (world, urids);
        ASSERT_TRUE (first.isValid());
        first.runUntilQuiet (kSmallRoom);
        std::map<int, float> moved;
        for (int index = 100; index < 8000; index += 157)
            moved[index] = 0.25f + (float)(index % 7) / 10.0f;
        first.setInNextRun (moved);
        first.run (kSmallRoom);
        saved = first.heldValues();
        ASSERT_EQ (saved.size(), (size_t)tw::kNumParameters);
        for (const auto& [index, value] : moved)
            ASSERT_EQ (saved[(size_t)index], value) << "the plug-in took the host's value of " << index;
        session =
            lilv_state_new_from_instance (world.plugin, first.get(), &urids.map, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, LV2_STATE_IS_POD, nullptr);
        ASSERT_NE (session, nullptr);
    }

    // The session reopens: a new instance, its probe, the restore, and controls that start at 0.0
    // again, then a probe after the restore too.
    HostedInstance second (world, urids);
    ASSERT_TRUE (second.isValid());
    second.run (GetParam());
    lilv_state_restore (session, second.get(), nullptr, nullptr, 0, nullptr);
    lilv_state_free (session);
    second.resetControls();
    EXPECT_EQ (second.run (GetParam()), 0);
    second.runUntilQuiet (kSmallRoom);

    EXPECT_EQ (second.heldValues(), saved) << "the plug-in holds the restored values";
    std::string description;
    EXPECT_EQ (second.countWrongControls (saved, description), 0) << description;
}

INSTANTIATE_TEST_SUITE_P (ProbeRoom, Lv2HostShowsValues,
                          ::testing::Values (0u, (uint32_t)sizeof (LV2_Atom_Sequence)),
                          [] (const auto& info)
                          { return info.param == 0 ? std::string ("None") : std::string ("EmptySequence"); });

} // namespace
