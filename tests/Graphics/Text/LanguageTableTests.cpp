/*
 * Tests LanguageTable, which loads an XML document of languages and text blocks from a file, or
 * from its resource when the file cannot be used, and translates keys of the chosen block into the
 * chosen language. Lookup writes the translation converted to the language's code page, or the key
 * itself with a "Can't translate string" log line; LookupWide and LookupInLanguage give wide and
 * narrow forms with their own fallback and length limit. Init fills the table, then SetTextBlock
 * and SetLanguage choose what later lookups search. The tests cover the shipped document, a small
 * document with gaps and duplicates, documents too deep or with too many attributes, long texts,
 * window captions and the program's global table.
 */
#include "LanguageTable.h"
#include "PlayerLanguageTable.h"
#include "ReaderStressTexts.h"
#include "TextTestDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Three languages, one of them without a Codepage, plus duplicate Strings of one language, a Var
// without a Tag, a Var with only Russian text, a repeated Var tag, and a second block that reuses
// the key "Hello".
const char kTestDocument[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Root>
  <Languages>
    <Language Tag="en" Codepage="1252" Name="English"/>
    <Language Tag="xx" Name="Without code page"/>
    <Language Tag="ru" Codepage="1251" Name="Russian"/>
  </Languages>
  <TextBlock Tag="First">
    <Var Tag="Hello">
      <String Lang="en" Text="Hello from the file"/>
      <String Lang="xx" Text="x"/>
      <String Lang="en" Text="Later hello"/>
    </Var>
    <Var><String Lang="en" Text="Without tag"/></Var>
    <Var Tag="Only Russian"><String Lang="ru" Text="Только по-русски"/></Var>
    <Var Tag="Twice"><String Lang="en" Text="first"/></Var>
    <Var Tag="Twice"><String Lang="en" Text="second"/></Var>
  </TextBlock>
  <TextBlock Tag="Second">
    <Var Tag="Hello"><String Lang="en" Text="Hello from the second block"/></Var>
  </TextBlock>
</Root>
)";

class LanguageTableTest : public ::testing::Test
{
protected:
    // Runs after every test, even a failed one, so no written document is left for the next test
    // to read.
    void TearDown() override
    {
        std::remove("TestLanguages.xml");
        std::remove("Broken.xml");
    }

    static bool WriteText(const char* path, const std::string& text)
    {
        return WriteBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
    }

    // The test fails when Lookup reports no translation, but whatever Lookup wrote is still
    // returned so that the comparison also runs.
    std::string Translated(const LanguageTable& table, const char* text)
    {
        std::string out;
        EXPECT_TRUE(table.Lookup(text, &out)) << text;
        return out;
    }
};

TEST_F(LanguageTableTest, TheShippedDocumentTranslatesIntoTheCodePageOfTheLanguage)
{
    LanguageTable table;
    // An empty path sends Init straight to the resource document.
    table.Init("");
    EXPECT_EQ(table.GetLanguageCount(), 4u);
    EXPECT_EQ(table.GetTextBlockCount(), 2u);
    EXPECT_EQ(table.GetLanguageTag(), "en");
    EXPECT_EQ(table.GetLanguageName(), "English");
    EXPECT_EQ(table.GetCodepage(), 1252u);

    // Before a block is chosen the first one is searched.
    EXPECT_EQ(Translated(table, "Error!"), "Error!");
    LogWatch log;
    EXPECT_EQ(table.Translate("This screensaver will now exit."), "This screensaver will now exit.");
    // Translate passes an unknown key through unchanged and logs it, ending the line with a
    // newline.
    EXPECT_TRUE(log.Contains("Can't translate string \"This screensaver will now exit.\"\n")) << log.Text();

    ASSERT_TRUE(table.SetTextBlock("Screensaver"));
    ASSERT_TRUE(table.SetLanguage("de"));
    // Translations are returned as bytes of the language's code page, not as the UTF-8 of the
    // document.
    EXPECT_EQ(Translated(table, "Not enough memory."), "Nicht gen\xFCgend Arbeitsspeicher.");
    EXPECT_EQ(Translated(table, "Error!"), "Fehler!");

    ASSERT_TRUE(table.SetLanguage("ru"));
    EXPECT_EQ(table.GetCodepage(), 1251u);
    // The language name stays in UTF-8, unlike the translations.
    EXPECT_EQ(table.GetLanguageName(), "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9"); // UTF-8
    EXPECT_EQ(Translated(table, "Not enough memory."),
              "\xCD\xE5\xE4\xEE\xF1\xF2\xE0\xF2\xEE\xF7\xED\xEE \xEF\xE0\xEC\xFF\xF2\xE8.");
    // LookupInLanguage gives the same code-page bytes as Lookup, and LookupWide gives the UTF-16
    // form of the same text.
    EXPECT_EQ(table.LookupInLanguage("Error!"), "\xCE\xF8\xE8\xE1\xEA\xE0!");
    EXPECT_EQ(table.LookupWide("Error!"), L"\x41E\x448\x438\x431\x43A\x430!");

    // Tags match whole and with case, and a refused SetLanguage keeps the current language.
    EXPECT_FALSE(table.SetLanguage("r"));
    EXPECT_FALSE(table.SetLanguage("RU"));
    EXPECT_EQ(table.GetLanguageTag(), "ru");
    // Block names match with case as well.
    EXPECT_FALSE(table.SetTextBlock("screensaver"));
}

