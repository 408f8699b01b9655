// The six variables of one texture-map slot in one technique (texture, tex-coord index,
// transform matrix and flags, address modes) and their writing from a map. The technique owns
// the variables; a binding never creates one.
#pragma once

#include "Engine/EffectVariable.h"

#include <memory>
#include <string>

class Map;
class Technique;

class MapVariableBinding
{
public:
    enum Part
    {
        Texture,
        TexCoordIndex,
        TransformMatrix,
        TransformFlags,
        AddressU,
        AddressV,
        PartCount
    };

    // Keeps the technique's variables named slotName + suffix; missing names clear their bit.
    void Bind(const Technique& technique, const std::string& slotName);
    // Writes the bound variables from the map: always for a map that animates its frames,
    // otherwise when the map was marked changed or force is set.
    void Update(Map* map, bool force);
    void Clear();

    DWORD GetPresence() const { return m_nPresence; }
    const std::shared_ptr<EffectVariable>& GetVariable(Part part) const { return m_Variables[part]; }

private:
    std::shared_ptr<EffectVariable> m_Variables[PartCount];
    DWORD m_nPresence = 0;
};
