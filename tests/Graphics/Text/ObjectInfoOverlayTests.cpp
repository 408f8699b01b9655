/*
 * Tests the ObjectInfoOverlay singleton, which keeps a registry of the pickable objects alive,
 * selects among the objects a click hits, and writes a description of the selection to CDebugInfo.
 * Repeated clicks at one point step through its hits from near to far and wrap around, while a
 * click elsewhere starts over with the nearest hit there. Selecting moves the low six display flag
 * bits from the old object to the new one. The fixture clears the selection, the click cycle and
 * the debug frame before each test. FakeObject answers hit tests at one point with a fixed
 * distance, PlainObject is hit everywhere but cannot be selected, and FakeCamera supplies fixed
 * matrices.
 */
#include "DebugInfo.h"
#include "FontImage.h"
#include "ObjectInfoOverlay.h"
#include "TextTestDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Mesh = ISelectableObject::MeshDetails;

// A scene object under given screen points, at a given distance from the viewer.
class FakeObject : public ISelectableObject
{
public:
    // The default point (100, 100) is where Click aims when given no point.
    explicit FakeObject(std::string name, float distance = 1.0f, POINT at = {100, 100})
        : m_strName(std::move(name)), m_fDistance(distance), m_At(at)
    {
    }

    const std::string& GetInfoName() const override { return m_strName; }
    unsigned GetVertexCount() const override { return 0; }
    unsigned GetFaceCount() const override { return 0; }
    const float* GetInfoPosition() const override { return m_Position; }
    // The distance is written even on a miss; only a click exactly on m_At hits.
    bool HitTest(int x, int y, float* distance) override
    {
        *distance = m_fDistance;
        return x == m_At.x && y == m_At.y;
    }
    bool IsInfoVisible() const override { return m_bVisible; }
    DWORD GetDisplayFlags() const override { return m_dwFlags; }
    void SetDisplayFlags(DWORD flags) override { m_dwFlags = flags; }
    bool GetToggleFlag() const override { return m_bToggle; }
    void SetToggleFlag(bool on) override { m_bToggle = on; }
    std::size_t GetChildItemCount() const override { return m_Children.size(); }
    int GetChildItemType(std::size_t index) const override { return m_Children[index].first; }
    void SetChildItemToggle(std::size_t index, bool on) override { m_Children[index].second = on; }
    float GetAnimationTime() const override { return m_fAnimationTime; }
    const std::string* GetParentName() const override { return m_strParent.empty() ? nullptr : &m_strParent; }
    std::size_t GetMeshCount() const override { return m_Meshes.size(); }
    Mesh GetMeshDetails(std::size_t index) const override { return m_Meshes[index]; }

    std::string m_strName;
    float m_fDistance;
    POINT m_At;
    float m_Position[3] = {};
    bool m_bVisible = true;
    DWORD m_dwFlags = 0;
    bool m_bToggle = false;
    // The fields are public so that tests can set state and read back what the overlay changed.
    std::vector<std::pair<int, bool>> m_Children; // type, toggle
    float m_fAnimationTime = 0.0f;
    std::string m_strParent;
    std::vector<Mesh> m_Meshes;
};

// Pickable, but no scene object the overlay can select.
class PlainObject : public CObjectInformation
{
public:
    const std::string& GetInfoName() const override { return m_strName; }
    unsigned GetVertexCount() const override { return 0; }
    unsigned GetFaceCount() const override { return 0; }
    const float* GetInfoPosition() const override { return m_Position; }
    // Hit everywhere at 0.5, nearer than any FakeObject in these tests.
    bool HitTest(int, int, float* distance) override
    {
        *distance = 0.5f;
        return true;
    }
    bool IsInfoVisible() const override { return true; }

private:
    std::string m_strName = "plain";
    float m_Position[3] = {};
};

class FakeCamera : public IInfoCamera
{
public:
    FakeCamera()
    {
        D3DXMatrixTranslation(&m_View, 1, 2, 3);
        D3DXMatrixScaling(&m_Projection, 2, 2, 2);
    }
    const D3DXMATRIX& GetViewMatrix() const override { return m_View; }
    const D3DXMATRIX& GetProjectionMatrix() const override { return m_Projection; }
    // With the eye at (1, 2, 7), an object at (1, 2, 3) lies 4 units away.
    D3DXVECTOR3 GetEyePosition() const override { return D3DXVECTOR3(1, 2, 7); }

private:
    D3DXMATRIX m_View;
    D3DXMATRIX m_Projection;
};

