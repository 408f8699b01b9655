/*
 * Tests DumpDeviceState, which writes the device's render states, texture stage states, cached
 * matrices, material and shaders as text files into a folder, plus one BMP per bound texture level
 * or cube face. It also tests DumpDirectoryName, which turns an object name, mesh number and pass
 * number into a folder name. DumpFolder supplies a per-process folder under the temporary
 * directory and clears it before and after each test. The fixture sets most states straight on the
 * real device, saves them in a state block first and applies it afterwards, and unbinds textures
 * in TearDown.
 */
#include "BoundDeviceTest.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/DumpDeviceState.h"

#include <d3dx9.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace {

// Whole file as one string; a file that can't be opened gives an empty string.
std::string ReadText(const std::string& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// True for any file or folder at the path whose attributes can be read.
bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A fresh, empty folder under the temporary directory, removed with its files afterwards.
class DumpFolder
{
public:
    DumpFolder()
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        // The process id in the name keeps separate test processes out of each other's folders.
        m_strPath = std::string(temp) + "osv_dump_" + std::to_string(GetCurrentProcessId());
        Clear();
    }
    ~DumpFolder() { Clear(); }
    const std::string& Path() const { return m_strPath; }
    std::string File(const char* name) const { return m_strPath + "\\" + name; }

private:
    // Deletes the files found in the folder, then the folder itself. Subfolders are not entered,
    // so RemoveDirectoryA succeeds only once the folder holds no more than plain files.
    void Clear()
    {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((m_strPath + "\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do
                DeleteFileA(File(found.cFileName).c_str());
            while (FindNextFileA(search, &found));
            FindClose(search);
        }
        RemoveDirectoryA(m_strPath.c_str());
    }
    std::string m_strPath;
};

class DeviceStateDump : public BoundDeviceTest
{
protected:
    // Unbinds all 8 texture stages so textures created and released by a test are not left bound
    // on the device.
    void TearDown() override
    {
        for (DWORD stage = 0; stage < 8; ++stage)
            Real()->SetTexture(stage, nullptr);
        BoundDeviceTest::TearDown();
    }

    // Square managed A8R8G8B8 texture with the given number of mip levels; a failed creation is
    // reported and returns null.
    IDirect3DTexture9* MakeTexture(UINT size, UINT levels)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(Real()->CreateTexture(size, size, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
                  D3D_OK);
        return texture;
    }
};

TEST_F(DeviceStateDump, WritesStatesMatricesMaterialAndShadersAsText)
{
    DumpFolder folder;
    IDirect3DStateBlock9* saved = nullptr;
    // Captures the whole device state, applied again after the dump, because this test writes
    // states directly on the real device and not through the cache.
    ASSERT_EQ(Real()->CreateStateBlock(D3DSBT_ALL, &saved), D3D_OK);
    // Straight on the device: the dump reads the device, not the cache.
    const std::pair<D3DRENDERSTATETYPE, DWORD> renderStates[] = {{D3DRS_ZENABLE, D3DZB_TRUE},
                                                                 {D3DRS_CULLMODE, D3DCULL_CCW},
                                                                 {D3DRS_COLORWRITEENABLE, 0xF},
                                                                 {D3DRS_DEPTHBIAS, 0},
                                                                 {D3DRS_FOGSTART, 0x3F800000},
                                                                 {D3DRS_ALPHAREF, 0x7F},
                                                                 {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
                                                                 {D3DRS_VERTEXBLEND, D3DVBF_TWEENING},
                                                                 {D3DRS_ZFUNC, 77},
                                                                 {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF},
                                                                 {D3DRS_BLENDOP, D3DBLENDOP_ADD}};
    for (const auto& state : renderStates)
        Real()->SetRenderState(state.first, state.second);
    Real()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    Real()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT);
    Real()->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    Real()->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DOTPRODUCT3);
    Real()->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED);
    Real()->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    Real()->SetTextureStageState(1, D3DTSS_BUMPENVMAT00, 0);
    // Matrices come from the cache.
    D3DMATRIX world = {};
    world._11 = 2.5f;
    world._22 = world._33 = world._44 = 1.0f;
    world._41 = -3.0f;
    Manager().SetTransform(D3DTS_WORLD, &world);
    D3DMATERIAL9 material = {};
    material.Diffuse = {0.5f, 0.25f, 1.0f, 0.75f};
    material.Power = 8.0f;
    Real()->SetMaterial(&material);

    DumpDeviceState(folder.Path().c_str());
    saved->Apply();
    saved->Release();

    const std::string states = ReadText(folder.File("RenderStates.txt"));
    // Named values print their names; unnamed values such as ZFUNC 77 print nothing after "= ";
    // numeric states print as hex and float states as floats.
    for (const char* line :
         {"ZEnable = True\n", "CullMode = Back\n", "ColorWriteEnable = True\n", "DepthBias = 0x00000000\n",
          "FogStart = 1.000000\n", "AlphaRef = 0x0000007f\n", "SrcBlend = SrcAlpha\n", "VertexBlend = Tweening\n",
          "ZFunc = \n", "MustisampleMask = 0xffffffff\n", "BlendOp = Add\n"})
        EXPECT_NE(states.find(line), std::string::npos) << line;
    // The file opens with ZEnable, ahead of the other states.
    EXPECT_EQ(states.rfind("ZEnable = ", 0), 0u);
    // The render-state file has 69 lines.
    EXPECT_EQ(std::count(states.begin(), states.end(), '\n'), 69);

    const std::string stages = ReadText(folder.File("TextureStageStates.txt"));
    // ColorArg1 holds TEXTURE combined with COMPLEMENT, which has no single name, so it prints
    // empty.
    EXPECT_EQ(stages.rfind("Stage: 0\n\tColorOp = Modulate\n\tColorArg1 = \n\tColorArg2 = Current\n", 0), 0u)
        << stages.substr(0, 200);
    for (const char* line : {"Stage: 1\n\tColorOp = DotProduct3\n", "\tTextureTransformFlags = Projected\n",
                             "\tTexcoordIndex = 0x00000001\n", "\tBumpenvMat00 = 0.000000\n", "Stage: 7\n"})
        EXPECT_NE(stages.find(line), std::string::npos) << line;
    // Every one of the 8 stages is written, whatever is bound: 8 blocks of 18 lines, 144 in all.
    EXPECT_EQ(std::count(stages.begin(), stages.end(), '\n'), 8 * 18);

    const std::string matrices = ReadText(folder.File("Matrices.txt"));
    // Each matrix row is four values with a trailing space, so the fourth world row ends up as
    // "-3.000000 0.000000 0.000000 1.000000 ".
    EXPECT_EQ(matrices.rfind("World:\n2.500000 0.000000 0.000000 0.000000 \n", 0), 0u) << matrices.substr(0, 200);
    for (const char* line :
         {"-3.000000 0.000000 0.000000 1.000000 \nView:\n", "Projections:\n", "Texture00:\n", "Texture07:\n"})
        EXPECT_NE(matrices.find(line), std::string::npos) << line;

    EXPECT_NE(ReadText(folder.File("Material.txt")).find("Diffuse: R:0.500000 G:0.250000 B:1.000000 A:0.750000\n"),
              std::string::npos);
    EXPECT_NE(ReadText(folder.File("Material.txt")).find("Power: 8.000000\n"), std::string::npos);
    const std::string shaders = ReadText(folder.File("Shaders.txt"));
    // Shaders are written as their pointer values in hex, so only the prefixes are checked.
    EXPECT_EQ(shaders.rfind("VertexShader: 0x", 0), 0u) << shaders;
    EXPECT_NE(shaders.find("\nPixelShader: 0x"), std::string::npos) << shaders;
}

