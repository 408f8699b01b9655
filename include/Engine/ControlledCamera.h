// The free-flying camera the user steers with keys and mouse in place of the scene's cameras:
// a process-wide singleton polled every 20 ms by a thread timer, with ten stored viewpoints
// in "ControlledCameraStates.bin" (current directory), read at creation and written when the
// singleton ends. It is no part of the scene's tree; the scene only renders with it.
#pragma once

#include "Engine/Camera.h"
#include "Engine/ControlledCameraInput.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One stored viewpoint: a 128-byte record of the viewpoint file (little-endian, IEEE floats).
// The reserved bytes are never written by the camera and keep what the file held.
struct ControlledCameraState
{
    float position[3]; // in the camera's own frame
    std::uint8_t reserved1[24];
    float rotation[16]; // row by row
    std::uint8_t reserved2[8];
    std::uint8_t valid; // 1 = stored
    std::uint8_t reserved3[3];
    float farPlane;
    float nearPlane;
    float fov; // radians; applied only when > 0
    std::uint8_t reserved4[4];
};
static_assert(sizeof(ControlledCameraState) == 128, "a viewpoint record is 128 bytes");
static_assert(offsetof(ControlledCameraState, rotation) == 36 && offsetof(ControlledCameraState, valid) == 108 &&
                  offsetof(ControlledCameraState, farPlane) == 112,
              "viewpoint record layout");

class CControlledCamera : public Camera
{
public:
    static constexpr int kStateCount = 10;
    static constexpr const char* kStatesFileName = "ControlledCameraStates.bin";

    // The singleton, created on the first call: from stored viewpoint 1 when there is one,
    // else from the given camera's position and projection (later arguments are ignored).
    static CControlledCamera* Instance(Camera* from);
    // Ends the singleton now as process exit would, writing the viewpoints; the next Instance
    // call makes a new one.
    static void ReleaseInstance();
    // The input every poll reads (not owned; null: the system's keyboard, cursor and mouse).
    static void SetInput(IControlledCameraInput* input);
    // The clip planes of a camera started with no camera to replace: the application hands
    // over its "ControlledCamera.NearPlane" and "ControlledCamera.FarPlane" values once it has
    // read them; 100 and 260000 until then.
    static void SetStartClipPlanes(float nearPlane, float farPlane);

    ~CControlledCamera() override;

    // The position field, in the camera's own frame (Y and Z exchanged against the scene).
    const D3DXVECTOR3* GetPosition() const override { return &m_Position; }
    // Stores the position as given, without the exchange.
    void SetPosition(float x, float y, float z) override;
    void UpdateViewMatrix() override;
    // One poll of keys and mouse; the thread timer calls it every 20 ms.
    virtual void HandleInput();
    // True for the keys the camera steers with, which the application then consumes.
    virtual bool IsControlKey(int virtualKey) const;

    void SaveState(int index);
    void LoadState(int index);

    // Input counts only while the cursor lies in this window (null: the application's
    // rendering window).
    void SetWindow(HWND window) { m_hWindow = window; }
    const D3DXMATRIX& GetRotation() const { return m_Rotation; }
    void SetRotation(const D3DXMATRIX& rotation) { m_Rotation = rotation; }
    float GetSpeed() const { return m_fSpeed; }
    const ControlledCameraState& GetState(int index) const { return m_States[index]; }
    bool IsCursorCaptured() const { return m_bCursorCaptured; }

private:
    CControlledCamera();
    void ReadStates();
    void WriteStates() const;
    void StartFrom(Camera* from);
    static void CALLBACK OnTimer(HWND window, UINT message, UINT_PTR id, DWORD time);

    D3DXVECTOR3 m_Position{0.0f, 0.0f, 0.0f};
    D3DXMATRIX m_Rotation;
    float m_fSpeed = 40.0f;
    std::vector<ControlledCameraState> m_States;
    IControlledCameraInput::MouseTotals m_LastMouse = {0, 0, 0};
    HWND m_hWindow = nullptr;
};
