// One rectangle of a grass field: the instances placed in it during generation, its box and its
// distance to the viewer. Drawn by its field with one call; it owns only its instance list,
// which the field empties after the upload (the count stays).
#pragma once

#include <d3dx9.h>

#include <vector>

class GrassField;
class Scene;

struct GrassInstance
{
    float x, y, z;
    float scale;
};

class GrassSubArea
{
public:
    GrassSubArea(GrassField* field, Scene* scene, float minX, float maxX, float minY, float maxY);

    // Appends, counts and widens the height range by the point's height.
    void AddInstance(const D3DXVECTOR3& point, float scale);
    // Bounds inclusive.
    bool Contains(float x, float y) const;
    // The box over the instances, widened by half the sample's footprint and raised by its height.
    void UpdateBox(float halfFootprint, float sampleHeight);
    // The nearest of the eight corners; FLT_MAX without instances.
    void UpdateDistance(const D3DXVECTOR3& viewer);
    void FreeInstances();

    int GetInstanceCount() const { return m_nInstances; }
    const std::vector<GrassInstance>& GetInstances() const { return m_Instances; }
    const D3DXVECTOR3* GetCorners() const { return m_Corners; }
    bool HasCorners() const { return m_bHasCorners; }
    float GetDistance() const { return m_fDistance; }
    float GetMinX() const { return m_fMinX; }
    float GetMaxX() const { return m_fMaxX; }
    float GetMinY() const { return m_fMinY; }
    float GetMaxY() const { return m_fMaxY; }
    float GetLowest() const { return m_fLowest; }
    float GetHighest() const { return m_fHighest; }
    GrassField* GetField() const { return m_pField; }
    Scene* GetScene() const { return m_pScene; }
    bool IsVisible() const { return m_bVisible; }
    void SetVisible(bool visible) { m_bVisible = visible; }

private:
    GrassField* m_pField;
    Scene* m_pScene;
    int m_nInstances = 0;
    std::vector<GrassInstance> m_Instances;
    float m_fMinX, m_fMaxX, m_fMinY, m_fMaxY;
    float m_fLowest;
    float m_fHighest;
    D3DXVECTOR3 m_Corners[8];
    bool m_bHasCorners = false;
    bool m_bVisible = true;
    float m_fDistance;
};

// The eight corners of the box from (x0, y0) to (x1, y1) widened by l, from zLow to zTop: the
// four lower ones counter-clockwise from (x0 - l, y0 - l), then the four upper ones.
void GrassBoxCorners(float x0, float y0, float x1, float y1, float l, float zLow, float zTop, D3DXVECTOR3 corners[8]);