class ObjectInfoOverlayTest : public TextDeviceTest
{
protected:
    void SetUp() override
    {
        TextDeviceTest::SetUp();
        Overlay().Select(nullptr);
        // The click at (-1, -1) hits nothing, so no cycle from an earlier test carries over.
        Overlay().OnClick(0, -1, -1); // a click on nothing: the cycle starts afresh
        // Empties the debug log, so Describe tests see only their own lines.
        CDebugInfo::GetInstance().ClearFrame();
    }
    void TearDown() override
    {
        Overlay().Select(nullptr);
        TextDeviceTest::TearDown();
    }

    static ObjectInfoOverlay& Overlay() { return ObjectInfoOverlay::Instance(); }
    static ISelectableObject* Selected() { return Overlay().GetSelected(); }
    static void Click(int x = 100, int y = 100) { Overlay().OnClick(0, x, y); }
};

TEST_F(ObjectInfoOverlayTest, ObjectsRegisterForTheirWholeLife)
{
    const std::size_t before = Overlay().GetRegistry().size();
    {
        FakeObject a("a");
        // The copy registers as an object of its own and becomes the last registry entry.
        FakeObject copy = a;
        EXPECT_EQ(Overlay().GetRegistry().size(), before + 2);
        EXPECT_EQ(Overlay().GetRegistry().back(), &copy);
        EXPECT_TRUE(a.IsPickable());
    }
    // Both objects leave the registry when they are destroyed.
    EXPECT_EQ(Overlay().GetRegistry().size(), before);
}

TEST_F(ObjectInfoOverlayTest, RepeatedClicksCycleFromNearToFar)
{
    FakeObject five("five", 5), two("two", 2), nine("nine", 9);
    std::vector<std::string> picked;
    for (int i = 0; i < 4; ++i) {
        Click();
        ASSERT_NE(Selected(), nullptr);
        picked.push_back(Selected()->GetInfoName());
    }
    // With distances 5, 2 and 9 the clicks go 2, 5, 9 and then wrap back to 2.
    EXPECT_EQ(picked, (std::vector<std::string>{"two", "five", "nine", "two"}));
    // Only the current selection holds the selection flags; the earlier ones were cleared.
    EXPECT_EQ(two.m_dwFlags, ObjectInfoOverlay::kSelectionFlags);
    EXPECT_EQ(nine.m_dwFlags, 0u);
    EXPECT_EQ(five.m_dwFlags, 0u);
}

TEST_F(ObjectInfoOverlayTest, ClickingTheOnlyHitAgainDeselectsItAndThenSelectsItAgain)
{
    FakeObject only("only", 3, {40, 50});
    Click(40, 50);
    EXPECT_EQ(Selected(), &only);
    // With one hit, a second click steps past the end of the cycle and leaves nothing selected.
    Click(40, 50);
    EXPECT_EQ(Selected(), nullptr);
    EXPECT_EQ(only.m_dwFlags, 0u);
    EXPECT_EQ(Overlay().GetLastClickX(), 40);
    Click(40, 50);
    EXPECT_EQ(Selected(), &only);
}

TEST_F(ObjectInfoOverlayTest, ClickingElsewhereStartsWithTheNearestObjectThere)
{
    FakeObject nearHere("near", 1), farHere("far", 3), there("there", 2, {200, 200});
    Click();
    Click();
    // Two clicks at (100, 100) pass from near to far.
    EXPECT_EQ(Selected(), &farHere);
    Click(200, 200);
    EXPECT_EQ(Selected(), &there);
    Click();
    // Coming back to (100, 100) starts with the nearest again instead of resuming the old cycle.
    EXPECT_EQ(Selected(), &nearHere);
}

TEST_F(ObjectInfoOverlayTest, OnlyPickableSceneObjectsInFrontAreSelected)
{
    // A distance of 0 or less counts as not in front, and an object that is not pickable is
    // skipped.
    FakeObject atEye("at the eye", 0), behind("behind", -4), hidden("not pickable", 1);
    hidden.SetPickable(false);
    Click();
    EXPECT_EQ(Selected(), nullptr);

    FakeObject target("target", 2);
    Click();
    EXPECT_EQ(Selected(), &target);
    // The nearest hit is no scene object: the click leaves no selection.
    PlainObject plain;
    Click(300, 300);
    EXPECT_EQ(Selected(), nullptr);
    // The previous selection loses its flags when the click clears the selection.
    EXPECT_EQ(target.m_dwFlags, 0u);
}

