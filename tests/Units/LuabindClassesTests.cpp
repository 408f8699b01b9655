// The engine classes bound for scripts, reached as the character scripts reach them: the
// generator's character pack loaded into a scene on the scene tests' device as "UnitScene", and
// a tuning tree as "Ctrl". Meshes by index, names, the set-up calls of the shipped scripts, the
// text forms, tuning values and links (at once, on change, raising, in a closed state).
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "LogWatch.h"
#include "LuaTestState.h"
#include "LuabindClasses.h"
#include "SceneTestDevice.h"
#include "TuningControl/TuningControl.h"

#include <luabind/luabind.hpp>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Prints the pointer with %p. The expected text forms put "0x" in front of this text.
std::string Address(const void* address)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%p", address);
    return text;
}

// Fixture that loads the character pack into a scene on the shared test device, requires a Body
// object with two meshes, and exposes the scene and a tuning tree to scripts as globals.
class LuabindClassesTest : public LuaTestState
{
protected:
    void SetUp() override
    {
        LuaTestState::SetUp();
        m_pScene.reset(new Scene(&BindSceneTestDevice()));
        ASSERT_TRUE(m_pScene->LoadScene("Units.sss", nullptr));
        m_pBody = m_pScene->FindGeomObject("Body");
        ASSERT_NE(m_pBody, nullptr);
        // The tests index meshes 0 and 1 and expect index 2 to give nil, so exactly two meshes are
        // required.
        ASSERT_EQ(m_pBody->GetNumMeshes(), 2u);
        // Classes must be registered before the globals are assigned, because luabind can only
        // convert pointers to types it has registered.
        RegisterLuabindClasses(L);
        luabind::globals(L)["UnitScene"] = m_pScene.get();
        luabind::globals(L)["Ctrl"] = &m_Tuning;
    }
    void TearDown() override
    {
        // Closing the state first drops its references to scene objects while the scene still
        // exists.
        Close();
        m_pScene.reset();
    }

    // Sets the parameter's value as the tuning editor does and tells its links.
    void Change(const std::string& path, float value)
    {
        *m_Tuning.GetLiveValue(path) = value;
        // Links run only when they are notified; writing the live value alone calls none of them.
        m_Tuning.NotifyChanged(path);
    }

    TuningControl::TuningControl m_Tuning;
    std::unique_ptr<Scene> m_pScene;
    // Owned by the scene and valid only while m_pScene holds it.
    GeomObject* m_pBody = nullptr;
};

TEST_F(LuabindClassesTest, MeshesByIndexUpToTheCountThenNil)
{
    ASSERT_EQ(Run("body = UnitScene:GetGeomObject('Body')"), "");
    EXPECT_EQ(Eval("return body:GetNumMeshes()"), "2");
    for (unsigned i = 0; i < 2; ++i)
        EXPECT_EQ(Eval("return tostring(body:GetMesh(" + std::to_string(i) + "))"),
                  "Mesh(0x" + Address(m_pBody->GetMesh(i)) + ")")
            << "mesh " << i;
    EXPECT_EQ(Eval("return body:GetMesh(2)"), "(nil)") << "one past the last";
    // An index past the mesh count gives nil even when it is far out of range.
    EXPECT_EQ(Eval("return body:GetMesh(4000000000)"), "(nil)");
    EXPECT_EQ(Eval("return body:GetName()"), "Body") << "Object's method on a geometry object";
    EXPECT_EQ(Eval("return UnitScene:GetGeomObject('Nobody')"), "(nil)");
    EXPECT_NE(Eval("return body:GetMesh('first')").find("error: "), std::string::npos)
        << "arguments that match no signature are script errors";
}

TEST_F(LuabindClassesTest, TheShippedScriptsSetUpOfASkinnedCharacter)
{
    // Hiding the object first shows that the script's SetVisible(true, false) takes effect.
    m_pBody->SetVisible(false, false);
    ASSERT_EQ(Run("local body = UnitScene:GetGeomObject('Body')\n"
                  "body:SetVisible(true, false)\n"
                  "body:EnableAmbient(true, true)\n"
                  "for i = 0, body:GetNumMeshes() - 1 do\n"
                  "  local mesh = body:GetMesh(i)\n"
                  "  mesh:SetEnableHardwareSkinning(i == 0)\n"
                  "  mesh:GetMaterial():SetEffectNameTemplate('DiffuseSkin')\n"
                  "end\n"
                  "UnitScene:GetGeomObject('Hips'):StartMatrixAnimation(0, 1000, 0, 1, -1, true, false)\n"),
              "");
    EXPECT_TRUE(m_pBody->IsVisible());
    EXPECT_TRUE(m_pBody->IsAmbientEnabled());
    EXPECT_TRUE(m_pBody->GetMesh(0)->IsHardwareSkinningEnabled());
    EXPECT_FALSE(m_pBody->GetMesh(1)->IsHardwareSkinningEnabled());
    EXPECT_TRUE(m_pScene->FindGeomObject("Hips")->IsAnimationPlaying(false));
    // Head also plays, so starting the animation on Hips reaches the objects below it.
    EXPECT_TRUE(m_pScene->FindGeomObject("Head")->IsAnimationPlaying(false)) << "with its children";

    // Called on the geometry object, this turns on mesh 1, which the loop had left off.
    ASSERT_EQ(Run("UnitScene:GetGeomObject('Body'):SetEnableHardwareSkinning(true)"), "");
    EXPECT_TRUE(m_pBody->GetMesh(1)->IsHardwareSkinningEnabled());
}

