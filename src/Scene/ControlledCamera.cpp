#include "Engine/ControlledCamera.h"

#include "Log.h"
#include "ObjectInfoOverlay.h"
#include "SystemCameraInput.h"
#include "d3dapp/D3DApplication.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {
// The pitch stays this far from straight up and straight down.
constexpr float kLowestPitch = 0.01f;
constexpr float kHighestPitch = 3.1315928f;
constexpr UINT kPollMilliseconds = 20;

std::unique_ptr<CControlledCamera> g_pInstance;
IControlledCameraInput* g_pInput = nullptr;
UINT_PTR g_nTimer = 0;
float g_StartNearPlane = 100.0f;
float g_StartFarPlane = 260000.0f;

// The camera's placement in the scene's frame (Z up) from its rotation and position in its own
// frame (Y up): Y and Z exchanged, the same exchange as the world matrix.
D3DXMATRIX Placed(const D3DXMATRIX& rotation, const D3DXVECTOR3& position)
{
    const D3DXMATRIX axes(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                          1.0f);
    D3DXMATRIX translation, placed;
    D3DXMatrixTranslation(&translation, position.x, position.y, position.z);
    D3DXMatrixMultiply(&placed, &rotation, &translation);
    D3DXMatrixMultiply(&placed, &placed, &axes);
    return placed;
}

// The camera only ever stores rotations (rows of length 1) and places and far planes of a
// scene's size.
constexpr float kMaxDistance = 1e30f;

bool AllWithin(const float* numbers, std::size_t count, float limit)
{
    for (std::size_t i = 0; i < count; ++i)
        if (!(std::fabs(numbers[i]) <= limit))
            return false;
    return true;
}

// Whether a stored viewpoint can be flown from: a rotation whose first three rows are about
// unit length, a place and far plane within kMaxDistance, a finite field of view, and a view and
// projection made from them that are finite. The file is read as raw records, so a damaged one
// can hold anything.
bool IsUsable(const ControlledCameraState& state)
{
    if (!AllWithin(state.position, 3, kMaxDistance) || !AllWithin(&state.farPlane, 1, kMaxDistance) ||
        !AllWithin(state.rotation, 16, 2.0f) || !std::isfinite(state.fov))
        return false;
    for (int row = 0; row < 3; ++row) {
        const float* r = state.rotation + row * 4;
        const float squared = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
        if (squared < 0.25f || squared > 4.0f)
            return false;
    }
    if (state.fov > 0.0f && !std::isfinite(1.0f / std::tan(state.fov / 2.0f)))
        return false;
    const D3DXMATRIX placed =
        Placed(D3DXMATRIX(state.rotation), D3DXVECTOR3(state.position[0], state.position[1], state.position[2]));
    D3DXMATRIX view;
    if (!D3DXMatrixInverse(&view, nullptr, &placed))
        return false;
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(static_cast<const float*>(view)[i]))
            return false;
    return true;
}

IControlledCameraInput& Input()
{
    static CSystemCameraInput system;
    return g_pInput ? *g_pInput : system;
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 unit;
    D3DXVec3Normalize(&unit, &v);
    return unit;
}

// The view direction (+Z) of a rotation.
D3DXVECTOR3 Forward(const D3DXMATRIX& rotation)
{
    const D3DXVECTOR3 z(0.0f, 0.0f, 1.0f);
    D3DXVECTOR3 forward;
    D3DXVec3TransformNormal(&forward, &z, &rotation);
    return forward;
}

// The rotation about the axis; the identity when the axis has no length (looking straight up
// or down, where no horizontal axis exists).
D3DXMATRIX AxisRotation(const D3DXVECTOR3& axis, float angle)
{
    D3DXMATRIX rotation;
    D3DXMatrixIdentity(&rotation);
    if (D3DXVec3LengthSq(&axis) > 0.0f)
        D3DXMatrixRotationAxis(&rotation, &axis, angle);
    return rotation;
}

// The point the middle button orbits: the object selected in the object-information overlay,
// in the camera's own frame, or the origin.
D3DXVECTOR3 OrbitCentre()
{
    const ISelectableObject* selected = ObjectInfoOverlay::Instance().GetSelected();
    if (!selected)
        return D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    const float* p = selected->GetInfoPosition();
    return D3DXVECTOR3(p[0], p[2], p[1]);
}
} // namespace

CControlledCamera* CControlledCamera::Instance(Camera* from)
{
    if (g_pInstance)
        return g_pInstance.get();
    g_pInstance.reset(new CControlledCamera);
    g_pInstance->ReadStates();
    g_pInstance->StartFrom(from);
    if (!g_nTimer)
        g_nTimer = SetTimer(nullptr, 0, kPollMilliseconds, &CControlledCamera::OnTimer);
    return g_pInstance.get();
}

void CControlledCamera::ReleaseInstance()
{
    g_pInstance.reset();
}

void CControlledCamera::SetInput(IControlledCameraInput* input)
{
    g_pInput = input;
}

