// The star catalogue as the sky reads it, in a program that embeds no "stars.bin": records from
// a file in a folder put in front of the main storage, texts cut at their NUL, trailing bytes
// ignored; and without any file an empty sky that builds and draws nothing.
#include "PinnedSky.h"
#include "StarrySky.h"

#include "Engine/DiskStorage.h"
#include "Engine/EffectManager.h"
#include "Engine/MainStorage.h"
#include "Engine/ResourceStorage.h"
#include "Engine/Scene.h"
#include "LogWatch.h"
#include "SharedDeviceTest.h"
#include "SkyAngles.h"
#include "TempFolder.h"
#include "TuningControl/TuningControl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

class StarCatalogueTest : public SharedDeviceTest
{
protected:
    StarCatalogueTest() : SharedDeviceTest(64, 64) {}
    // The manager is destroyed first so that GetInstance builds a new one on this fixture's
    // m_Resources instead of handing back one left by an earlier test.
    void SetUp() override
    {
        SharedDeviceTest::SetUp();
        EffectManager::DestroyInstance();
        EffectManager::GetInstance(&m_Resources);
    }
    void TearDown() override
    {
        // The manager goes before the base tear-down and before m_Resources, which it was given by
        // address, is destroyed with the fixture.
        EffectManager::DestroyInstance();
        SharedDeviceTest::TearDown();
    }

    Storage::CResourceStorage m_Resources;
    // Holds the sky's clock at Julian day 2451545.0, J2000.0, the instant whose sidereal angle the
    // expected positions below are computed with.
    PinnedSky m_Pinned{2451545.0};
    ::TuningControl::TuningControl m_Tuning;
};

// Writes the four bytes low first: 0x11223344 goes out as 44 33 22 11.
void PutU32(std::string& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>(value >> shift));
}

void PutFloat(std::string& out, float value)
{
    // The float's bit pattern goes out unchanged through PutU32, so NaN and infinity reach the
    // file as they are.
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutU32(out, bits);
}

// A text field filled to its size; full fields are written without a NUL, as a damaged file
// could hold them, and the reader stops at the field's end.
void PutText(std::string& out, const std::string& text, std::size_t size)
{
    // Longer texts are cut and shorter ones padded with NULs: "Lyra" in 20 bytes is four letters
    // and sixteen NULs, while the 16-letter "ABCDEFGHIJKLMNOP" in 13 bytes keeps "ABCDEFGHIJKLM"
    // and no NUL at all.
    std::string field = text.substr(0, size);
    field.resize(size, '\0');
    out += field;
}

