// The LV2 bundle's description as an LV2 host reads it (the system's lilv): the plug-in's class,
// its licence, a maker's address that is either a real one or absent, and one distinct title per
// parameter.

#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Namespace prefixes that the tests append local names to, such as "license" or "name", to build
// property URIs.
constexpr const char* kDoap = "http://usefulinc.com/ns/doap#";
constexpr const char* kFoaf = "http://xmlns.com/foaf/0.1/";
constexpr const char* kRdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
constexpr const char* kRdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";

class Lv2Description : public ::testing::Test
{
protected:
    void SetUp() override
    {
        world = lilv_world_new();
        // The trailing slash makes the file URI name the bundle's folder rather than a file in it.
        LilvNode* bundle = lilv_new_file_uri (world, nullptr, (std::string (TW_LV2_BUNDLE) + "/").c_str());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
        pluginUri = uri (TW_LV2_URI);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri);
        ASSERT_NE (plugin, nullptr);
        // lilv_world_load_resource gives the number of data files it loaded, or a negative number
        // on error. A result of 0 or less means the plug-in's properties would be missing from
        // every world query below.
        ASSERT_GT (lilv_world_load_resource (world, pluginUri), 0) << "the description does not load";
    }

    // The URI nodes are freed before the world that created them.
    void TearDown() override
    {
        for (auto* node : nodes)
            lilv_node_free (node);
        lilv_world_free (world);
    }

    // A URI node, freed with the world.
    const LilvNode* uri (const std::string& text)
    {
        // Each node stays in nodes until TearDown, so callers can pass uri(...) inline without
        // freeing it.
        nodes.push_back (lilv_new_uri (world, text.c_str()));
        return nodes.back();
    }

    LilvWorld* world = nullptr;
    // pluginUri is also held in nodes, and plugin belongs to the world, so neither is freed on its
    // own.
    const LilvNode* pluginUri = nullptr;
    const LilvPlugin* plugin = nullptr;
    std::vector<LilvNode*> nodes;
};

TEST_F (Lv2Description, NamesTheClassAndTheLicence)
{
    // Asks whether the triple "plugin rdf:type lv2:FilterPlugin" is in the loaded data.
    EXPECT_TRUE (lilv_world_ask (world, pluginUri, uri (kRdfType), uri (LV2_CORE__FilterPlugin)));

    LilvNodes* licences =
        lilv_world_find_nodes (world, pluginUri, uri (std::string (kDoap) + "license"), nullptr);
    ASSERT_NE (licences, nullptr);
    // Exactly one licence: a second doap:license fails the test even if GPL-3.0 is among them.
    EXPECT_EQ (lilv_nodes_size (licences), 1u);
    EXPECT_TRUE (lilv_nodes_contains (licences, uri ("http://opensource.org/licenses/GPL-3.0")));
    lilv_nodes_free (licences);
}

TEST_F (Lv2Description, GivesTheMakerNoEmptyAddress)
{
    LilvNode* maintainer =
        lilv_world_get (world, pluginUri, uri (std::string (kDoap) + "maintainer"), nullptr);
    ASSERT_NE (maintainer, nullptr);
    LilvNode* name = lilv_world_get (world, maintainer, uri (std::string (kFoaf) + "name"), nullptr);
    ASSERT_NE (name, nullptr);
    EXPECT_STREQ (lilv_node_as_string (name), "Quorvinta");
    lilv_node_free (name);

    // An empty address in the description reads as the description file's own address.
    const std::pair<const char*, std::set<std::string>> addresses[] = {{"mbox", {"mailto:"}},
                                                                       {"homepage", {"https://", "http://"}}};
    // Having no mbox or homepage passes, because the inner loop never runs.
    for (const auto& [property, schemes] : addresses)
    {
        LilvNodes* values =
            lilv_world_find_nodes (world, maintainer, uri (std::string (kFoaf) + property), nullptr);
        LILV_FOREACH (nodes, i, values)
        {
            const std::string value = lilv_node_as_string (lilv_nodes_get (values, i));
            bool known = false;
            for (const auto& scheme : schemes)
                known = known || (value.rfind (scheme, 0) == 0 && value.size() > scheme.size());
            EXPECT_TRUE (known) << "foaf:" << property << " <" << value << ">";
        }
        lilv_nodes_free (values);
    }
    lilv_node_free (maintainer);
}

TEST_F (Lv2Description, TitlesEveryParameterDistinctly)
{
    LilvNodes* parameters = lilv_world_find_nodes (world, pluginUri, uri (LV2_PATCH__writable), nullptr);
    ASSERT_NE (parameters, nullptr);
    std::set<std::string> titles;
    int reserved = 0;
    LILV_FOREACH (nodes, i, parameters)
    {
        // Any parameter without an rdfs:label stops the test at that parameter.
        LilvNode* label = lilv_world_get (world, lilv_nodes_get (parameters, i), uri (kRdfsLabel), nullptr);
        ASSERT_NE (label, nullptr);
        const std::string title = lilv_node_as_string (label);
        lilv_node_free (label);
        // insert(...).second is false when the title was already seen, which marks a duplicate.
        EXPECT_TRUE (titles.insert (title).second) << "two parameters titled \"" << title << "\"";
        // The comparison gives a bool, which adds 1 for each title containing "Reserved".
        reserved += title.find ("Reserved") != std::string::npos;
    }
    // The totals are checked only after every title has been read and compared.
    EXPECT_EQ (lilv_nodes_size (parameters), 8405u);
    lilv_nodes_free (parameters);
    EXPECT_EQ (reserved, 739);
}

} // namespace
