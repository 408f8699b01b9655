// What the object-information overlay reads and changes of a scene object it selects (the
// scene's geometry objects implement it): display flags, the toggle of its child items, and
// the details it describes. The overlay only calls these operations; it owns nothing.
#pragma once

#include "ObjectInformation.h"

#include <d3d9.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

class ISelectableObject : public CObjectInformation
{
public:
    // The material of a mesh as the overlay shows it.
    struct MaterialDetails
    {
        std::string name;
        std::string effect;   // the name of its current effect
        unsigned mapMask = 0; // bit n: texture map slot n (0 to 10) holds a texture
        float diffuse[4] = {};
        float ambient[4] = {};
        float specular[4] = {};
        nlohmann::json metadata;    // null or empty when the material has none
        bool needsTangents = false; // some pass of its current technique needs tangents
    };

    struct MeshDetails
    {
        unsigned faces = 0;
        unsigned vertices = 0;
        DWORD fvf = 0;
        bool skinned = false;
        bool hasMaterial = false;
        MaterialDetails material;
    };

    // Selection shows in the low six bits (0x3F) of these flags.
    virtual DWORD GetDisplayFlags() const = 0;
    virtual void SetDisplayFlags(DWORD flags) = 0;

    // The object's toggle flag and the child items that follow it (those of type 0).
    virtual bool GetToggleFlag() const = 0;
    virtual void SetToggleFlag(bool on) = 0;
    virtual std::size_t GetChildItemCount() const = 0;
    virtual int GetChildItemType(std::size_t index) const = 0;
    virtual void SetChildItemToggle(std::size_t index, bool on) = 0;

    // Seconds of its animation clock.
    virtual float GetAnimationTime() const = 0;
    // Its parent's name; null when it has no parent.
    virtual const std::string* GetParentName() const = 0;
    virtual std::size_t GetMeshCount() const = 0;
    virtual MeshDetails GetMeshDetails(std::size_t index) const = 0;
};