TEST_F(LanguageTableTest, KeysMatchExactlyAndAMissingKeyIsLoggedAndPassedThrough)
{
    LanguageTable table;
    table.Init("");
    ASSERT_TRUE(table.SetTextBlock("Screensaver"));
    // Near misses of a real key: different case, a trailing space, a missing period.
    for (const char* key : {"not enough memory.", "Not enough memory. ", "Not enough memory"}) {
        LogWatch log;
        std::string out;
        EXPECT_FALSE(table.Lookup(key, &out));
        // On a miss Lookup writes the key itself as its output.
        EXPECT_EQ(out, key);
        EXPECT_TRUE(log.Contains("Can't translate string \"" + std::string(key) + "\"\n")) << log.Text();
    }
    // The empty text has an entry of its own in each block, so it is translated silently.
    for (const char* block : {"Screensaver", "Screensaver Settings Dialog"}) {
        ASSERT_TRUE(table.SetTextBlock(block));
        LogWatch log;
        std::string out = "x";
        EXPECT_TRUE(table.Lookup("", &out)) << block;
        EXPECT_EQ(out, "") << block;
        EXPECT_EQ(log.Text(), "") << block;
    }

    // LookupWide answers a miss with its own marker text, not with the key.
    EXPECT_EQ(table.LookupWide("No such key"), L"translate me!");
}

TEST_F(LanguageTableTest, EntriesWithoutTagTranslationOrCodePageAreNoMatch)
{
    ASSERT_TRUE(WriteText("TestLanguages.xml", kTestDocument));
    LanguageTable table;
    table.Init("TestLanguages.xml");
    // "xx" still counts as a language even though it has no code page.
    EXPECT_EQ(table.GetLanguageCount(), 3u);
    EXPECT_EQ(Translated(table, "Hello"), "Later hello");         // a later String of one language wins
    EXPECT_EQ(table.LookupWide("Hello"), L"Hello from the file"); // ... but not here: the first
    // For repeated Var tags the first Var wins, unlike repeated Strings within one Var.
    EXPECT_EQ(Translated(table, "Twice"), "first");

    LogWatch log;
    std::string out;
    // "Only Russian" has no English String, so in English it is a miss and is logged.
    EXPECT_FALSE(table.Lookup("Only Russian", &out));
    EXPECT_TRUE(log.Contains("Can't translate string \"Only Russian\""));
    EXPECT_EQ(table.LookupWide("Only Russian"), L"translate me!");

    ASSERT_TRUE(table.SetLanguage("xx"));
    // "Hello" does have an "xx" String, but a language without a code page matches nothing.
    EXPECT_FALSE(table.Lookup("Hello", &out));
    EXPECT_EQ(out, "Hello");
    EXPECT_EQ(table.GetCodepage(), 0u);

    ASSERT_TRUE(table.SetLanguage("en"));
    ASSERT_TRUE(table.SetTextBlock("Second"));
    // Each block is searched on its own, so the same key gives the text of the chosen block.
    EXPECT_EQ(Translated(table, "Hello"), "Hello from the second block");
}

