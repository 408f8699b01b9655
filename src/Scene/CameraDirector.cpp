/*
 * Directs a scene's main camera through eased flights between look-at positions, broken by cuts to
 * animated cameras. AddCamera sorts scene objects by name prefix into positions, animated cameras
 * and static cameras, and LoadTuning supplies the timings that Start and Update use. Start picks
 * the first flight. Update then alternates resting, while m_fWaitLeft counts down, with moving,
 * and after each row of flights draws the next mode from m_Modes. GetBlackFactor reads the same
 * timers to fade around cuts, and IsForbiddenTransition steers chosen flights away from forbidden
 * group pairs.
 */
#include "Engine/CameraDirector.h"

#include "BoundedExpression.h"
#include "Engine/Camera.h"
#include "Engine/Object.h"
#include "Engine/RandomFloat.h"
#include "Log.h"
#include "TuningControl/TuningControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
constexpr float kPi = 3.14159265f;
// The length of "Camera_d01": what forbidden pairs compare.
constexpr std::size_t kGroupNameLength = 10;

// The first ten characters, padded with NUL characters.
std::string GroupName(const std::string& name)
{
    // Shorter names are padded so that every group string has the same length; "Camera_d01_left"
    // and "Camera_d01" both give "Camera_d01".
    std::string group = name.substr(0, kGroupNameLength);
    group.resize(kGroupNameLength, '\0');
    return group;
}

std::string GroupName(int group)
{
    char name[32];
    // Group 7 gives "Camera_d07"; a three-digit group such as 123 gives "Camera_d123", which the
    // string overload cuts to "Camera_d12".
    std::snprintf(name, sizeof name, "Camera_d%02i", group);
    return GroupName(std::string(name));
}

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}

// A test leaf: created when missing, enabled, its value marked used.
float ReadTestLeaf(TuningControl::TuningControl& tuning, const std::string& path)
{
    TuningControl::CLeaf* leaf = tuning.GetPathFinder().GetLeaf(path, false);
    leaf->Enable();
    return *leaf->GetValue(0)->MarkUsed();
}
} // namespace

CameraDirector::CameraDirector()
{
    m_Modes.Add(ModePositions);
    m_Modes.Add(ModeAnimatedCamera);
    m_Modes.SetCurrent(0);
}

void CameraDirector::SetMainCamera(Camera* camera)
{
    m_pMainCamera = camera;
    m_pCurrentCamera = camera;
}

float CameraDirector::PlaySpeedFromName(const std::string& name, unsigned animationEndMs)
{
    // The middle number of a name such as "Camera_t2_8_1" is the play time in seconds; for an
    // animation ending at 4000 ms that gives 4.0 / 8 = 0.5, half speed. A name that does not match
    // plays at speed 1.
    static const CBoundedExpression pattern("Camera_t\\d+_(\\d+)_\\d+");
    std::vector<std::string> match;
    if (!pattern.Matches(name, &match))
        return 1.0f;
    const double playSeconds = std::strtod(match[1].c_str(), nullptr);
    const float speed = static_cast<float>(animationEndMs) * 0.001f / static_cast<float>(playSeconds);
    // A play time of 0, or an animation without length, would stop or race the clock.
    if (!(speed > 0.0f) || std::isinf(speed))
        return 1.0f;
    return speed;
}

void CameraDirector::AddCamera(Object* object, Object* target)
{
    if (!object)
        return;
    const std::string& name = object->GetName();
    // Names are sorted by their first eight characters, and objects with any other prefix are
    // ignored. Positions without a target are refused because StartInterpolation reads both
    // points.
    const std::string prefix = name.substr(0, 8);
    if (prefix == "Camera_d") {
        if (!target) {
            LogPrintf(&g_Log, "CameraDirector::AddCamera: position \"%s\" has no look-at target; not used\n",
                      name.c_str());
            return;
        }
        m_Positions.Add(Position{object, target});
    } else if (prefix == "Camera_t") {
        m_AnimatedCameras.Add(AnimatedCamera{object, PlaySpeedFromName(name, static_cast<unsigned>(object->GetAnimTimeEnd()))});
    } else if (prefix == "Camera_c") {
        m_StaticCameras.Add(object);
    }
}

void CameraDirector::ForbidTransition(int groupA, int groupB)
{
    // Groups are stored as padded names so IsForbiddenTransition can compare them with GroupName
    // of an object's name; the order of the two groups does not matter there.
    m_ForbiddenPairs.emplace_back(GroupName(groupA), GroupName(groupB));
}

bool CameraDirector::IsForbiddenTransition(const Object* a, const Object* b) const
{
    if (!a || !b)
        return false;
    const std::string groupA = GroupName(a->GetName());
    const std::string groupB = GroupName(b->GetName());
    for (const auto& pair : m_ForbiddenPairs)
        if ((pair.first == groupA && pair.second == groupB) || (pair.first == groupB && pair.second == groupA))
            return true;
    return false;
}

