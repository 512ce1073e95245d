// Our LV2 bundle as lilv reads it, the library most LV2 hosts use to find and file plug-ins. The
// world searches only the folder our bundle was built in and the LV2 core bundles JUCE builds
// against (where the plug-in classes are declared), so that bundles installed on the machine play
// no part.
#include "processor/FactoryPresets.h"
#include "processor/ParameterTable.h"
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace
{
constexpr const char* lv2 = "http://lv2plug.in/ns/lv2core#";

struct World
{
    World()
    {
        auto* path = lilv_new_string (world, ZA_LV2_FOLDER ":" ZA_LV2_CORE_BUNDLES);
        lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path);
        lilv_node_free (path);
        lilv_world_load_all (world);
    }
    ~World() { lilv_world_free (world); }

    // A node that frees itself.
    using Node = std::unique_ptr<LilvNode, decltype (&lilv_node_free)>;
    Node uri (const std::string& text) const { return Node (lilv_new_uri (world, text.c_str()), lilv_node_free); }

    const LilvPlugin* ours() const
    {
        const auto id = uri (ZA_LV2_URI);
        return lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), id.get());
    }

    // The one value of a property, as text ("" when there is none).
    std::string value (const LilvNode* subject, const std::string& property) const
    {
        const auto p = uri (property);
        LilvNode* found = lilv_world_get (world, subject, p.get(), nullptr);
        const std::string text = found != nullptr ? lilv_node_as_string (found) : "";
        lilv_node_free (found);
        return text;
    }

    LilvWorld* world = lilv_world_new();
};
} // namespace

TEST (Lv2Bundle, FiledAsADynamicsPluginUnderItsUriWithItsLicence)
{
    World w;
    EXPECT_EQ (lilv_plugins_size (lilv_world_get_all_plugins (w.world)), 1u);
    const auto* plugin = w.ours();
    ASSERT_NE (plugin, nullptr) << "no plug-in " << ZA_LV2_URI << " in " << ZA_LV2_FOLDER;
    EXPECT_TRUE (lilv_plugin_verify (plugin));

    auto* name = lilv_plugin_get_name (plugin);
    EXPECT_STREQ (lilv_node_as_string (name), "ZA De-Esser");
    lilv_node_free (name);

    // What a host files it under: lilv picks the most specific class the plug-in declares.
    const auto* pluginClass = lilv_plugin_class_get_uri (lilv_plugin_get_class (plugin));
    EXPECT_EQ (std::string (lilv_node_as_uri (pluginClass)), std::string (lv2) + "DynamicsPlugin");
    auto* label = lilv_plugin_class_get_label (lilv_plugin_get_class (plugin));
    EXPECT_STREQ (lilv_node_as_string (label), "Dynamics Plugin");

    // One licence, the package's.
    const auto licenceProperty = w.uri ("http://usefulinc.com/ns/doap#license");
    auto* licences = lilv_plugin_get_value (plugin, licenceProperty.get());
    ASSERT_NE (licences, nullptr);
    ASSERT_EQ (lilv_nodes_size (licences), 1u);
    EXPECT_STREQ (lilv_node_as_uri (lilv_nodes_get_first (licences)), ZA_LICENSE_URI);
    lilv_nodes_free (licences);
}

// JUCE writes an LV2 preset for each program, labelled with its name; hosts list them by label.
// (What applying one does is the host tests' part.)
TEST (Lv2Bundle, PresetsAreTheFactoryPresetsByName)
{
    World w;
    const auto* plugin = w.ours();
    ASSERT_NE (plugin, nullptr);
    const auto presetClass = w.uri ("http://lv2plug.in/ns/ext/presets#Preset");
    auto* presets = lilv_plugin_get_related (plugin, presetClass.get());
    ASSERT_NE (presets, nullptr);
    std::multiset<std::string> labels;
    LILV_FOREACH (nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get (presets, i);
        lilv_world_load_resource (w.world, preset);
        labels.insert (w.value (preset, "http://www.w3.org/2000/01/rdf-schema#label"));
    }
    lilv_nodes_free (presets);

    std::multiset<std::string> names;
    for (const auto& preset : factoryPresets)
        names.insert (preset.name);
    EXPECT_EQ (labels, names);
}

// What a host's generic controls and automation lanes show for each parameter: a float range (a
// strict host reads an integer literal as an integer), the parameter's unit, and no address made
// up from the bundle's own file for the author.
TEST (Lv2Bundle, ParametersHaveFloatRangesAndTheirUnits)
{
    World w;
    const auto* plugin = w.ours();
    ASSERT_NE (plugin, nullptr);
    lilv_world_load_resource (w.world, lilv_plugin_get_uri (plugin));

    const std::map<std::string, std::string> unitOfLabel = {
        {"dB", "db"}, {"ms", "ms"}, {"Hz", "hz"}, {"oct", "oct"}};
    for (const auto& row : za::test::parameterTable)
    {
        SCOPED_TRACE (row.id);
        const auto parameter = w.uri (std::string (ZA_LV2_URI) + ":" + row.id);
        for (const auto* property : {"default", "minimum", "maximum"})
        {
            const auto p = w.uri (std::string (lv2) + property);
            LilvNode* value = lilv_world_get (w.world, parameter.get(), p.get(), nullptr);
            ASSERT_NE (value, nullptr) << property;
            EXPECT_TRUE (lilv_node_is_float (value)) << property << " is written " << lilv_node_as_string (value);
            lilv_node_free (value);
        }
        const auto scalePoint = w.uri (std::string (lv2) + "scalePoint");
        const auto rdfValue = w.uri ("http://www.w3.org/1999/02/22-rdf-syntax-ns#value");
        LilvNodes* points = lilv_world_find_nodes (w.world, parameter.get(), scalePoint.get(), nullptr);
        LILV_FOREACH (nodes, i, points)
        {
            LilvNode* value = lilv_world_get (w.world, lilv_nodes_get (points, i), rdfValue.get(), nullptr);
            ASSERT_NE (value, nullptr);
            EXPECT_TRUE (lilv_node_is_float (value)) << "a scale point is written " << lilv_node_as_string (value);
            lilv_node_free (value);
        }
        lilv_nodes_free (points);

        const auto unit = w.value (parameter.get(), "http://lv2plug.in/ns/extensions/units#unit");
        const auto expected = unitOfLabel.find (row.label);
        EXPECT_EQ (unit, expected == unitOfLabel.end() ? std::string()
                                                         : "http://lv2plug.in/ns/extensions/units#" + expected->second);
    }

    const auto shortDescription = w.value (lilv_plugin_get_uri (plugin), "http://usefulinc.com/ns/doap#shortdesc");
    EXPECT_FALSE (shortDescription.empty()) << "no doap:shortdesc";

    LilvNode* email = lilv_plugin_get_author_email (plugin);
    EXPECT_EQ (email, nullptr) << "the author's address reads " << lilv_node_as_string (email);
    lilv_node_free (email);
}
