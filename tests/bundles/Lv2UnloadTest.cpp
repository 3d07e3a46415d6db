// The LV2 bundle loaded, used with its X11 user interface and unloaded, again and again in one
// process, as plug-in checkers and hosts that rescan do: once the instance and its interface are
// cleaned up, nothing of the plug-in may still run, for the host unloads the library right away
// (a timer or thread of the plug-in's that runs on then executes unmapped code).
//
// The bundle is found through the system's lilv; the library is opened here with dlopen
// (RTLD_NOW | RTLD_LOCAL), not through lilv, so that each round can check that dlclose really
// unmapped it. Needs a display: the tests run under xvfb-run.

#include "bundles/Lv2TestHost.h"
#include "support/ProcessInspection.h"

#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <dirent.h>
#include <dlfcn.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
using tw::test::isMapped;
using tw::test::newThreads;
using tw::test::threadsOfThisProcess;
using tw::test::unloadRounds;
using tw::test::UridMap;

// Each round loads the whole library afresh and starts the framework in it (its desktop settings
// are read through two child processes), then builds a processor and an editor: about a second
// on two busy cores, so 30 rounds keep the test near half a minute. A library that leaves a
// thread behind is caught in the first round; one that does so now and then (the fault this
// guards against struck 2 runs in 25) within a few.
constexpr int kRounds = 30;
// Idle calls of the host per round: the interface's message loop runs its timers and paints.
constexpr int kIdleCalls = 5;

// The binaries of the plug-in and of its interface, as lilv finds them in the bundle.
struct Binaries
{
    std::string plugin, ui, uiUri;
};

std::string pathOf (const LilvNode* uri)
{
    char* path = lilv_file_uri_parse (lilv_node_as_uri (uri), nullptr);
    std::string result = path != nullptr ? path : "";
    lilv_free (path);
    char resolved[PATH_MAX];
    return realpath (result.c_str(), resolved) != nullptr ? std::string (resolved) : result;
}

Binaries findBinaries()
{
    Binaries found;
    LilvWorld* world = lilv_world_new();
    LilvNode* bundle = lilv_new_file_uri (world, nullptr, (std::string (TW_LV2_BUNDLE) + "/").c_str());
    lilv_world_load_bundle (world, bundle);
    LilvNode* uri = lilv_new_uri (world, TW_LV2_URI);
    if (const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri))
    {
        found.plugin = pathOf (lilv_plugin_get_library_uri (plugin));
        LilvUIs* uis = lilv_plugin_get_uis (plugin);
        LILV_FOREACH (uis, i, uis)
        {
            const LilvUI* ui = lilv_uis_get (uis, i);
            found.ui = pathOf (lilv_ui_get_binary_uri (ui));
            found.uiUri = lilv_node_as_uri (lilv_ui_get_uri (ui));
            break;
        }
        lilv_uis_free (uis);
    }
    lilv_node_free (uri);
    lilv_node_free (bundle);
    lilv_world_free (world);
    return found;
}