TEST_F(LanguageTableTest, AFileThatDoesNotParseFallsBackToTheResource)
{
    // A truncated document does not parse, so Init loads the resource with its four languages.
    ASSERT_TRUE(WriteText("Broken.xml", "<Root><Languages>"));
    LanguageTable table;
    table.Init("Broken.xml");
    EXPECT_EQ(table.GetLanguageCount(), 4u);
    EXPECT_EQ(table.GetLanguageTag(), "en");

    // With neither a file nor the resource 12345, the table stays empty.
    LanguageTable missing(12345); // no such resource either
    missing.Init("Missing.xml");
    EXPECT_EQ(missing.GetLanguageCount(), 0u);
    EXPECT_EQ(missing.GetLanguageTag(), "");
    LogWatch log;
    EXPECT_EQ(missing.Translate("Error!"), "Error!");
    EXPECT_EQ(missing.LookupWide("Error!"), L"translate me!");
    // An empty table passes texts through without logging anything.
    EXPECT_EQ(log.Text(), "");

    // A document without its first Language leaves the table empty.
    ASSERT_TRUE(WriteText("Broken.xml", "<Root><Languages/><TextBlock Tag=\"A\"/></Root>"));
    LanguageTable noLanguage(12345);
    // Load reports the failure itself and counts no text block, even though the document names
    // one.
    EXPECT_FALSE(noLanguage.Load("Broken.xml"));
    EXPECT_EQ(noLanguage.GetTextBlockCount(), 0u);
}

TEST_F(LanguageTableTest, AFileNestedDeeperThanTheBoundFallsBackToTheResource)
{
    // The test document with a chain of empty blocks under its root: the root and the chain
    // together reach depth elements.
    // The parser ends a "<?" section at its first ">" (a declaration at the first ">" outside
    // its quoted values): openings without "?>" hide nothing from the scan before it.
    const auto nested = [](int depth, const std::string& opening) {
        // depth - 1 nested Deep elements; together with Root they reach depth levels, and each
        // carries a comment holding a tag the parser must skip.
        std::string chain;
        for (int i = 1; i < depth; ++i)
            chain += "<Deep><!-- <Not> -->";
        for (int i = 1; i < depth; ++i)
            chain += "</Deep>";
        std::string text = kTestDocument;
        text.insert(text.find("<Root>") + 6, chain);
        // The first line of the test document is replaced by the chosen opening.
        return opening + text.substr(text.find('\n'));
    };
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const struct
    {
        int depth;
        std::string opening;
        std::size_t languages; // 3 from the file, 4 from the resource
    } cases[] = {{256, declaration, 3},
                 {257, declaration, 4},
                 {10000, declaration, 4},
                 {20000, "<?x>", 4},
                 {20000, "<?xml version=\"1.0\">", 4},
                 {256, "<?xml version=\"1.0\">", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opening + " " + std::to_string(c.depth));
        ASSERT_TRUE(WriteText("TestLanguages.xml", nested(c.depth, c.opening)));
        LogWatch log;
        LanguageTable table;
        table.Init("TestLanguages.xml");
        EXPECT_EQ(table.GetLanguageCount(), c.languages);
        // The log line must appear exactly when the table fell back to the resource.
        EXPECT_EQ(log.Contains("Language table TestLanguages.xml: elements nested deeper than 256, not read\n"),
                  c.languages == 4)
            << log.Text();
    }
}

