// StarrySky: the night sky around the camera for the observer's place and the astronomy clock:
// the star catalogue as twinkling quads in pooled buffers, the milky-way backdrop objects turning
// with the stars, and the sky bodies it owns and updates. It borrows the scene's objects (never
// deletes them) and draws only from Render; its tuning handlers run on the main thread.
#pragma once

#include "StarRecord.h"
#include "SunObject.h"

#include "Engine/BufferManager.h"
#include "Engine/LocalTimer.h"

#include <d3dx9.h>

#include <memory>
#include <vector>

class EffectVariable;
class GeomObject;
class Material;
class Scene;

namespace TuningControl {
class TuningControl;
}

class StarrySky
{
public:
    // One corner of a star quad (flexible vertex format kStarFvf).
    struct StarVertex
    {
        float x, y, z;
        D3DCOLOR colour;
        float u, v;
        float phase1, phase2;
    };
    static constexpr DWORD kStarFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2;

    StarrySky();
    ~StarrySky();
    StarrySky(const StarrySky&) = delete;
    StarrySky& operator=(const StarrySky&) = delete;

    // Registers and links the "StarrySky." values; the tree is kept for the sky bodies. The sky
    // removes its links when it goes, so the tree must outlive it.
    void LoadTuning(TuningControl::TuningControl& tuning);
    // The star material, the catalogue, the backdrop objects, the star buffer and the sky bodies.
    void Init(Scene& scene);
    // Update with the own timer's frame time, then the backdrop and the stars.
    void Render();
    // Matrices, twinkle values and the sky bodies for this frame.
    void Update(float frameTime);
    // (Re)builds the star quads from the catalogue and the tuning values; a build that finds no
    // star keeps the buffers and draws nothing.
    void BuildStarBuffer();
    // Stores the magnitude limit; an initialised sky rebuilds when it changed.
    void SetMinVisibleMagnitude(float magnitude);

    // Reads "stars.bin" from the main storage into the catalogue (empty when missing).
    void LoadCatalogue();
    // Takes "Space01" to "Space03" as backdrop objects drawn only here.
    void FindSpaceObjects();

    const std::vector<StarRecord>& GetCatalogue() const { return m_Catalogue; }
    std::vector<StarRecord>& Catalogue() { return m_Catalogue; }
    unsigned GetStarCount() const { return m_nStarCount; }
    unsigned GetVertexCount() const { return m_nVertexCount; }
    // The vertex range of the last build (null before one), for reading the quads back.
    const std::shared_ptr<CVertexBufferManager::CManagedBuffer>& GetVertexBuffer() const { return m_pVertexBuffer; }
    const std::shared_ptr<CIndexBufferManager::CManagedBuffer>& GetIndexBuffer() const { return m_pIndexBuffer; }
    const D3DXMATRIX& GetStarWorldMatrix() const { return m_StarWorldMatrix; }
    const std::vector<GeomObject*>& GetSpaceObjects() const { return m_SpaceObjects; }
    Material* GetMaterial() const { return m_pMaterial.get(); }
    bool HasStarsParams() const { return m_pStarsParams != nullptr; }
    bool IsInitialised() const { return m_bInitialised; }
    CSunObject& GetSun() { return m_Sun; }
    float GetMinVisibleScale() const { return m_fMinVisibleScale; }
    float GetMaxVisibleScale() const { return m_fMaxVisibleScale; }
    float GetAlphaBegin() const { return m_fAlphaBegin; }
    float GetAlphaEnd() const { return m_fAlphaEnd; }
    bool IsDrawNames() const { return m_bDrawNames; }

private:
    void OnMagnitudeAndScales(float magnitude, float minScale, float maxScale);
    void OnAlphaRange(float begin, float end);

    // Magnitudes mapped onto the alpha range: faint and bright ends.
    float m_fAlphaFaintMagnitude = 31.5f;
    float m_fAlphaBrightMagnitude = -1.47f;

    std::vector<StarRecord> m_Catalogue;
    std::shared_ptr<CIndexBufferManager::CManagedBuffer> m_pIndexBuffer;
    std::shared_ptr<CVertexBufferManager::CManagedBuffer> m_pVertexBuffer;
    unsigned m_nVertexCount = 0;
    unsigned m_nStarCount = 0;
    std::shared_ptr<EffectVariable> m_pStarsParams;
    CLocalTimer m_Timer;
    D3DXMATRIX m_StarWorldMatrix;
    D3DXMATRIX m_SpaceRotation;
    std::vector<GeomObject*> m_SpaceObjects;
    std::unique_ptr<Material> m_pMaterial;
    Scene* m_pScene = nullptr;

    float m_fScalePowerFactor = 1.0f;
    float m_fMinVisibleMagnitude = 7.0f;
    float m_fMinVisibleScale = 0.5f;
    float m_fMaxVisibleScale = 2.0f;
    float m_fAlphaBegin = 0.2f;
    float m_fAlphaEnd = 0.8f;
    float m_fTwinkleSpeed = 1.0f;
    float m_fTwinkleAmbient = 0.5f;
    float m_fMipMapLodBias = -0.5f;
    float m_fLatitude = 0.0f;
    float m_fLongitude = 0.0f;

    bool m_bInitialised = false;
    bool m_bSpaceVisible = true;
    bool m_bStarsVisible = true;
    bool m_bDrawNames = false;
    // A failed star draw is logged once per build, not every frame.
    bool m_bDrawFailureLogged = false;
    TuningControl::TuningControl* m_pTuning = nullptr;
    CSunObject m_Sun;
};
