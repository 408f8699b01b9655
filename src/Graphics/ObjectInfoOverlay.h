// The object-information overlay: keeps every pickable scene object (registered by
// CObjectInformation for its life), picks the one under a click, cycling through those under
// the same point from near to far, and describes the selected one into the debug overlay's
// frame log. Process-wide, created on first use; it owns none of the objects or the camera.
#pragma once

#include "CachedText.h"
#include "GlyphFont.h"
#include "InfoCamera.h"
#include "ObjectInformation.h"
#include "SelectableObject.h"

#include <d3dx9.h>

#include <string>
#include <vector>

class ObjectInfoOverlay
{
public:
    // The display-flag bits that mark the selection.
    static constexpr DWORD kSelectionFlags = 0x3F;

    // Created on first use with its font: "NewFont.fnt" from the working directory, else the
    // program's own "NEWFONT.FNT".
    static ObjectInfoOverlay& Instance();

    bool LoadFont();
    // Null is ignored; otherwise the camera is kept and its matrices copied.
    void SetCamera(IInfoCamera* camera);
    IInfoCamera* GetCamera() const { return m_pCamera; }
    const D3DXMATRIX& GetView() const { return m_View; }
    const D3DXMATRIX& GetProjection() const { return m_Projection; }

    void Register(CObjectInformation* object);
    // Removes the first entry of the object; when it is the selected object, nothing is
    // selected any more.
    void Unregister(CObjectInformation* object);
    const std::vector<CObjectInformation*>& GetRegistry() const { return m_Registry; }

    // Clears the selection flags of the previous selection and sets them on the new one
    // (null: no selection).
    void Select(ISelectableObject* object);
    ISelectableObject* GetSelected() const { return m_pSelected; }

    // Button 0 picks at the screen point (again at the same point: the next object behind);
    // button 1 inverts the selected object's toggle and passes it to its items of type 0.
    void OnClick(int button, int x, int y);
    // The selected object's details, as lines of the debug overlay's frame log.
    void Describe();

    // "S: " and the elements of the mesh's vertex layout.
    static std::string DescribeVertexFormat(const ISelectableObject::MeshDetails& mesh);
    static std::string FormatVector4(const float values[4]);

    int GetCycleIndex() const { return m_nCycleIndex; }
    int GetLastClickX() const { return m_nLastClickX; }
    int GetLastClickY() const { return m_nLastClickY; }
    const GlyphFont& GetFont() const { return m_Font; }
    const CachedText& GetText() const { return m_Text; }

private:
    ObjectInfoOverlay();
    ~ObjectInfoOverlay() = default;
    ObjectInfoOverlay(const ObjectInfoOverlay&) = delete;
    ObjectInfoOverlay& operator=(const ObjectInfoOverlay&) = delete;

    void Pick(int x, int y);
    void Toggle();

    GlyphFont m_Font;
    CachedText m_Text;
    IInfoCamera* m_pCamera = nullptr;
    D3DXMATRIX m_View;
    D3DXMATRIX m_Projection;
    std::vector<CObjectInformation*> m_Registry;
    int m_nCycleIndex = -1;
    int m_nLastClickX = 0;
    int m_nLastClickY = 0;
    ISelectableObject* m_pSelected = nullptr;
};