TEST_F(ObjectInfoOverlayTest, DestroyingTheSelectedObjectDeselectsIt)
{
    FakeObject first("first", 1);
    auto second = std::make_unique<FakeObject>("second", 2);
    FakeObject third("third", 3);
    Click();
    Click();
    ASSERT_EQ(Selected(), second.get());
    second.reset();
    // Destroying the selection clears it, and the object also leaves the cycle.
    EXPECT_EQ(Selected(), nullptr);
    Click();
    EXPECT_EQ(Selected(), &first);
    Click();
    // The cycle goes on past the destroyed object: first, then third.
    EXPECT_EQ(Selected(), &third);

    // Destroying another object keeps the selection and the cycle.
    {
        FakeObject other("other", 10, {1, 1});
    }
    EXPECT_EQ(Selected(), &third);
    Click();
    // The next click wraps to first, so the destroyed object left the cycle intact.
    EXPECT_EQ(Selected(), &first);
}

TEST_F(ObjectInfoOverlayTest, SelectionMovesTheLowSixDisplayFlagBits)
{
    FakeObject a("a"), b("b");
    a.m_dwFlags = 0x1C5;
    b.m_dwFlags = 0x100;
    Overlay().Select(&a);
    // 0x1C5 | 0x3F = 0x1FF: selecting sets the low six bits and keeps the rest.
    EXPECT_EQ(a.m_dwFlags, 0x1FFu);
    Overlay().Select(&b);
    EXPECT_EQ(a.m_dwFlags, 0x1C0u);
    // a gets back 0x1FF & ~0x3F = 0x1C0, and b becomes 0x100 | 0x3F = 0x13F.
    EXPECT_EQ(b.m_dwFlags, 0x13Fu);
    Overlay().Select(nullptr);
    EXPECT_EQ(b.m_dwFlags, 0x100u);
}

TEST_F(ObjectInfoOverlayTest, TheSecondButtonTogglesTheSelectionAndItsItemsOfTypeZero)
{
    FakeObject a("a");
    a.m_Children = {{0, false}, {1, false}, {0, false}};
    Overlay().OnClick(1, 100, 100); // nothing selected: nothing happens
    EXPECT_FALSE(a.m_bToggle);
    Overlay().Select(&a);
    // Button 1 ignores the point and acts on the current selection.
    Overlay().OnClick(1, 0, 0);
    EXPECT_TRUE(a.m_bToggle);
    // Only child items of type 0 are toggled; the item of type 1 keeps its state.
    EXPECT_EQ(a.m_Children, (std::vector<std::pair<int, bool>>{{0, true}, {1, false}, {0, true}}));
    Overlay().OnClick(1, 0, 0);
    EXPECT_FALSE(a.m_Children[0].second);
    // Button 2 neither selects nor clears anything.
    Overlay().OnClick(2, 100, 100);
    EXPECT_EQ(Selected(), &a);
}

TEST_F(ObjectInfoOverlayTest, TheDescriptionListsTheObjectAndEachMeshOnce)
{
    FakeObject tree("Tree");
    tree.m_Position[0] = 1;
    tree.m_Position[1] = 2;
    tree.m_Position[2] = 3;
    tree.m_fAnimationTime = 1.5f;
    tree.m_strParent = "Forest";
    Mesh bark;
    bark.faces = 12;
    bark.vertices = 24;
    // Without a texture size set, the one texture set prints with 2 coordinates.
    bark.fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
    bark.hasMaterial = true;
    bark.material.name = "Bark";
    bark.material.effect = "Diffuse";
    bark.material.mapMask = (1u << 0) | (1u << 3);
    const float diffuse[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    std::copy(diffuse, diffuse + 4, bark.material.diffuse);
    bark.material.metadata = nlohmann::json{{"mix", "add"}};
    Mesh plain;
    plain.faces = 2;
    plain.vertices = 4;
    plain.fvf = D3DFVF_XYZ;
    tree.m_Meshes = {bark, plain};
    FakeCamera camera;
    Overlay().SetCamera(&camera);
    Overlay().Select(&tree);

    Overlay().Describe();
    const std::list<std::string>& lines = CDebugInfo::GetInstance().GetLogLines();
    // The camera distance is 4, from the eye (1, 2, 7) to the position (1, 2, 3). The mesh without
    // a material has no material, props or metadata lines, and its "]" stands on a line of its
    // own.
    const std::vector<std::string> expected = {
        "Object: Tree",
        "Position: 1.000000, 2.000000, 3.000000",
        "Animation time: 1.500000",
        "Distance from camera: 4.000000",
        "Parent: Forest",
        "Visible: true",
        "Mesh 0: [faces: 12   vertices: 24   material: Bark   maps: DB   effect: Diffuse",
        "   format: S: POSITION NORMAL TEXCOORD0(2) \n",
        "   material props: (D 1.00 0.50 0.25 1.00, A 0.00 0.00 0.00 0.00, S 0.00 0.00 0.00 0.00)",
        "   metadata: {\"mix\":\"add\"}]",
        "Mesh 1: [faces: 2   vertices: 4",
        "   format: S: POSITION \n",
        "]",
    };
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), expected);
    // The description goes only to the debug log and adds no items to the overlay's own text.
    EXPECT_TRUE(Overlay().GetText().GetItems().empty());

    // Nothing selected: nothing is described.
    CDebugInfo::GetInstance().ClearFrame();
    Overlay().Select(nullptr);
    Overlay().Describe();
    // With nothing selected, Describe writes no lines at all.
    EXPECT_TRUE(CDebugInfo::GetInstance().GetLogLines().empty());
}

