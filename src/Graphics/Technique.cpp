/*
 * Groups render passes with a table of named effect variables that the passes read, per-variable
 * sets of the pass indices that declared them, and an optional callback run before every pass.
 * Variables are created by DeclareVariable or GetVariable. They are written through the typed
 * setters or through tuning links that update one vector component, and ApplyPass hands them to a
 * pass. Copying makes new EffectVariable objects and relinks the copied passes to them, so a copy
 * never writes into the source's variables. Construction, copying and Clear each take a fresh id
 * from one process-wide counter.
 */
#include "Engine/Technique.h"

#include "Log.h"
#include "TuningControl/TuningControl.h"

#include <atomic>

namespace {

uint32_t NextTechniqueId()
{
    // The counter is atomic, so techniques built on different threads still get distinct ids.
    // Starting at 1 keeps 0 apart from every issued id until the counter wraps.
    static std::atomic<uint32_t> counter(1);
    return counter++;
}

} // namespace

Technique::Technique() : m_nId(NextTechniqueId()) {}

// m_nId holds 0 only until Assign takes a new id at its end.
Technique::Technique(const Technique& other) : m_nId(0)
{
    Assign(other);
}

Technique& Technique::Assign(const Technique& other)
{
    if (this == &other)
        return *this;
    m_Passes = other.m_Passes;
    m_strName = other.m_strName;
    m_strEffectName = other.m_strEffectName;
    m_BeforeApply = other.m_BeforeApply;
    m_VariableUsage = other.m_VariableUsage;
    // Each variable is duplicated into its own EffectVariable instead of sharing the pointer; an
    // entry whose variable is null stays null.
    m_Variables.clear();
    for (const auto& entry : other.m_Variables) {
        TechniqueVariable copy;
        if (entry.second.variable) {
            copy.variable = std::make_shared<EffectVariable>("", "");
            *copy.variable = *entry.second.variable;
        }
        for (int i = 0; i < 4; ++i)
            copy.tuningNames[i] = entry.second.tuningNames[i];
        m_Variables[entry.first] = copy;
    }
    // The passes were copied still linked to other's variables; Relink points them at this
    // object's copies.
    for (Pass& pass : m_Passes)
        pass.Relink(m_Variables);
    // An assigned copy also gets a new id, so ids tell objects apart, not contents.
    m_nId = NextTechniqueId();
    return *this;
}

void Technique::Clear()
{
    m_strName.clear();
    m_Passes.clear();
    m_Variables.clear();
    m_VariableUsage.clear();
    // The effect name and the before-apply callback survive Clear; only the content and the id
    // change.
    m_nId = NextTechniqueId();
}

void Technique::SetEffectName(const char* effectName)
{
    // A null name is stored as empty, and every existing variable is renamed to match, so errors
    // and dumps name the current effect.
    m_strEffectName = effectName ? effectName : "";
    for (auto& entry : m_Variables)
        if (entry.second.variable)
            entry.second.variable->SetEffectName(m_strEffectName.c_str());
}

Pass& Technique::AddPass(const Pass& pass)
{
    m_Passes.push_back(pass);
    return m_Passes.back();
}

void Technique::DeclareVariable(const std::string& name, uint32_t passIndex, const std::string& tuningX,
                                const std::string& tuningY, const std::string& tuningZ, const std::string& tuningW)
{
    // Only the first declaration of a name sets its tuning names; repeats just add their pass
    // index. For example, declaring "Tint" for passes 0 and then 2 leaves usage {0, 2} with the
    // first call's tuning names.
    if (m_Variables.find(name) == m_Variables.end()) {
        TechniqueVariable entry;
        entry.variable = std::make_shared<EffectVariable>(name.c_str(), m_strEffectName.c_str());
        entry.tuningNames[0] = tuningX;
        entry.tuningNames[1] = tuningY;
        entry.tuningNames[2] = tuningZ;
        entry.tuningNames[3] = tuningW;
        m_Variables[name] = entry;
    }
    m_VariableUsage[name].insert(passIndex);
}

Technique::VariablePtr& Technique::GetVariable(const std::string& name)
{
    // Unknown names are added on demand with empty tuning names and no pass usage, so this never
    // fails but can grow the table.
    TechniqueVariable& entry = m_Variables[name];
    if (!entry.variable)
        entry.variable = std::make_shared<EffectVariable>(name.c_str(), m_strEffectName.c_str());
    return entry.variable;
}