void CameraDirector::LoadTuning(TuningControl::TuningControl& tuning)
{
    // Only the parameter of the current interpolation mode is registered, so the mode has to be
    // set before this call; both are floored at 1.
    if (m_nInterpolationMode == 0)
        m_fInterpolationTime = std::max(1.0f, *tuning.RegisterParameter(15.0f, "Camera.InterpolationTime"));
    else
        m_fInterpolationSpeed = std::max(1.0f, *tuning.RegisterParameter(10.0f, "Camera.InterpolationSpeed"));
    m_fWaitMin = std::max(0.1f, *tuning.RegisterParameter(5.0f, "Camera.WaitInPositionMin"));
    m_fWaitMax = std::max(0.2f, *tuning.RegisterParameter(10.0f, "Camera.WaitInPositionMax"));
    m_nTestFromGroup = TuningControl::TruncateToInt(ReadTestLeaf(tuning, "Camera.Test.From_Group"));
    m_nTestToCamera = TuningControl::TruncateToInt(ReadTestLeaf(tuning, "Camera.Test.To_Camera"));
    m_nTestToGroup = TuningControl::TruncateToInt(ReadTestLeaf(tuning, "Camera.Test.To_Group"));
    m_nTestFromCamera = TuningControl::TruncateToInt(ReadTestLeaf(tuning, "Camera.Test.From_Camera"));
    m_bTestEnable = ReadTestLeaf(tuning, "Camera.Test.Enable") > 0.5f;
    m_bOutputCameraNames = *tuning.RegisterParameter(0.0f, "Camera.Test.OutpuCameraNames") > 0.5f;
    m_fBlackTime = *tuning.RegisterParameter(1.5f, "Camera.BlackTime");
    // Row lengths are truncated to whole numbers; RowLength copes with a maximum below the
    // minimum.
    m_nRowMin = TuningControl::TruncateToInt(*tuning.RegisterParameter(3.0f, "Camera.StaticCamerasInRowMin"));
    m_nRowMax = TuningControl::TruncateToInt(*tuning.RegisterParameter(3.0f, "Camera.StaticCamerasInRowMax"));
}

float CameraDirector::RestTime() const
{
    return RandomFloat(m_fWaitMin, m_fWaitMax);
}

int CameraDirector::RowLength() const
{
    // Minimum 2 and maximum 4 give 2 + rand() % 3, so one of 2, 3 or 4; equal bounds give that
    // bound.
    if (m_nRowMax < m_nRowMin)
        return m_nRowMin;
    return m_nRowMin + std::rand() % (m_nRowMax - m_nRowMin + 1);
}

CameraDirector::Position CameraDirector::ChooseNextCamera(Object* from)
{
    if (m_Positions.IsEmpty())
        return m_Positions.Choose();
    // Each forbidden draw is redrawn, at most as many times as there are positions. After that the
    // next draw is returned even if it is forbidden, so the choice always ends. Draws are random,
    // so a permitted position can still be missed.
    for (int refused = 0; refused < m_Positions.GetCount(); ++refused) {
        const Position drawn = m_Positions.Choose();
        if (!from || !IsForbiddenTransition(drawn.position, from))
            return drawn;
    }
    return m_Positions.Choose();
}

void CameraDirector::StartInterpolation()
{
    // Without positions there is nothing to measure or to move to.
    if (!m_From.position || !m_To.position)
        return;
    const D3DXVECTOR3 fromPosition = *m_From.position->GetPosition();
    const D3DXVECTOR3 toPosition = *m_To.position->GetPosition();
    const D3DXVECTOR3 fromTarget = *m_From.target->GetPosition();
    const D3DXVECTOR3 toTarget = *m_To.target->GetPosition();
    float duration = m_fInterpolationTime;
    // In speed mode the longer of the eye's and the target's travel sets the time: eye 300 units,
    // target 120 and speed 10 give 30 seconds, and anything under 1 second becomes 1.
    if (m_nInterpolationMode == 1) {
        const float distance = std::max(Distance(fromPosition, toPosition), Distance(fromTarget, toTarget));
        duration = std::max(1.0f, distance / m_fInterpolationSpeed);
    }
    // SetDuration resets each move, so the duration is set before the new ends. Reset then puts
    // the current point on the start, so StartMove eases from m_From to m_To.
    m_PositionMove.SetDuration(duration);
    m_TargetMove.SetDuration(duration);

    m_PositionMove.SetStart(fromPosition);
    m_PositionMove.SetTarget(toPosition);
    m_PositionMove.Reset();
    m_PositionMove.StartMove();
    m_TargetMove.SetStart(fromTarget);
    m_TargetMove.SetTarget(toTarget);
    m_TargetMove.Reset();
    m_TargetMove.StartMove();
}