TEST_F(ObjectInfoOverlayTest, VertexFormatsAreSpelledOut)
{
    struct Case
    {
        DWORD fvf;
        bool tangents;
        bool skinned;
        const char* text;
    };
    // Each "S:" opens one stream: tangents and skinning each add a stream, and a format with no
    // element the describer names prints only "S: ".
    const Case cases[] = {
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, false, false, "S: POSITION NORMAL TEXCOORD0(2) "},
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR, false, false, "S: POSITION_RHW COLOR0 COLOR1 "},
        {D3DFVF_XYZB3 | D3DFVF_TEX3 | D3DFVF_TEXCOORDSIZE3(1) | D3DFVF_TEXCOORDSIZE1(2), false, false,
         "S: POSITION_B3 TEXCOORD0(2) TEXCOORD1(3) TEXCOORD2(1) "},
        {D3DFVF_XYZW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE4(0), true, true,
         "S: POSITION_W TEXCOORD0(4)  S: TANGENT BINORMAL  S: TEXCOORD0(3) BLENDINDICES "},
        {D3DFVF_PSIZE, false, false, "S: "},
    };
    for (const Case& test : cases) {
        Mesh mesh;
        mesh.fvf = test.fvf;
        mesh.hasMaterial = true;
        mesh.material.needsTangents = test.tangents;
        mesh.skinned = test.skinned;
        EXPECT_EQ(ObjectInfoOverlay::DescribeVertexFormat(mesh), test.text);
    }
    const float values[4] = {0.126f, 1, -2, 0.5f};
    // Components print with two decimals, so 0.126 shows as 0.13.
    EXPECT_EQ(ObjectInfoOverlay::FormatVector4(values), "0.13 1.00 -2.00 0.50");
}

TEST_F(ObjectInfoOverlayTest, TheCameraIsKeptWithCopiesOfItsMatrices)
{
    FakeCamera camera;
    Overlay().SetCamera(&camera);
    Overlay().SetCamera(nullptr);
    // A null camera keeps the camera already set, and the overlay holds copies of its matrices.
    EXPECT_EQ(Overlay().GetCamera(), &camera);
    EXPECT_EQ(Overlay().GetView(), camera.GetViewMatrix());
    EXPECT_EQ(Overlay().GetProjection(), camera.GetProjectionMatrix());
}

TEST_F(ObjectInfoOverlayTest, TheFontFileInTheWorkingDirectoryComesFirstAndIsChecked)
{
    CDebugInfo::GetInstance(); // made before any font file lies about
    const std::vector<unsigned char> disk = FontImage().Glyph('W', 0, 0, 7, 7, 7).Bytes();
    ASSERT_TRUE(WriteBytes("NewFont.fnt", disk));
    EXPECT_TRUE(Overlay().LoadFont());
    // NewFont.fnt in the working directory is loaded before the program's built-in font.
    EXPECT_EQ(Overlay().GetFont().FindGlyph('W')->width, 7.0f);
    // The overlay's text draws with the overlay's own font.
    EXPECT_EQ(Overlay().GetText().GetFont(), &Overlay().GetFont());

    const std::vector<unsigned char> broken(disk.begin(), disk.end() - 100);
    ASSERT_TRUE(WriteBytes("NewFont.fnt", broken));
    LogWatch log;
    EXPECT_TRUE(Overlay().LoadFont());
    EXPECT_TRUE(log.Contains("GlyphFont::LoadFromMemory: FAILED")) << log.Text();
    // The broken file is logged and skipped, and the built-in font, whose 'W' is wider than 20,
    // takes its place.
    EXPECT_GT(Overlay().GetFont().FindGlyph('W')->width, 20.0f); // the program's own font
    std::remove("NewFont.fnt");
}

} // namespace
