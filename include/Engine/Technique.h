// Technique: one alternative way of drawing an effect, its passes in file order and the table of
// the variables those passes read, with the tuning values that may feed them. A copy owns its
// own variables (only the passes' private literals stay shared); it never reads effect files.
#pragma once

#include "Engine/EffectVariable.h"
#include "Engine/Pass.h"
#include "Engine/TechniqueVariable.h"

#include <d3dx9.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace TuningControl {
class TuningControl;
}

class Technique
{
public:
    using VariablePtr = std::shared_ptr<EffectVariable>;
    using BeforeApply = std::function<void(Technique&)>;
    // The technique a tuning link writes to when it is not the linking one (a material's current
    // technique, which may be replaced); null leaves the value alone.
    using TechniqueSource = std::function<Technique*()>;

    Technique();
    Technique(const Technique& other);
    Technique& operator=(const Technique& other) { return Assign(other); }
    Technique& Assign(const Technique& other);
    // Empties name, passes and both tables and takes the next id; effect name and callback stay.
    void Clear();

    uint32_t GetId() const { return m_nId; }
    void SetName(const std::string& name) { m_strName = name; }
    const std::string& GetName() const { return m_strName; }
    void SetEffectName(const char* effectName);
    const std::string& GetEffectName() const { return m_strEffectName; }

    Pass& AddPass(const Pass& pass);
    size_t GetPassCount() const { return m_Passes.size(); }
    Pass& GetPass(size_t index) { return m_Passes[index]; }
    const Pass& GetPass(size_t index) const { return m_Passes[index]; }

    // Records that the pass reads the variable, creating it (with the tuning names) on first use.
    void DeclareVariable(const std::string& name, uint32_t passIndex, const std::string& tuningX = "",
                         const std::string& tuningY = "", const std::string& tuningZ = "",
                         const std::string& tuningW = "");
    // The table's variable, an undefined one created when the name is missing.
    VariablePtr& GetVariable(const std::string& name);
    const TechniqueVariableTable& GetVariables() const { return m_Variables; }
    bool IsVariableUsed(const std::string& name) const { return m_VariableUsage.count(name) != 0; }
    bool IsVariableUsedInPass(uint32_t passIndex, const std::string& name) const;

    // Typed assignment of an existing variable; a missing name is logged and nothing is created.
    void SetDWORD(const std::string& name, DWORD value);
    void SetVector(const std::string& name, const D3DXVECTOR4& value);
    void SetMatrix(const std::string& name, const D3DXMATRIX& value);
    void SetTexture(const std::string& name, IDirect3DBaseTexture9* value);
    void SetVectorArray(const std::string& name, const D3DXVECTOR4* values, uint32_t count);
    void SetMatrixArray(const std::string& name, const D3DXMATRIX* values, uint32_t count);

    // Calls the callback, then applies the pass when the index names one.
    void ApplyPass(int index);
    bool NeedsTangents() const;
    void SetBeforeApply(const BeforeApply& callback) { m_BeforeApply = callback; }
    bool HasBeforeApply() const { return static_cast<bool>(m_BeforeApply); }

    // Links every non-empty tuning name (prefix + name) to its component. Without a source the
    // links write to this technique, which must then outlive the tuning control's links. The
    // links belong to owner, who removes them before what they write to goes.
    void LinkTuningValues(TuningControl::TuningControl& tuning, const std::string& prefix,
                          const TechniqueSource& source = TechniqueSource(), const void* owner = nullptr);
    void DumpVariables() const;

private:
    // The variable when it exists; else logs the missing name.
    EffectVariable* FindForSet(const std::string& name);
    // Writes component i of a vector variable the technique uses.
    void SetComponent(const std::string& name, int component, float value);

    uint32_t m_nId;
    std::vector<Pass> m_Passes;
    TechniqueVariableTable m_Variables;
    std::unordered_map<std::string, std::set<uint32_t>> m_VariableUsage;
    std::string m_strName;
    std::string m_strEffectName;
    BeforeApply m_BeforeApply;
};