void CameraDirector::ApplyMoves()
{
    // A director without positions leaves the main camera as the scene placed it.
    if (!m_pMainCamera || m_Positions.IsEmpty())
        return;
    const D3DXVECTOR3& eye = m_PositionMove.GetCurrent();
    const D3DXVECTOR3& target = m_TargetMove.GetCurrent();
    m_pMainCamera->SetPosition(eye.x, eye.y, eye.z);
    m_pMainCamera->SetTargetPoint(target.x, target.y, target.z);
}

void CameraDirector::Start()
{
    // Both ends of the first flight are drawn at once, and the eye is put on the start point
    // before any Update. The row starts counted at one flight.
    m_From = m_Positions.Choose();
    m_To = ChooseNextCamera(m_From.position);
    StartInterpolation();
    m_fWaitLeft = RestTime();
    m_fTimeWaited = 0.0f;
    m_pCurrentCamera = m_pMainCamera;
    ApplyMoves();
    m_nMode = m_nNextMode = m_nPreviousMode = ModePositions;
    m_nPositionsInRow = 1;
    m_nRowLength = RowLength();
}

void CameraDirector::ShowAnimatedCamera()
{
    const AnimatedCamera shown = m_AnimatedCameras.Choose();
    m_pCurrentCamera = shown.camera;
    const unsigned end = static_cast<unsigned>(shown.camera->GetAnimTimeEnd());
    shown.camera->PlayAnimation(0, static_cast<int>(end), 0.0f, shown.speed, -1, true, false);
    // The wait is the animation's length in seconds divided by its speed: 4000 ms at speed 0.5
    // holds the cut for 8 seconds, which is the play time taken from its name.
    m_fWaitLeft = static_cast<float>(end) * 0.001f / shown.speed;
    m_fTimeWaited = 0.0f;
}

void CameraDirector::Update(float seconds)
{
    // While resting, only the clocks move; the flight is advanced only once the wait has run out.
    if (m_fWaitLeft > 0.0f) {
        m_fWaitLeft -= seconds;
        m_fTimeWaited += seconds;
        return;
    }
    // A pending cut to another mode is taken here and the mode after it drawn at once, without
    // moving the main camera.
    if (m_nNextMode != ModePositions) {
        // With no animated camera to show, the cut is skipped and the row goes on.
        if (m_nNextMode != ModeAnimatedCamera || !m_AnimatedCameras.IsEmpty()) {
            m_nPreviousMode = m_nMode;
            m_nMode = m_nNextMode;
            if (m_nNextMode == ModeAnimatedCamera)
                ShowAnimatedCamera();
        }
        m_nNextMode = m_Modes.Choose();
        return;
    }

    m_TargetMove.Advance(seconds);
    m_PositionMove.Advance(seconds);
    const bool arrived = !m_TargetMove.IsMoving() && !m_PositionMove.IsMoving();
    // Coming back from another camera ends the leg at once instead of waiting for a flight.
    if (arrived || m_pCurrentCamera != m_pMainCamera) {
        m_From = m_To;
        m_nPreviousMode = m_nMode;
        m_nMode = m_nNextMode;
        // After m_nRowLength legs the next mode is drawn and the count starts again from zero.
        if (++m_nPositionsInRow >= m_nRowLength) {
            m_nNextMode = m_Modes.Choose();
            m_nPositionsInRow = 0;
            m_nRowLength = RowLength();
        }
        if (m_nNextMode == ModePositions) {
            // After a cut, the flight starts from a freshly drawn position instead of the last
            // flight's end.
            if (m_pCurrentCamera != m_pMainCamera)
                m_From = m_Positions.Choose();
            m_To = ChooseNextCamera(m_From.position);
            StartInterpolation();
        }
        m_fWaitLeft = RestTime();
        m_fTimeWaited = 0.0f;
        m_pCurrentCamera = m_pMainCamera;
    }
    ApplyMoves();
}

float CameraDirector::GetBlackFactor() const
{
    if (!(m_fBlackTime > 0.0f))
        return 1.0f;
    // weight rises from 0 at s = 0 to 1 at s = 1 along half a cosine; with a black time of 1.5 s,
    // 0.75 s after a cut it gives 0.5.
    const auto weight = [](float s) { return (1.0f - std::cos(kPi * s)) * 0.5f; };
    // The fade-in covers the first m_fBlackTime after a change that involves a mode other than
    // positions, and the fade-out covers the last m_fBlackTime before such a change. Flights
    // between positions stay at 1.
    if (m_fTimeWaited < m_fBlackTime && (m_nPreviousMode != ModePositions || m_nMode != ModePositions))
        return weight(m_fTimeWaited / m_fBlackTime);
    if (m_fWaitLeft < m_fBlackTime && (m_nMode != ModePositions || m_nNextMode != ModePositions))
        return weight(m_fWaitLeft / m_fBlackTime);
    return 1.0f;
}