// One BMP is written per mip level of each bound texture, for stages from 0 up to the first empty
// one.
TEST_F(DeviceStateDump, SavesBoundTexturesUpToTheFirstEmptyStage)
{
    DumpFolder folder;
    IDirect3DTexture9* mipmapped = MakeTexture(256, 9);
    IDirect3DTexture9* skipped = MakeTexture(16, 1);
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(Real()->CreateCubeTexture(8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    ASSERT_NE(mipmapped, nullptr);
    Real()->SetTexture(0, mipmapped);
    Real()->SetTexture(2, skipped); // stage 1 is empty: stage 2 is not dumped

    DumpDeviceState(folder.Path().c_str());
    // A 256-pixel texture with 9 levels yields files for levels 0 to 8 and no tenth file.
    for (int level = 0; level < 9; ++level)
        EXPECT_TRUE(Exists(folder.File(("Texture_0_" + std::to_string(level) + ".bmp").c_str()))) << level;
    EXPECT_FALSE(Exists(folder.File("Texture_0_9.bmp")));
    EXPECT_FALSE(Exists(folder.File("Texture_2_0.bmp")));

    // A second dump into the same folder overwrites; a cube gives one picture per face.
    Real()->SetTexture(1, cube);
    // Set through the manager, so the dump reads it from the device; it is set back to CCW right
    // after.
    Manager().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    DumpDeviceState(folder.Path().c_str());
    Manager().SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    for (const char* face : {"PosX", "NegX", "PosY", "NegY", "PosZ", "NegZ"})
        EXPECT_TRUE(Exists(folder.File((std::string("Texture_1_") + face + "_0.bmp").c_str()))) << face;
    // With stage 1 now filled by the cube, stage 2 is reached and written.
    EXPECT_TRUE(Exists(folder.File("Texture_2_0.bmp")));
    EXPECT_NE(ReadText(folder.File("RenderStates.txt")).find("CullMode = None\n"), std::string::npos);

    IDirect3DTexture9* reread = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileA(Real(), folder.File("Texture_0_8.bmp").c_str(), &reread), D3D_OK);
    D3DSURFACE_DESC desc;
    reread->GetLevelDesc(0, &desc);
    // Level 8 of a 256-pixel texture is 256 >> 8 = 1 pixel wide, which confirms the file came from
    // the last level.
    EXPECT_EQ(desc.Width, 1u);
    reread->Release();

    for (DWORD stage = 0; stage < 3; ++stage)
        Real()->SetTexture(stage, nullptr);
    cube->Release();
    skipped->Release();
    mipmapped->Release();
}

TEST(DumpDirectoryName, KeepsTheFolderInsideTheCurrentDirectory)
{
    struct Case
    {
        const char* object;
        unsigned mesh;
        unsigned pass;
        const char* expected;
    };
    // Path separators and colons are dropped, runs of dots shrink to a single dot, and a name made
    // only of dots becomes empty. Null counts as empty. Mesh and pass get at least two digits, so
    // 100 stays three.
    const Case cases[] = {
        {"House", 1, 2, "House_Mesh01_Pass02"},
        {"..\\..\\Windows\\System32", 0, 0, "WindowsSystem32_Mesh00_Pass00"},
        {"C:/Users/x/../y", 3, 14, "CUsersxy_Mesh03_Pass14"},
        {"a...b", 0, 1, "a.b_Mesh00_Pass01"},
        {"....", 0, 0, "_Mesh00_Pass00"},
        {"", 12, 100, "_Mesh12_Pass100"},
        {nullptr, 0, 0, "_Mesh00_Pass00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DumpDirectoryName(c.object, c.mesh, c.pass), c.expected) << (c.object ? c.object : "null");
}

} // namespace
