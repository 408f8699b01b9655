// The clock and frame times of a geometry object's vertex-keyframe animation: which two
// keyframes to blend, and by how much, at the clock's time, with loops and rewind. It knows
// nothing of meshes; the geometry object starts it and reads it each frame.
#pragma once

#include "Engine/LocalTimer.h"

#include <vector>

class AnimationTrack
{
public:
    // Stopped, at speed 1 over the given clock (the global frame clock for scene objects).
    explicit AnimationTrack(CTimer* clock);

    // Plays from position (seconds on the clock) over [start, start + length] seconds of the
    // frame times at the speed; loops -1 plays endlessly.
    void Play(float start, float length, float speed, int loops, bool rewind, float position);
    // The keyframe pair (index, index + 1) and the blend fraction between them at the clock's
    // time, and that time on the frame times. Stopped: index 0, the outputs left as they are.
    // Ends the playback once the loops are used up. fraction and time may be null.
    void GetFrames(unsigned* index, float* fraction, float* time);

    // The clock's speed from now on; 0 holds the track where it is.
    void SetSpeed(float speed) { m_Clock.SetSpeed(speed); }

    // The clock runs over parent from now on, restarting at time 0 (tests give a clock of their own).
    void SetClock(CTimer* parent);

    bool IsPlaying() const { return m_bPlaying; }
    float GetLength() const { return m_fLength; }
    float GetStart() const { return m_fStart; }
    int GetLoops() const { return m_nLoops; }
    bool GetRewind() const { return m_bRewind; }
    std::vector<float>& FrameTimes() { return m_FrameTimes; }
    // The clock the track plays on; its speed may change while it plays.
    CLocalTimer& GetClock() { return m_Clock; }
    const std::vector<float>& FrameTimes() const { return m_FrameTimes; }

private:
    float m_fLength = 0.0f;
    float m_fStart = 0.0f;
    int m_nLoops = -1;
    bool m_bPlaying = false;
    bool m_bRewind = false;
    CLocalTimer m_Clock;
    std::vector<float> m_FrameTimes;
};