bool Technique::IsVariableUsedInPass(uint32_t passIndex, const std::string& name) const
{
    const auto it = m_VariableUsage.find(name);
    // A name that was never declared counts as unused in every pass.
    return it != m_VariableUsage.end() && it->second.count(passIndex) != 0;
}

EffectVariable* Technique::FindForSet(const std::string& name)
{
    const auto it = m_Variables.find(name);
    if (it == m_Variables.end() || !it->second.variable) {
        // All typed setters share this lookup, so a missing name is logged and the write dropped
        // instead of failing.
        LogPrintf(&g_Log, "Error: Can't find variable \"%s\" in effect \"%s\"\n", name.c_str(),
                  m_strEffectName.c_str());
        return nullptr;
    }
    return it->second.variable.get();
}

void Technique::SetDWORD(const std::string& name, DWORD value)
{
    if (EffectVariable* variable = FindForSet(name))
        variable->SetDWORD(value);
}

void Technique::SetVector(const std::string& name, const D3DXVECTOR4& value)
{
    if (EffectVariable* variable = FindForSet(name))
        variable->SetVector(value);
}

void Technique::SetMatrix(const std::string& name, const D3DXMATRIX& value)
{
    if (EffectVariable* variable = FindForSet(name))
        variable->SetMatrix(value);
}

void Technique::SetTexture(const std::string& name, IDirect3DBaseTexture9* value)
{
    if (EffectVariable* variable = FindForSet(name))
        variable->SetTexture(value);
}

void Technique::SetVectorArray(const std::string& name, const D3DXVECTOR4* values, uint32_t count)
{
    if (EffectVariable* variable = FindForSet(name))
        variable->SetVectorArray(values, count);
}

void Technique::SetMatrixArray(const std::string& name, const D3DXMATRIX* values, uint32_t count)
{
    if (EffectVariable* variable = FindForSet(name))
        variable->SetMatrixArray(values, count);
}

void Technique::ApplyPass(int index)
{
    // The callback runs before the index check, so it fires even for an index outside the pass
    // list.
    if (m_BeforeApply)
        m_BeforeApply(*this);
    if (index >= 0 && static_cast<size_t>(index) < m_Passes.size())
        m_Passes[index].Apply();
}

bool Technique::NeedsTangents() const
{
    for (const Pass& pass : m_Passes)
        if (pass.UsesTangents())
            return true;
    return false;
}

void Technique::SetComponent(const std::string& name, int component, float value)
{
    // Tuning updates are dropped for variables that IsVariableUsed rejects.
    if (!IsVariableUsed(name))
        return;
    const auto it = m_Variables.find(name);
    if (it == m_Variables.end() || !it->second.variable)
        return;
    // The whole vector is read, changed and written back. Component 0 is x, 1 is y, 2 is z and 3
    // is w, so a value for component 2 replaces only z.
    D3DXVECTOR4 vector = *it->second.variable->GetVector();
    (&vector.x)[component] = value;
    it->second.variable->SetVector(vector);
}

void Technique::LinkTuningValues(TuningControl::TuningControl& tuning, const std::string& prefix,
                                 const TechniqueSource& source, const void* owner)
{
    for (const auto& entry : m_Variables) {
        for (int i = 0; i < 4; ++i) {
            // Each of the four slots is linked on its own; an empty slot has no tuning parameter.
            if (entry.second.tuningNames[i].empty())
                continue;
            const std::string name = entry.first;
            // With a source, the lambda asks for the current technique on every update and ignores
            // a null result, so the link follows whatever source returns. Without one it captures
            // this, so this object must outlive the link. Example: prefix "Sea." with slot 1 named
            // "Wave" registers "Sea.Wave", which sets the y component.
            if (source) {
                tuning.AddParameterLink(
                    prefix + entry.second.tuningNames[i],
                    [source, name, i](float value) {
                        if (Technique* technique = source())
                            technique->SetComponent(name, i, value);
                    },
                    owner);
            } else {
                tuning.AddParameterLink(
                    prefix + entry.second.tuningNames[i],
                    [this, name, i](float value) { SetComponent(name, i, value); }, owner);
            }
        }
    }
}

void Technique::DumpVariables() const
{
    LogPrintf(&g_Log, "Variables========================= \n");
    for (const auto& entry : m_Variables) {
        LogPrintf(&g_Log, ">>> %s >>>", entry.first.c_str());
        if (entry.second.variable)
            entry.second.variable->Dump();
        LogPrintf(&g_Log, "\n");
    }
    LogPrintf(&g_Log, "================================== \n");
}
