// Effect: one effect description read from an effect file, its name, the texture maps it is
// made for and its alternative techniques; or a meta effect that keeps its Lua text until a
// material compiles it. It neither lists effect files nor chooses one for a material.
#pragma once

#include "Engine/LuaBlockEnvironment.h"
#include "Engine/LuaMetaText.h"
#include "Engine/Technique.h"

#include <string>
#include <vector>

class LuaHost;

class Effect
{
public:
    struct Condition
    {
        std::string textureName;
        std::string type;
    };

    Effect() = default;
    Effect(const Effect& other) = default;
    Effect& operator=(const Effect& other) { return Assign(other); }
    Effect& Assign(const Effect& other);

    // An effect file's text, named by the source name: one longer than CLuaMetaText::kMaxTextBytes
    // is refused with a log line; one with Lua blocks becomes a meta effect (SetSource); any other
    // is read by the effect loader, whose messages are logged. False when refused or not loaded.
    bool ReadSource(const char* text, size_t length);
    // Splits the text into static text and Lua blocks. With blocks the effect becomes a meta
    // effect (name and conditions from its one-line Name and Condition blocks, no techniques)
    // and true is returned; without, or for a text the meta text refuses, nothing else changes.
    bool SetSource(const char* text, size_t length);
    // Reads the text the blocks generated into techniques, logging the loader's messages.
    void ParseGeneratedText();
    // An effect file on disk, read with the effect loader.
    bool LoadFromFile(const std::string& path);

    void AddTechnique(const Technique& technique);
    size_t GetTechniqueCount() const { return m_Techniques.size(); }
    Technique& GetTechnique(size_t index) { return m_Techniques[index]; }
    const Technique& GetTechnique(size_t index) const { return m_Techniques[index]; }
    void RemoveTechniques() { m_Techniques.clear(); }
    // The first technique whose passes all validate on the device; else a shared empty one.
    Technique& FindValidTechnique();

    void SetName(const std::string& name) { m_strName = name; }
    const std::string& GetName() const { return m_strName; }
    void SetSourceName(const std::string& name) { m_strSourceName = name; }
    const std::string& GetSourceName() const { return m_strSourceName; }

    void AddCondition(const char* textureName, const char* type);
    void RemoveConditions() { m_Conditions.clear(); }
    const std::vector<Condition>& GetConditions() const { return m_Conditions; }
    void GetConditionNames(std::vector<std::string>& names) const;
    // Same count, and every condition's texture name is in the list (order free).
    bool MatchesCondition(const std::vector<std::string>& mapNames) const;

    void SetLuaHost(LuaHost* host) { m_MetaText.SetLuaHost(host); }
    bool IsMeta() const { return m_bIsMeta; }
    CLuaMetaText& GetMetaText() { return m_MetaText; }
    const CLuaMetaText& GetMetaText() const { return m_MetaText; }
    bool IsCompiled() const { return m_bCompiled; }
    void ClearCompiled() { m_bCompiled = false; }

private:
    // Reads the one-line block of that name from the meta source text.
    void ReadMetaBlock(const std::string& blockName);

    std::vector<Technique> m_Techniques;
    std::string m_strName;
    std::vector<Condition> m_Conditions;
    CLuaMetaText m_MetaText;
    bool m_bIsMeta = false;
    bool m_bCompiled = false;
    std::string m_strSourceName;
};

// Compiles a meta effect with the given static variables (none: an empty map) unless its text
// has already run; nothing for a null or plain effect.
void MakeMetaEffectWithoutStaticVariables(Effect* effect, const LuaStaticVariables* variables);
