// The scene's grass: finds the "Grass_Surface%02i" and "Grass_Sample%02i" objects, generates one
// field per enabled pair from the tuning values of the chosen quality, caches one surface net per
// surface, and holds the vertex programs and declaration the fields draw with. It owns the fields,
// the nets, the shaders, the declaration and the objects it takes out of the scene; the scene, its
// other objects and the tuning tree are not its own.
#pragma once

#include "FogSettings.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class GeomObject;
class GeomObjectSurface;
class GrassField;
class GrassGenerationParams;
class RegularNet;
class Scene;

namespace TuningControl {
class TuningControl;
}

class GrassController
{
public:
    // Generates at the quality, then binds the drawing values. An empty ambient prefix means
    // the prefix followed by "Ambient".
    GrassController(Scene* scene, const D3DCAPS9& caps, TuningControl::TuningControl* tuning, const std::string& prefix,
                    int quality, const std::string& ambientPrefix);
    ~GrassController();
    GrassController(const GrassController&) = delete;
    GrassController& operator=(const GrassController&) = delete;

    // Generation.
    void GenerateGrass(int quality);
    void EnsurePresetParameters(const std::string& preset);
    void GenerateField(GeomObject* surface, GeomObject* sample, int sampleNumber, const std::string& heightMap,
                       int quality);
    // The cached net of the surface, else its ".bin" file, else a new generation; null on failure.
    RegularNet* GetSurface(GeomObject* surface, int widthCells, int heightCells);
    // Regenerates everything and sends the drawing values to the new fields.
    void ApplyTuning(int quality);
    // Drops the fields, nets and shaders, and deletes the samples and hidden surfaces it took out
    // of the scene.
    void Clear();
    GrassField* CreateField(const GrassGenerationParams& params);
    void InterpolateQualityPresets(const std::string& preset);
    void EnsureAllParameters();

    // Drawing.
    void LoadTuning();
    void SetFog(const FogSettings& fog);
    // Viewer from the scene camera, then every field, farthest first.
    void Render();
    void RenderDebug();
    void SortFaces(const D3DXVECTOR3& point, bool farFirst);
    IDirect3DVertexShader9* GetVertexShader();
    IDirect3DVertexShader9* GetProjShadowsVertexShader();
    IDirect3DVertexShader9* LoadVertexShader(const std::string& fileName);
    IDirect3DVertexDeclaration9* GetVertexDeclaration();
    // The program names for a fog mode.
    static const char* VertexShaderName(D3DFOGMODE mode);
    static const char* ProjShadowsVertexShaderName(D3DFOGMODE mode);

    // Setters of the drawing values, applied to every field.
    void SetWaveDistort(float x, float y, float z);
    void SetWaveDirX(float x, float y, float z, float w);
    void SetWaveDirY(float x, float y, float z, float w);
    void SetWaveSpeed(float x, float y, float z, float w);
    void SetLightingWaveScale(float x, float y, float z, float w);
    void SetLightingScaleBias(float x, float y, float z, float w);
    void SetAmbient(float r, float g, float b, float a);
    void SetMaxDrawDistance(float distance);
    void SetFrustumCulling(float value);
    void SetFrustumCulling(int value);
    void SetProjectionShadows(float value);
    void SetProjectionShadows(int value);
    void SetDoublePassRendering(float value);
    void SetDoublePassRendering(int value);
    void SetSoftGrass(int value);

    // Accessors.
    GrassField* GetField(int index) const;
    int GetFieldCount() const { return static_cast<int>(m_Fields.size()); }
    GrassField* FindField(const std::string& surfaceName) const;
    const FogSettings& GetFog() const { return m_Fog; }
    const D3DCAPS9& GetCaps() const { return m_Caps; }
    int GetQuality() const { return m_nQuality; }
    Scene* GetScene() const { return m_pScene; }
    const std::vector<GeomObject*>& GetSurfaces() const { return m_Surfaces; }
    const std::vector<GeomObject*>& GetSamples() const { return m_Samples; }
    std::size_t GetCachedNetCount() const { return m_Nets.size(); }

private:
    struct CachedNet
    {
        std::unique_ptr<GeomObjectSurface> surface;
        std::unique_ptr<RegularNet> net;
        int widthCells;
        int heightCells;
    };

    void FindObjects();
    void DeleteFields();
    void ReleaseShaders();
    std::string Path(const std::string& suffix) const { return m_strPrefix + suffix; }
    template <class Function> void ForEachField(Function function);

    TuningControl::TuningControl* m_pTuning;
    int m_nQuality = 0;
    std::string m_strPrefix;
    std::string m_strAmbientPrefix;
    Scene* m_pScene;
    FogSettings m_Fog;
    D3DCAPS9 m_Caps;
    std::vector<std::unique_ptr<GrassField>> m_Fields;
    IDirect3DVertexShader9* m_pVertexShader = nullptr;
    IDirect3DVertexShader9* m_pProjShadowsVertexShader = nullptr;
    IDirect3DVertexDeclaration9* m_pDeclaration = nullptr;
    std::map<GeomObject*, CachedNet> m_Nets;
    std::vector<GeomObject*> m_Surfaces;
    std::vector<GeomObject*> m_Samples;
    // The samples and hidden surfaces taken out of the scene: the controller's own.
    std::vector<GeomObject*> m_Taken;
};
