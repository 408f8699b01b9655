// A character Lua state with the scripts' scene views registered and the generator's
// scripted-scene pack loaded on the scene tests' device, shown to scripts as "MainScene"
// (the view the script proxy makes), with an empty "Vector" class as the scripts define it.
#pragma once

#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "LogWatch.h"
#include "LuaClass.h"
#include "LuaTestState.h"
#include "SceneTestDevice.h"
#include "lua_GeomObject.h"
#include "lua_Object.h"
#include "lua_Scene.h"

#include <memory>
#include <string>
#include <vector>

class ScriptedSceneState : public LuaTestState
{
protected:
    void SetUp() override
    {
        LuaTestState::SetUp();
        m_pScene.reset(new Scene(&BindSceneTestDevice()));
        ASSERT_TRUE(m_pScene->LoadScene("ScriptedScene.sss", nullptr));
        RegisterLuaClass<lua_Scene>(L);
        RegisterLuaClass<lua_Object>(L);
        RegisterLuaClass<lua_GeomObject>(L);
        m_pView = NewLuaObject<lua_Scene>(L, "MainScene");
        ASSERT_NE(m_pView, nullptr);
        m_pView->SetScene(m_pScene.get());
        ASSERT_EQ(Run("Vector = {}"), "");
        UpdateWorld();
    }
    void TearDown() override
    {
        Close();
        m_pScene.reset();
    }

    // Brings every world matrix up to date from the locals, as the frame update does.
    void UpdateWorld() { m_pScene->GetRoot()->Update(); }

    Object* Find(const std::string& name) { return m_pScene->FindObject(name, Object::TypeObject); }

    // The messages a chunk logs, without time stamps (and without the empty tail).
    std::vector<std::string> LinesOf(const std::string& chunk, std::string* result = nullptr)
    {
        LogWatch watch;
        const std::string value = Eval(chunk);
        if (result)
            *result = value;
        std::vector<std::string> lines = watch.Messages();
        while (!lines.empty() && lines.back().empty())
            lines.pop_back();
        return lines;
    }

    std::unique_ptr<Scene> m_pScene;
    lua_Scene* m_pView = nullptr;
};