// A host window the interface embeds itself in (the host's display connection, not the
// plug-in's). Like a host's toolkit, it keeps X errors from ending the process: the framework
// installs no handler of its own inside a plug-in, and a display with no window manager refuses
// some of its window properties.
class HostWindow
{
public:
    HostWindow()
    {
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 960, 600, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
    }
    ~HostWindow()
    {
        if (display == nullptr)
            return;
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    Display* display = nullptr;
    Window window = 0;
};

// One round: load, instantiate, show the interface, idle, clean up (the interface first: it
// reaches into the instance), unload. Returns an empty text, or what went wrong.
std::string runRound (const Binaries& binaries, HostWindow& host, UridMap& urids)
{
    void* library = dlopen (binaries.plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return std::string ("dlopen: ") + dlerror();
    void* uiLibrary =
        binaries.ui == binaries.plugin ? library : dlopen (binaries.ui.c_str(), RTLD_NOW | RTLD_LOCAL);

    using PluginEntry = const LV2_Descriptor* (*)(uint32_t);
    using UiEntry = const LV2UI_Descriptor* (*)(uint32_t);
    const auto pluginEntry = reinterpret_cast<PluginEntry> (dlsym (library, "lv2_descriptor"));
    const auto uiEntry = reinterpret_cast<UiEntry> (dlsym (uiLibrary, "lv2ui_descriptor"));
    if (pluginEntry == nullptr || uiEntry == nullptr)
        return "the entry points are missing";
    const LV2_Descriptor* descriptor = pluginEntry (0);
    const LV2UI_Descriptor* uiDescriptor = uiEntry (0);
    if (descriptor == nullptr || uiDescriptor == nullptr)
        return "no descriptors";

    int32_t blockLength = 512;
    LV2_Options_Option options[] = {{LV2_OPTIONS_INSTANCE, 0, urids.idOf (LV2_BUF_SIZE__maxBlockLength),
                                     sizeof (int32_t), urids.idOf ("http://lv2plug.in/ns/ext/atom#Int"),
                                     &blockLength},
                                    {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    const LV2_Feature mapFeature{LV2_URID__map, &urids.map};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    const LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* features[] = {&mapFeature, &optionsFeature, &boundedFeature, nullptr};

    LV2_Handle instance = descriptor->instantiate (descriptor, 44100.0, TW_LV2_BUNDLE "/", features);
    if (instance == nullptr)
        return "no instance";
    if (descriptor->activate != nullptr)
        descriptor->activate (instance);

    const LV2_Feature instanceAccess{LV2_INSTANCE_ACCESS_URI, instance};
    const LV2_Feature parent{LV2_UI__parent, reinterpret_cast<void*> (host.window)};
    const LV2_Feature idleFeature{LV2_UI__idleInterface, nullptr};
    const LV2_Feature* uiFeatures[] = {&mapFeature,  &instanceAccess, &parent,
                                       &idleFeature, &optionsFeature, nullptr};
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = uiDescriptor->instantiate (
        uiDescriptor, TW_LV2_URI, TW_LV2_BUNDLE "/",
        [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr, &widget, uiFeatures);
    std::string problem;
    if (ui == nullptr)
        problem = "no interface";
    else
    {
        const auto* idle = uiDescriptor->extension_data != nullptr
                               ? static_cast<const LV2UI_Idle_Interface*> (
                                     uiDescriptor->extension_data (LV2_UI__idleInterface))
                               : nullptr;
        for (int i = 0; idle != nullptr && i < kIdleCalls; ++i)
        {
            idle->idle (ui);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        XSync (host.display, False);
    }

    if (ui != nullptr)
        uiDescriptor->cleanup (ui);
    if (descriptor->deactivate != nullptr)
        descriptor->deactivate (instance);
    descriptor->cleanup (instance);

    if (uiLibrary != library)
        dlclose (uiLibrary);
    dlclose (library);
    return problem;
}

TEST (Lv2Unload, NothingOfThePluginRunsOrStaysMappedAfterEachUnload)
{
    const auto binaries = findBinaries();
    ASSERT_FALSE (binaries.plugin.empty()) << "the bundle's plug-in was not found";
    ASSERT_FALSE (binaries.ui.empty()) << "the bundle has no interface";
    ASSERT_FALSE (isMapped (binaries.plugin));

    HostWindow host;
    ASSERT_NE (host.display, nullptr) << "no display: run under xvfb-run -a";
    UridMap urids;

    const auto before = threadsOfThisProcess();
    const int rounds = unloadRounds (kRounds);
    for (int round = 0; round < rounds; ++round)
    {
        const auto problem = runRound (binaries, host, urids);
        ASSERT_EQ (problem, "") << "round " << round;
        ASSERT_FALSE (isMapped (binaries.plugin)) << "round " << round << ": dlclose left the library mapped";
        // A thread that was told to end may take a moment to leave; none may stay.
        for (int wait = 0; wait < 100 && !newThreads (before).empty(); ++wait)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        ASSERT_EQ (newThreads (before), "") << "round " << round << ": threads left after unloading";
    }
}

} // namespace