// The parser compares each attribute of an element with all before it: an element with more
// attributes than any real file has is refused before parsing, and the table falls back.
TEST_F(LanguageTableTest, AFileWithAnElementOfMoreThan256AttributesFallsBackToTheResource)
{
    const struct
    {
        int attributes;
        std::size_t languages; // 3 from the file, 4 from the resource
    } cases[] = {{256, 3}, {257, 4}, {30000, 4}, {100000, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        std::string text = kTestDocument;
        const std::string english = "<Language Tag=\"en\" Codepage=\"1252\" Name=\"English\"";
        // The English Language element already has 3 attributes, so attributes - 3 extra ones
        // bring it to the count of the case.
        text.insert(text.find(english) + english.size(), ReaderStressTexts::Attributes(c.attributes - 3));
        ASSERT_TRUE(WriteText("TestLanguages.xml", text));
        LogWatch log;
        LanguageTable table;
        table.Init("TestLanguages.xml");
        EXPECT_EQ(table.GetLanguageCount(), c.languages);
        EXPECT_EQ(log.Contains("Language table TestLanguages.xml: an element with more than 256 attributes, not "
                               "read\n"),
                  c.languages == 4)
            << log.Text().substr(0, 300);
    }
}

TEST_F(LanguageTableTest, LongTextsAreLookedUpWholeOrPassedThrough)
{
    const std::string key(3000, 'k');
    std::string translation;
    // 5000 two-byte UTF-8 characters, 10000 bytes in the document.
    for (int i = 0; i < 5000; ++i)
        translation += "\xC3\xBC"; // u with diaeresis in UTF-8
    ASSERT_TRUE(WriteText("TestLanguages.xml",
                          "<Root><Languages><Language Tag=\"en\" Codepage=\"1252\" Name=\"E\"/></Languages>"
                          "<TextBlock Tag=\"B\"><Var Tag=\"" +
                              key + "\"><String Lang=\"en\" Text=\"" + translation +
                              "\"/></Var><Var Tag=\"Hello\"><String Lang=\"en\" Text=\"Hi\"/></Var>"
                              "</TextBlock></Root>"));
    LanguageTable table;
    table.Init("TestLanguages.xml");
    // Lookup converts each character to one code-page byte and returns all 5000 of them, with a
    // key of 3000 characters matched whole.
    EXPECT_EQ(Translated(table, key.c_str()), std::string(5000, '\xFC'));
    // LookupWide and LookupInLanguage return only the first 255 characters.
    EXPECT_EQ(table.LookupWide(key.c_str()), std::wstring(255, L'\xFC'));
    EXPECT_EQ(table.LookupInLanguage(key.c_str()), std::string(255, '\xFC'));

    const std::string unknown(5000, 'u');
    // An unknown key of 5000 characters comes back whole.
    EXPECT_EQ(table.Translate(unknown.c_str()), unknown);

    // A window and its direct children are translated; grandchildren are not.
    const HWND window = CreateWindowA("STATIC", key.c_str(), WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                      GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    const HWND child = CreateWindowA("STATIC", "Hello", WS_CHILD, 0, 0, 5, 5, window, nullptr, nullptr, nullptr);
    const HWND other =
        CreateWindowA("STATIC", unknown.c_str(), WS_CHILD, 0, 0, 5, 5, window, nullptr, nullptr, nullptr);
    // The grandchild's "Hello" has a translation too, so it staying unchanged shows that
    // TranslateWindow does not reach that deep.
    const HWND grandchild = CreateWindowA("STATIC", "Hello", WS_CHILD, 0, 0, 5, 5, child, nullptr, nullptr, nullptr);
    table.TranslateWindow(window);
    auto text = [](HWND hwnd) {
        // One more char leaves room for the terminator GetWindowTextA writes; the string is then
        // cut to the count it reports.
        std::string value(static_cast<std::size_t>(GetWindowTextLengthA(hwnd)) + 1, '\0');
        value.resize(static_cast<std::size_t>(GetWindowTextA(hwnd, &value[0], static_cast<int>(value.size()))));
        return value;
    };
    EXPECT_EQ(text(window), std::string(5000, '\xFC'));
    EXPECT_EQ(text(child), "Hi");
    EXPECT_EQ(text(other), unknown);
    EXPECT_EQ(text(grandchild), "Hello");
    // Destroying the parent also destroys its child windows.
    DestroyWindow(window);
}

TEST_F(LanguageTableTest, ThePlayersTableIsFilledAtStartWithEnglish)
{
    // No Init is called here: the global table is already filled before any test runs.
    EXPECT_EQ(g_LanguageTable.GetLanguageTag(), "en");
    EXPECT_EQ(g_LanguageTable.GetTextBlockCount(), 2u);
    EXPECT_EQ(g_LanguageTable.Translate("Error!"), "Error!");
}

} // namespace