void CControlledCamera::SetStartClipPlanes(float nearPlane, float farPlane)
{
    g_StartNearPlane = nearPlane;
    g_StartFarPlane = farPlane;
}

void CALLBACK CControlledCamera::OnTimer(HWND, UINT, UINT_PTR, DWORD)
{
    if (g_pInstance)
        g_pInstance->HandleInput();
}

CControlledCamera::CControlledCamera() : Camera("ControlledCamera"), m_States(kStateCount)
{
    D3DXMatrixIdentity(&m_Rotation);
    std::memset(m_States.data(), 0, m_States.size() * sizeof(ControlledCameraState));
    m_fFov = 1.0471976f;
    m_fNear = 2.0f;
    m_fFar = 70000.0f;
    UpdateProjection();
}

CControlledCamera::~CControlledCamera()
{
    WriteStates();
}

void CControlledCamera::ReadStates()
{
    std::FILE* file = std::fopen(kStatesFileName, "rb");
    if (!file)
        return;
    // Only whole records count; the rest stay zero (not stored).
    std::vector<ControlledCameraState> read(kStateCount);
    const std::size_t records = std::fread(read.data(), sizeof(ControlledCameraState), kStateCount, file);
    std::fclose(file);
    std::memcpy(m_States.data(), read.data(), records * sizeof(ControlledCameraState));
    // Damaged viewpoints keep their bytes (written back as read) but are never flown to.
    for (std::size_t i = 0; i < records; ++i)
        if (m_States[i].valid && !IsUsable(m_States[i]))
            LogPrintf(&g_Log, "ControlledCamera: viewpoint %u of \"%s\" gives no finite view, not used\n",
                      static_cast<unsigned>(i), kStatesFileName);
}

void CControlledCamera::WriteStates() const
{
    std::FILE* file = std::fopen(kStatesFileName, "wb");
    if (!file)
        return;
    std::fwrite(m_States.data(), sizeof(ControlledCameraState), m_States.size(), file);
    std::fclose(file);
}

void CControlledCamera::StartFrom(Camera* from)
{
    const ControlledCameraState& first = m_States[1];
    if (first.valid && IsUsable(first)) {
        std::memcpy(&m_Rotation, first.rotation, sizeof first.rotation);
        UpdateViewMatrix();
        SetPosition(first.position[0], first.position[1], first.position[2]);
        if (first.fov > 0.0f)
            m_fFov = first.fov;
        m_fSpeed = first.farPlane * 0.0025f;
        return;
    }
    if (!from) {
        SetNearPlane(g_StartNearPlane);
        SetFarPlane(g_StartFarPlane);
        return;
    }
    from->UpdateViewMatrix();
    m_Projection = from->GetProjectionMatrix();
    const D3DXMATRIX& world = from->GetWorldMatrix();
    SetPosition(world._41, world._43, world._42);
    UpdateViewMatrix();
    // The replaced camera's own planes, which its projection was built from: recovering them
    // from the single-precision matrix fails once far / near passes about 10^7 (_33 rounds to
    // 1 and the far plane comes out infinite), as it does for a far plane beyond the moon.
    m_fNear = from->GetNearPlane();
    m_fFar = from->GetFarPlane();
    m_fSpeed = m_fFar * 0.005f;
}

void CControlledCamera::SetPosition(float x, float y, float z)
{
    m_Position = D3DXVECTOR3(x, y, z);
}

void CControlledCamera::UpdateViewMatrix()
{
    // From the camera's own frame (Y up) to the scene's (Z up): Y and Z exchanged, the same
    // exchange as the world matrix below, so the eye stands where the scene sees the camera.
    const D3DXMATRIX placed = Placed(m_Rotation, m_Position);
    D3DXMatrixInverse(&m_View, nullptr, &placed);
    if (m_bMirrored) {
        D3DXMatrixMultiply(&m_View, &m_Reflection, &m_View);
        D3DXMatrixMultiply(&m_View, &m_View, &m_MirrorScale);
    }
    m_UpVector = D3DXVECTOR3(m_View._12, m_View._22, m_View._32);
    D3DXMatrixTranslation(&m_WorldMatrix, m_Position.x, m_Position.z, m_Position.y);
}

