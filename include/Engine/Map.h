// One texture slot of a material: its frames (borrowed from the scene's texture cache), the
// texture-coordinate channel, address modes and the animated texture transform, and the
// process-wide size hook and camera slots of all maps. Kinds derive from it and create their
// own textures; a map never releases a frame.
#pragma once

#include "Engine/LocalTimer.h"
#include "Engine/TextureLoading.h"

#include <d3dx9.h>

#include <string>
#include <vector>

class ISceneContext;

// Rates and constants of a texture transform animation, named as the tuning values that fill it.
struct TransformAnimation
{
    float RotZ = 0.0f; // radians per second about the texture's Z axis
    float RotCenterX = 0.0f;
    float RotCenterY = 0.0f;
    float x = 0.0f; // scroll, texture units per second
    float y = 0.0f;
    float ScalingX = 1.0f;
    float ScalingY = 1.0f;
};

// Stored for the material; nothing reads it back.
struct MapExtraParameters
{
    float values[4] = {};
    float first[3] = {};
    float second[3] = {};
    int flags = 0;
};

class Map
{
public:
    // The application's texture-size hook, asked for every texture name before loading.
    class CTextureSizeModifier
    {
    public:
        virtual ~CTextureSizeModifier() = default;
        virtual void ModifySize(const char* name, UINT* width, UINT* height) = 0;
    };

    static void SetTextureSizeModifier(CTextureSizeModifier* modifier);
    static CTextureSizeModifier* GetTextureSizeModifier();

    Map();
    Map(const Map&) = default;
    Map& operator=(const Map&) = default;
    virtual ~Map() = default;

    virtual void UpdateTransform();
    // A texture for one image of the entry, or null (also when the kind keeps the result itself).
    virtual IDirect3DTexture9* CreateTexture(IDirect3DDevice9* device, ImageData image, const TextureLoadInfo& info) = 0;
    virtual int GetTypeId() const = 0;
    virtual unsigned GetFrameIndex();
    virtual void SetFrameSpeed(float speed);
    virtual void SetFrameTimeOffset(float t);
    virtual void SetTransformAnimation(const TransformAnimation& animation, float startTime);
    virtual TransformAnimation GetTransformAnimation() const { return m_Animation; }
    virtual void SetTransformParameters(const MapExtraParameters& parameters);
    virtual void AddFrame(IDirect3DTexture9* texture);
    // Empties the frame list (the frames are borrowed, nothing is released); marks the map changed.
    void ClearFrames()
    {
        m_Frames.clear();
        m_bChanged = true;
    }
    virtual DWORD GetTexCoordIndex() const { return m_nTexCoordChannel; }
    // Reads the given texture-coordinate set from now on; marks the map changed so that its
    // effect variables follow.
    void SetTexCoordIndex(WORD channel)
    {
        m_nTexCoordChannel = channel;
        m_bChanged = true;
    }
    virtual DWORD GetTransformFlags() const;
    virtual IDirect3DBaseTexture9* GetCurrentTexture();

    // Fills the frames from the entry's texture names: the scene's cached texture, else one
    // created from the pack's image or the storage file of that name.
    void Load(const TextureMapEntry& entry, const TextureImages& images, ISceneContext& scene,
              const std::string& prefix);
    // With a colour source: loads under the source's name as prefix and, when the texture was
    // created anew, takes the source's colour into it.
    void LoadWithColourFrom(const TextureMapEntry& entry, const TextureImages& images, ISceneContext& scene,
                            Map* colourSource);
    void CombineColourFrom(Map* source);

    // The clocks of frames and transform run over this parent (the frame clock by default).
    void SetClockParent(CTimer* parent);

    const std::string& GetName() const { return m_Name; }
    const std::vector<IDirect3DTexture9*>& GetFrames() const { return m_Frames; }
    float GetFrameSpeed() const { return m_fFrameSpeed; }
    // The local time of the frame animation, in seconds.
    double GetFrameClockTime() { return m_FrameClock.GetTime(); }
    int GetFixedFrame() const { return m_nFixedFrame; }
    void SetFixedFrame(int frame) { m_nFixedFrame = frame; }
    // Read and cleared by the material's variable binding.
    bool TakeChanged()
    {
        const bool changed = m_bChanged;
        m_bChanged = false;
        return changed;
    }
    bool IsChanged() const { return m_bChanged; }
    bool IsNewlyLoaded() const { return m_bNewlyLoaded; }
    const D3DXMATRIX& GetTransform() const { return m_Transform; }
    DWORD GetAddressU() const { return m_nAddressU; }
    DWORD GetAddressV() const { return m_nAddressV; }
    WORD GetAddressModeBits() const { return m_nAddressModeBits; }
    bool HasExtraParameters() const { return m_bExtraParametersSet; }

protected:
    // Called by Load on the first name; true stops loading the remaining names.
    virtual bool TakeCachedEnvironment(const std::string&) { return false; }

    std::string m_Name;
    WORD m_nTexCoordChannel = 0;
    std::vector<IDirect3DTexture9*> m_Frames;
    CLocalTimer m_FrameClock;
    float m_fFrameSpeed = 0.0f;
    WORD m_nAddressModeBits = 0;
    DWORD m_nAddressU = 1;
    DWORD m_nAddressV = 1;
    CLocalTimer m_TransformClock;
    bool m_bTransformAnimated = false;
    bool m_bExtraParametersSet = false;
    TransformAnimation m_Animation;
    MapExtraParameters m_ExtraParameters;
    TransformAnimation m_Current;
    float m_fOffsetU = 0.0f;
    float m_fOffsetV = 0.0f;
    float m_fScaleU = 1.0f;
    float m_fScaleV = 1.0f;
    D3DXMATRIX m_Transform;
    bool m_bNewlyLoaded = false;
    bool m_bChanged = false;
    float m_fFrameOffset = 0.0f;
    int m_nFixedFrame = -1;
};
