// Plays the scene's own cameras without a user: flies the main camera between the named
// "Camera_d" positions with eased moves and rests, and after each row of positions cuts to an
// animated "Camera_t" camera for its play time. It holds plain pointers to scene objects and
// owns none; the scene outlives it. Main thread only; draws use rand().
#pragma once

#include "Engine/EasedVector.h"
#include "Engine/LeastUsedChooser.h"

#include <string>
#include <utility>
#include <vector>

class Camera;
class Object;
namespace TuningControl {
class TuningControl;
}

class CameraDirector
{
public:
    enum Mode
    {
        ModePositions = 0,
        ModeAnimatedCamera = 1
    };
    // A position of the main camera and the object it looks at.
    struct Position
    {
        Object* position = nullptr;
        Object* target = nullptr;
    };
    struct AnimatedCamera
    {
        Object* camera = nullptr;
        float speed = 0.0f;
    };

    CameraDirector();

    // The scene camera the director flies; it is also the current camera until the start.
    void SetMainCamera(Camera* camera);
    // Moves take distance / interpolation speed instead of the interpolation time.
    void UseInterpolationSpeed() { m_nInterpolationMode = 1; }
    // Files the object by its name: "Camera_d" positions (with their look-at target, which
    // they need), "Camera_t" animated cameras (their play speed from the name), "Camera_c"
    // static cameras. Other names are ignored.
    void AddCamera(Object* object, Object* target);
    // Moves between positions of these two groups ("Camera_d%02i") are never started.
    void ForbidTransition(int groupA, int groupB);
    // Reads the "Camera." tuning values; call again when one of them changes.
    void LoadTuning(TuningControl::TuningControl& tuning);
    // Begins (or restarts) the show at a drawn position.
    void Start();
    // Advances the show by one frame; the camera chosen is rendered from the next frame on.
    void Update(float seconds);

    // The camera to render with; null before the start.
    Object* GetCurrentCamera() const { return m_pCurrentCamera; }
    // Brightness in [0, 1] for a fade through black around the cuts to and from animated cameras.
    float GetBlackFactor() const;

    // The next position after the given one (null: any), never across a forbidden pair while
    // a draw can avoid it.
    Position ChooseNextCamera(Object* from);
    // Whether a move between the two positions' groups was forbidden (either way round).
    bool IsForbiddenTransition(const Object* a, const Object* b) const;
    // The play speed of an animated camera: animation end time / the play time in its name
    // ("Camera_t<n>_<seconds>_<n>"); 1 for a name without a play time or a play time of 0.
    static float PlaySpeedFromName(const std::string& name, unsigned animationEndMs);

    // The state of the show, for the frame code and tests.
    const LeastUsedChooser<Position>& GetPositions() const { return m_Positions; }
    const LeastUsedChooser<AnimatedCamera>& GetAnimatedCameras() const { return m_AnimatedCameras; }
    const LeastUsedChooser<Object*>& GetStaticCameras() const { return m_StaticCameras; }
    const Position& GetFrom() const { return m_From; }
    const Position& GetTo() const { return m_To; }
    const EasedVector& GetPositionMove() const { return m_PositionMove; }
    const EasedVector& GetTargetMove() const { return m_TargetMove; }
    int GetMode() const { return m_nMode; }
    int GetNextMode() const { return m_nNextMode; }
    float GetWaitLeft() const { return m_fWaitLeft; }
    int GetPositionsInRow() const { return m_nPositionsInRow; }
    int GetRowLength() const { return m_nRowLength; }
    float GetWaitMinimum() const { return m_fWaitMin; }
    float GetWaitMaximum() const { return m_fWaitMax; }
    float GetInterpolationTime() const { return m_fInterpolationTime; }
    float GetInterpolationSpeed() const { return m_fInterpolationSpeed; }
    float GetBlackTime() const { return m_fBlackTime; }
    int GetRowMinimum() const { return m_nRowMin; }
    int GetRowMaximum() const { return m_nRowMax; }
    bool IsTestEnabled() const { return m_bTestEnable; }
    bool GetOutputCameraNames() const { return m_bOutputCameraNames; }

private:
    void StartInterpolation();
    // The main camera at the moves' points, looking from the one to the other.
    void ApplyMoves();
    float RestTime() const;
    int RowLength() const;
    // A cut to a drawn animated camera, played for its play time.
    void ShowAnimatedCamera();

    Camera* m_pMainCamera = nullptr;
    LeastUsedChooser<Position> m_Positions;
    Position m_From;
    Position m_To;
    EasedVector m_PositionMove;
    EasedVector m_TargetMove;
    float m_fWaitLeft = 0.0f;
    float m_fWaitMin = 5.0f;
    float m_fWaitMax = 10.0f;
    float m_fTimeWaited = 0.0f;
    float m_fBlackTime = 0.0f;
    std::vector<std::pair<std::string, std::string>> m_ForbiddenPairs;
    int m_nInterpolationMode = 0;
    float m_fInterpolationTime = 15.0f;
    float m_fInterpolationSpeed = 10.0f;
    LeastUsedChooser<AnimatedCamera> m_AnimatedCameras;
    LeastUsedChooser<Object*> m_StaticCameras;
    int m_nPositionsInRow = 0;
    LeastUsedChooser<int> m_Modes;
    int m_nMode = ModePositions;
    int m_nPreviousMode = ModePositions;
    int m_nNextMode = ModePositions;
    Object* m_pCurrentCamera = nullptr;
    int m_nRowLength = 2;
    int m_nRowMin = 2;
    int m_nRowMax = 2;
    bool m_bTestEnable = false;
    int m_nTestFromGroup = 0;
    int m_nTestFromCamera = 0;
    int m_nTestToGroup = 0;
    int m_nTestToCamera = 0;
    bool m_bOutputCameraNames = false;
};
