/*
 * Connects one map to a technique's variables, found under the slot name plus a fixed suffix per
 * part. It pushes the map's texture, coordinate index, transform, flags and address modes to
 * whichever of those variables exist.
 */
#include "Engine/MapVariableBinding.h"

#include "Engine/Map.h"
#include "Engine/Technique.h"

namespace {

// Indexed by part; the empty first suffix makes the texture variable the slot name itself, so slot
// "Bump" binds "Bump", "BumpTexCoordIndex" and so on.
const char* const kSuffixes[MapVariableBinding::PartCount] = {
    "", "TexCoordIndex", "TransformMatrix", "TransformFlags", "AddressU", "AddressV"};

} // namespace

void MapVariableBinding::Bind(const Technique& technique, const std::string& slotName)
{
    const TechniqueVariableTable& table = technique.GetVariables();
    for (int part = 0; part < PartCount; ++part) {
        const auto it = table.find(slotName + kSuffixes[part]);
        if (it != table.end()) {
            m_Variables[part] = it->second.variable;
            m_nPresence |= 1u << part;
        } else {
            m_Variables[part].reset();
            // Parts the technique lacks are unbound and their presence bit cleared, so rebinding
            // to another technique leaves nothing stale.
            m_nPresence &= ~(1u << part);
        }
    }
}

void MapVariableBinding::Update(Map* map, bool force)
{
    if (!map)
        return;
    const bool animated = !map->GetFrames().empty() && (map->GetFrameSpeed() > 0.0f || map->GetFixedFrame() >= 0);
    // While the map animates, TakeChanged isn't called, so its changed flag stays set until a
    // non-animated update takes it; otherwise an unchanged map is skipped unless forced.
    if (!animated && !map->TakeChanged() && !force)
        return;
    if (m_Variables[Texture])
        m_Variables[Texture]->SetTexture(map->GetCurrentTexture());
    if (m_Variables[TexCoordIndex])
        m_Variables[TexCoordIndex]->SetDWORD(map->GetTexCoordIndex());
    if (m_Variables[TransformMatrix])
        m_Variables[TransformMatrix]->SetMatrix(map->GetTransform());
    if (m_Variables[TransformFlags])
        m_Variables[TransformFlags]->SetDWORD(map->GetTransformFlags());
    if (m_Variables[AddressU])
        m_Variables[AddressU]->SetDWORD(map->GetAddressU());
    if (m_Variables[AddressV])
        m_Variables[AddressV]->SetDWORD(map->GetAddressV());
}

void MapVariableBinding::Clear()
{
    for (auto& variable : m_Variables)
        variable.reset();
    m_nPresence = 0;
}