void CControlledCamera::HandleInput()
{
    IControlledCameraInput& input = Input();
    const POINT cursor = input.GetCursorPos();
    HWND window = m_hWindow;
    if (!window && g_pD3DApp)
        window = g_pD3DApp->GetRenderWindow();
    RECT rect;
    if (!input.GetWindowRect(window, &rect) || cursor.x < rect.left || cursor.x > rect.right || cursor.y < rect.top ||
        cursor.y > rect.bottom) {
        // Motion outside the window is used up, so the camera does not jump on the way back in.
        m_LastMouse = input.PollMouse();
        return;
    }

    const bool left = input.IsKeyDown(VK_LEFT);
    const bool right = input.IsKeyDown(VK_RIGHT);
    const bool forward = input.IsKeyDown(VK_UP);
    const bool back = input.IsKeyDown(VK_DOWN);
    const bool up = input.IsKeyDown(VK_END);
    const bool down = input.IsKeyDown(VK_INSERT);
    const float s = input.IsCapsLockOn() ? m_fSpeed * 0.2f : m_fSpeed;

    const IControlledCameraInput::MouseTotals totals = input.PollMouse();
    const float dx = static_cast<float>(totals.x - m_LastMouse.x);
    const float dy = static_cast<float>(totals.y - m_LastMouse.y);
    const int dw = totals.wheel - m_LastMouse.wheel;
    m_LastMouse = totals;

    const bool look = input.IsKeyDown(VK_LBUTTON);
    const bool orbit = input.IsKeyDown(VK_MBUTTON);
    if (look || orbit) {
        const D3DXVECTOR3 f = Normalized(Forward(m_Rotation));
        float pitch = dy * 0.002f;
        const float yaw = dx * 0.002f;
        const float angle = std::acos(std::fmax(-1.0f, std::fmin(1.0f, f.y))) + pitch;
        if (angle < kLowestPitch || angle > kHighestPitch)
            pitch = 0.0f;
        D3DXMATRIX turn, aroundY;
        const D3DXMATRIX tilt = AxisRotation(Normalized(D3DXVECTOR3(f.z, 0.0f, -f.x)), pitch);
        D3DXMatrixRotationY(&aroundY, yaw);
        D3DXMatrixMultiply(&turn, &tilt, &aroundY);
        D3DXMatrixMultiply(&m_Rotation, &m_Rotation, &turn);
        if (orbit) {
            const D3DXVECTOR3 centre = OrbitCentre();
            const D3DXVECTOR3 offset = m_Position - centre;
            D3DXVECTOR3 turned;
            D3DXVec3TransformCoord(&turned, &offset, &turn);
            m_Position = centre + turned;
        }
        // The pointer stays where the button went down.
        if (!m_bCursorCaptured) {
            m_bCursorCaptured = true;
            m_nSavedCursorX = cursor.x;
            m_nSavedCursorY = cursor.y;
        }
        input.SetCursorPos(m_nSavedCursorX, m_nSavedCursorY);
    } else if (m_bCursorCaptured) {
        m_bCursorCaptured = false;
        input.SetCursorPos(m_nSavedCursorX, m_nSavedCursorY);
    }

    const D3DXVECTOR3 view = Forward(m_Rotation);
    const D3DXVECTOR3 side = Normalized(D3DXVECTOR3(view.z, 0.0f, -view.x));
    if (input.IsKeyDown(VK_RBUTTON)) {
        D3DXVECTOR3 cross;
        D3DXVec3Cross(&cross, &side, &view);
        const D3DXVECTOR3 upward = Normalized(cross);
        m_Position += side * s * dx * 0.3f + upward * s * dy * 0.3f;
    }
    if (left)
        m_Position += side * s * -1.0f;
    else if (right)
        m_Position += side * s;
    if (forward || back || dw != 0) {
        const D3DXVECTOR3 ahead = Normalized(view);
        if (dw == 0)
            m_Position += ahead * s * (forward ? 1.0f : -1.0f);
        else
            m_Position += ahead * s * static_cast<float>(dw) * 0.05f;
    }
    if (up)
        m_Position.y += s;
    if (down)
        m_Position.y -= s;

    for (int i = 0; i < kStateCount; ++i) {
        if (!input.IsKeyDown('0' + i))
            continue;
        if (input.IsKeyDown(VK_CONTROL))
            SaveState(i);
        else if (input.IsKeyDown(VK_SHIFT))
            m_States[i].valid = 0;
        else
            LoadState(i);
    }
}

bool CControlledCamera::IsControlKey(int virtualKey) const
{
    if (virtualKey >= '0' && virtualKey <= '9')
        return true;
    switch (virtualKey) {
    case 0xFF:
    case VK_LBUTTON:
    case VK_RBUTTON:
    case VK_MBUTTON:
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_CAPITAL:
    case VK_END:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
        return true;
    default:
        return false;
    }
}

void CControlledCamera::SaveState(int index)
{
    if (index < 0 || index >= kStateCount)
        return;
    ControlledCameraState& state = m_States[index];
    std::memcpy(state.position, &m_Position, sizeof state.position);
    std::memcpy(state.rotation, &m_Rotation, sizeof state.rotation);
    state.farPlane = m_fFar;
    state.nearPlane = m_fNear;
    state.fov = m_fFov;
    state.valid = 1;
}

void CControlledCamera::LoadState(int index)
{
    if (index < 0 || index >= kStateCount || !m_States[index].valid || !IsUsable(m_States[index]))
        return;
    const ControlledCameraState& state = m_States[index];
    std::memcpy(&m_Rotation, state.rotation, sizeof state.rotation);
    std::memcpy(&m_Position, state.position, sizeof state.position);
    if (state.fov > 0.0f)
        m_fFov = state.fov;
}