TEST_F(LuabindClassesTest, TextForms)
{
    Object marker("Marker");
    luabind::globals(L)["marker"] = &marker;
    // Passed as Object*, it still prints as GeomObject, so the text form follows the object's real
    // type.
    luabind::globals(L)["bodyAsObject"] = static_cast<Object*>(m_pBody);
    Material* skin = m_pBody->GetMesh(0)->GetMaterial();
    ASSERT_NE(skin, nullptr);
    const struct
    {
        const char* rule;
        const char* chunk;
        std::string text;
    } cases[] = {
        {"a plain object", "return tostring(marker)", "Object(Marker, 0x" + Address(&marker) + ")"},
        {"a geometry object", "return tostring(UnitScene:GetGeomObject('Body'))",
         "GeomObject(Body, 0x" + Address(m_pBody) + ")"},
        {"a geometry object handed over as an object", "return tostring(bodyAsObject)",
         "GeomObject(Body, 0x" + Address(m_pBody) + ")"},
        {"a mesh", "return tostring(UnitScene:GetGeomObject('Body'):GetMesh(1))",
         "Mesh(0x" + Address(m_pBody->GetMesh(1)) + ")"},
        {"a material begins as an object does",
         "return tostring(UnitScene:GetGeomObject('Body'):GetMesh(0):GetMaterial())",
         "Object(Skin, 0x" + Address(skin) + ")"},
        {"the scene", "return tostring(UnitScene)", "Scene(0x" + Address(m_pScene.get()) + ")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.chunk), c.text) << c.rule;
}

TEST_F(LuabindClassesTest, GetKeepsAnExistingValueAndCreatesANewOneWithTheDefault)
{
    *m_Tuning.RegisterParameter(7.0f, "Units.Existing") = 7.0f;
    EXPECT_EQ(Eval("return Ctrl:Get('Units.Existing', 1)"), "7");
    EXPECT_FALSE(m_Tuning.HasParameter("Units.New"));
    EXPECT_EQ(Eval("return Ctrl:Get('Units.New', 2.5)"), "2.5");
    EXPECT_TRUE(m_Tuning.HasParameter("Units.New"));
    // The parameter now exists, so the new default 9 is ignored and 2.5 stays.
    EXPECT_EQ(Eval("return Ctrl:Get('Units.New', 9)"), "2.5");
}

TEST_F(LuabindClassesTest, LinkedFunctionsRunAtOnceAndOnEveryChange)
{
    *m_Tuning.RegisterParameter(4.0f, "Units.Height") = 4.0f;
    ASSERT_EQ(Run("seen = {}\n"
                  "Ctrl:AddParameterLink('Units.Height', function(v) seen[#seen + 1] = v end)\n"
                  "coroutine.wrap(function()\n"
                  "  Ctrl:AddParameterLink('Units.Width', function(v) width = v end)\n"
                  "end)()\n"),
              "");
    EXPECT_EQ(Eval("return table.concat(seen, ' ')"), "4") << "called at once with the current value";
    // Units.Width was never registered, so the link creates it and is called at once with 0.
    EXPECT_EQ(Eval("return width"), "0") << "a new parameter starts at 0";
    Change("Units.Height", 6.0f);
    Change("Units.Width", 3.0f);
    EXPECT_EQ(Eval("return table.concat(seen, ' ')"), "4 6");
    EXPECT_EQ(Eval("return width"), "3") << "a link made inside a finished coroutine";
}

TEST_F(LuabindClassesTest, ALinkThatRaisesIsAScriptErrorAtOnceAndALogLineLater)
{
    // The immediate call passes 0 and raises "refused 0", which reaches Run as the chunk's error.
    const std::string error = Run("Ctrl:AddParameterLink('Units.Bad', function(v) error('refused ' .. v) end)");
    EXPECT_NE(error.find("refused 0"), std::string::npos) << error;

    ASSERT_EQ(Run("calls = 0\n"
                  "Ctrl:AddParameterLink('Units.Limit', function(v)\n"
                  "  calls = calls + 1\n"
                  "  if v > 5 then error('too high') end\n"
                  "end)\n"),
              "");
    const LogWatch log;
    Change("Units.Bad", 1.0f);
    EXPECT_TRUE(log.Messages().empty()) << "a link refused at once stays inert: " << log.Text();
    Change("Units.Limit", 9.0f);
    // calls counts three calls: the immediate one with 0, then 9, which raises and is logged, then
    // 2.
    Change("Units.Limit", 2.0f);
    EXPECT_EQ(Eval("return calls"), "3") << "the tree goes on after the error";
    ASSERT_EQ(log.Messages().size(), 1u) << log.Text();
    // The logged line starts with the link's parameter path and is followed by the Lua error text.
    EXPECT_EQ(log.Messages()[0].find("Error at TuningControl link \"Units.Limit\": "), 0u) << log.Text();
    EXPECT_NE(log.Text().find("too high"), std::string::npos) << log.Text();
}

TEST_F(LuabindClassesTest, NoLinkIsCalledOnceItsStateIsClosed)
{
    ASSERT_EQ(Run("Ctrl:AddParameterLink('Units.Depth', function(v) if v > 0 then error('called') end end)"), "");
    // Close sets L to null, so the Close in TearDown does nothing more.
    Close();
    const LogWatch log;
    Change("Units.Depth", 1.0f);
    // NotifyAll is included so that notifying every link also reaches no closed state.
    m_Tuning.NotifyAll();
    EXPECT_TRUE(log.Messages().empty()) << log.Text();
}

} // namespace
