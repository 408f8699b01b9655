// nlohmann JSON (header-only, Debian's 3.11) parses and dumps a document.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

TEST(Json, ParsesAndDumpsAValue)
{
    const nlohmann::json doc =
        nlohmann::json::parse(R"({"scene": "Harbour", "speeds": [1.5, 2, -3], "fog": {"on": true, "density": 0.25}})");
    EXPECT_EQ(doc.at("scene").get<std::string>(), "Harbour");
    // The parenthesised initializer keeps the braces' commas from splitting the macro's arguments.
    EXPECT_EQ(doc.at("speeds").get<std::vector<double>>(), (std::vector<double>{1.5, 2.0, -3.0}));
    EXPECT_TRUE(doc.at("fog").at("on").get<bool>());
    EXPECT_DOUBLE_EQ(doc.at("fog").at("density").get<double>(), 0.25);

    // Keys come out sorted and the numbers as written.
    EXPECT_EQ(doc.dump(), R"({"fog":{"density":0.25,"on":true},"scene":"Harbour","speeds":[1.5,2,-3]})");
    // Parsing the dump must give back an equal value, so nothing is lost in the round trip.
    EXPECT_EQ(nlohmann::json::parse(doc.dump()), doc);
}

TEST(Json, MalformedTextThrowsAParseError)
{
    // The trailing comma after the last member is what makes this text invalid.
    EXPECT_THROW(nlohmann::json::parse(R"({"scene": "Harbour",})"), nlohmann::json::parse_error);
    // accept only reports validity and does not throw; here the array never closes.
    EXPECT_FALSE(nlohmann::json::accept("[1, 2"));
}