// One record of 92 bytes: the HD number, six floats, the colour, then spectral class (13),
// constellation (20), Bayer letter (8), one index byte and the proper name (18).
std::string Record(uint32_t hd, float ra, float dec, float magnitude, uint32_t colour, const std::string& spectral,
                   const std::string& constellation, const std::string& letter, uint8_t index, const std::string& name)
{
    std::string out;
    PutU32(out, hd);
    PutFloat(out, ra);
    PutFloat(out, dec);
    PutFloat(out, magnitude);
    // The absolute magnitude is always one less than the magnitude here, so Vega's 0.03 gives the
    // -0.97 checked below; the distance is always 12.5.
    PutFloat(out, magnitude - 1.0f);
    PutFloat(out, 12.5f);
    PutFloat(out, 0.0f);
    PutU32(out, colour);
    PutText(out, spectral, 13);
    PutText(out, constellation, 20);
    PutText(out, letter, 8);
    // A single byte, so only index values 0 to 255 can be written.
    out.push_back(static_cast<char>(index));
    PutText(out, name, 18);
    return out;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    // fwrite takes the length, so the NULs inside the text fields are written too rather than
    // ending the data.
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

TEST_F(StarCatalogueTest, ThreeRecordsWithTrailingBytesGiveThreeStarsWithTrimmedTexts)
{
    TempFolder folder("StarCatalogue");
    std::string bytes = Record(172167, 279.2347f, 38.7837f, 0.03f, 0xC9DAFF, "A0Va", "Lyra", "Alpha", 0, "Vega");
    bytes += Record(128620, 219.9f, -60.83f, -0.01f, 0xFFF5EC, "G2V", "Centaurus", "Alpha", 1, "Rigil Kentaurus");
    // Every text field full to its last byte.
    bytes += Record(0, 1.0f, 2.0f, 9.5f, 0x808080, "ABCDEFGHIJKLMNOP", "Piscis Austrinus XYZW", "Epsilon1", 9,
                    "A very long proper name");
    // Five bytes, fewer than one 92-byte record; the reader must drop them and still return
    // exactly three stars.
    bytes += "\x01\x02\x03\x04\x05";
    WriteFile(folder.Path() + "stars.bin", bytes);
    Storage::CDiskStorage disk;
    disk.SetPath(folder.Path());
    // The disk storage lives on this stack frame, so it is removed again right after the load and
    // before it goes out of scope.
    Storage::GetMainStorage()->AddStorage(&disk, true);

    StarrySky sky;
    sky.LoadCatalogue();
    Storage::GetMainStorage()->RemoveStorage(&disk);

    const std::vector<StarRecord>& stars = sky.GetCatalogue();
    ASSERT_EQ(stars.size(), 3u);
    EXPECT_EQ(stars[0].hd, 172167u);
    EXPECT_FLOAT_EQ(stars[0].rightAscension, 279.2347f);
    EXPECT_FLOAT_EQ(stars[0].declination, 38.7837f);
    EXPECT_FLOAT_EQ(stars[0].magnitude, 0.03f);
    EXPECT_FLOAT_EQ(stars[0].absoluteMagnitude, -0.97f);
    EXPECT_FLOAT_EQ(stars[0].distance, 12.5f);
    EXPECT_EQ(stars[0].colour, 0xC9DAFFu);
    EXPECT_EQ(stars[0].spectralClass, "A0Va");
    EXPECT_EQ(stars[0].constellation, "Lyra");
    EXPECT_EQ(stars[0].bayerLetter, "Alpha");
    EXPECT_EQ(stars[0].index, 0u);
    EXPECT_EQ(stars[0].properName, "Vega");
    EXPECT_EQ(stars[1].index, 1u);
    EXPECT_EQ(stars[1].properName, "Rigil Kentaurus");
    // The name follows the HD number, not the proper name: HD 0 gives "STAR_HD_0" although the
    // record carries a name.
    EXPECT_EQ(stars[2].GetName(), "STAR_HD_0");
    EXPECT_EQ(stars[2].spectralClass, "ABCDEFGHIJKLM") << "a full field ends at its size";
    EXPECT_EQ(stars[2].constellation, "Piscis Austrinus XYZ");
    EXPECT_EQ(stars[2].bayerLetter, "Epsilon1");
    EXPECT_EQ(stars[2].index, 9u);
    // "A very long proper name" cut at 18 bytes.
    EXPECT_EQ(stars[2].properName, "A very long proper");
}

TEST_F(StarCatalogueTest, RecordsWithANumberThatIsNotFiniteAreSkippedAndTheRestIsDrawn)
{
    TempFolder folder("StarCatalogueNaN");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // Records 2, 3 and 4 each carry one NaN or infinite number, in the magnitude, the right
    // ascension and the declination in turn; only HD 1 and HD 5 remain.
    std::string bytes = Record(1, 10.0f, 20.0f, 3.0f, 0xFFFFFF, "A0", "Lyra", "", 0, "");
    bytes += Record(2, 50.0f, 20.0f, nan, 0xFFFFFF, "A0", "Lyra", "", 0, "");
    bytes += Record(3, nan, 20.0f, 3.0f, 0xFFFFFF, "A0", "Lyra", "", 0, "");
    bytes += Record(4, 90.0f, infinity, 3.0f, 0xFFFFFF, "A0", "Lyra", "", 0, "");
    bytes += Record(5, 130.0f, -20.0f, 4.0f, 0xFFFFFF, "A0", "Lyra", "", 0, "");
    WriteFile(folder.Path() + "stars.bin", bytes);
    Storage::CDiskStorage disk;
    disk.SetPath(folder.Path());
    Storage::GetMainStorage()->AddStorage(&disk, true);
    // The watch is made before the load so it catches the message about the skipped records.
    LogWatch log;
    StarrySky sky;
    sky.LoadTuning(m_Tuning);
    sky.LoadCatalogue();
    Storage::GetMainStorage()->RemoveStorage(&disk);

    ASSERT_EQ(sky.GetCatalogue().size(), 2u);
    // The second star kept is HD 5, so the skipped records leave no gap in the order.
    EXPECT_EQ(sky.GetCatalogue()[1].hd, 5u);
    EXPECT_TRUE(log.Contains("Star catalogue stars.bin: 3 records with a number that is not finite skipped\n"))
        << log.Text();
}

TEST_F(StarCatalogueTest, AStarThatIsNeitherShownNorHiddenIsNotWritten)
{
    // Stars given in memory, as a catalogue that slipped past the reader would give them.
    StarrySky sky;
    sky.LoadTuning(m_Tuning); // limit 7
    StarRecord bright;
    bright.rightAscension = 10.0f;
    bright.declination = 20.0f;
    bright.magnitude = 3.0f;
    // This star shares the bright star's place; only its NaN magnitude differs, which compares
    // neither at or below the limit nor above it.
    StarRecord unknown = bright;
    unknown.magnitude = std::numeric_limits<float>::quiet_NaN();
    StarRecord faint = bright;
    faint.rightAscension = 130.0f;
    faint.magnitude = 5.0f;
    sky.Catalogue() = {bright, unknown, faint};
    sky.BuildStarBuffer();
    ASSERT_EQ(sky.GetStarCount(), 2u);
    const auto* vertices = static_cast<const StarrySky::StarVertex*>(sky.GetVertexBuffer()->Lock(false));
    // Vertices 4 and 6 are opposite corners of the second quad, so their midpoint is the star's
    // position on the 300000-unit sphere.
    const D3DXVECTOR3 centre((vertices[4].x + vertices[6].x) / 2, (vertices[4].y + vertices[6].y) / 2,
                             (vertices[4].z + vertices[6].z) / 2);
    const D3DXVECTOR3 expected = SkyDirection(faint.declination, faint.rightAscension - 280.46061837f) * 300000.0f;
    const D3DXVECTOR3 offset = centre - expected;
    EXPECT_LT(D3DXVec3Length(&offset), 1.0f) << "the second quad is the second star shown";
    const auto* indices = static_cast<const DWORD*>(sky.GetIndexBuffer()->Lock(false));
    // Six indices per quad, so index 11 closes the second quad's second triangle on its first
    // vertex 4, which shows the NaN star took no vertices.
    EXPECT_EQ(indices[11], 4u);
}

TEST_F(StarCatalogueTest, WithoutACatalogueTheSkyIsEmptyAndDrawsNoStars)
{
    // No folder is put in front of the storage here, so Init finds no catalogue, and the empty
    // scene holds no moon either.
    Scene scene(&Device());
    StarrySky sky;
    sky.LoadTuning(m_Tuning);
    // Made before Init so that both the catalogue message and the moon message are caught.
    LogWatch log;
    sky.Init(scene);
    EXPECT_TRUE(sky.GetCatalogue().empty());
    EXPECT_TRUE(log.Contains("stars.bin")) << log.Text();
    EXPECT_EQ(sky.GetStarCount(), 0u);
    EXPECT_EQ(sky.GetVertexBuffer(), nullptr);
    EXPECT_TRUE(log.Contains("FAILED to find geomobject PLANET_Moon in scene\n")) << "the moon is missing too";

    Real()->BeginScene();
    // Records are cleared inside the scene so the count below holds only Render's own calls.
    Device().ClearRecords();
    sky.Render();
    Real()->EndScene();
    EXPECT_EQ(Count(RecordingDevice::Call::DrawIndexedPrimitive), 0u);
    // A save level of 0 shows every state push made by Render was popped, even with nothing to
    // draw.
    EXPECT_EQ(Manager().GetSaveLevel(), 0);
}

} // namespace
