// TinyXML (STL flavour) and pugixml each parse a document and read attributes.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <tinyxml.h>

#include <cstring>
#include <string>

namespace {

// Shared by both parsers. The second object's text holds an &amp; entity, which each must turn
// into a plain & in "beam & glow".
const char kScene[] = "<?xml version=\"1.0\"?>\n"
                      "<scene name=\"Harbour\" version=\"3\">\n"
                      "  <object type=\"ship\" speed=\"1.5\"/>\n"
                      "  <object type=\"lighthouse\" speed=\"0\">beam &amp; glow</object>\n"
                      "</scene>\n";

// object is never closed before </scene>, so both parsers must report an error.
const char kBroken[] = "<scene name=\"Harbour\"><object></scene>";

} // namespace

TEST(TinyXml, ParsesADocumentAndReadsAttributes)
{
    TiXmlDocument doc;
    doc.Parse(kScene);
    ASSERT_FALSE(doc.Error()) << doc.ErrorDesc();

    const TiXmlElement* scene = doc.RootElement();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->ValueStr(), "scene");
    // The std::string interface exists only in the STL flavour the library was built as.
    const std::string* name = scene->Attribute(std::string("name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(*name, "Harbour");
    int version = 0;
    EXPECT_EQ(scene->QueryIntAttribute("version", &version), TIXML_SUCCESS);
    EXPECT_EQ(version, 3);

    // Lookup by element name gives the first object (the ship), then its next object sibling (the
    // lighthouse).
    const TiXmlElement* ship = scene->FirstChildElement("object");
    ASSERT_NE(ship, nullptr);
    double speed = 0;
    EXPECT_EQ(ship->QueryDoubleAttribute("speed", &speed), TIXML_SUCCESS);
    EXPECT_DOUBLE_EQ(speed, 1.5);
    const TiXmlElement* light = ship->NextSiblingElement("object");
    ASSERT_NE(light, nullptr);
    ASSERT_NE(light->GetText(), nullptr);
    EXPECT_STREQ(light->GetText(), "beam & glow");
}

TEST(TinyXml, ReportsAMalformedDocument)
{
    TiXmlDocument doc;
    doc.Parse(kBroken);
    EXPECT_TRUE(doc.Error());
}

TEST(PugiXml, ParsesADocumentAndReadsAttributes)
{
    pugi::xml_document doc;
    const pugi::xml_parse_result result = doc.load_string(kScene);
    // The parse result is true only on success, and description() gives the reason otherwise.
    ASSERT_TRUE(result) << result.description();

    // A missing child or attribute gives an empty handle whose as_* calls return defaults, so the
    // exact values checked also catch a wrong path.
    const pugi::xml_node scene = doc.child("scene");
    EXPECT_STREQ(scene.attribute("name").as_string(), "Harbour");
    EXPECT_EQ(scene.attribute("version").as_int(), 3);
    EXPECT_DOUBLE_EQ(scene.child("object").attribute("speed").as_double(), 1.5);

    // XPath picks the object whose type attribute is lighthouse; child_value reads its text.
    const pugi::xpath_node light = doc.select_node("/scene/object[@type='lighthouse']");
    ASSERT_TRUE(light);
    EXPECT_STREQ(light.node().child_value(), "beam & glow");
}

TEST(PugiXml, ReportsAMalformedDocument)
{
    pugi::xml_document doc;
    EXPECT_FALSE(doc.load_string(kBroken));
}
