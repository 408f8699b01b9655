/*
 * Turns a local clock's time into a place in a looping window of a timeline. Play sets the window,
 * the clock's speed and time, and the number of passes. GetFrames wraps the clock time into the
 * window, ends playback after the last pass, and finds the two frame times around the result.
 */
#include "Engine/AnimationTrack.h"

#include <cmath>

AnimationTrack::AnimationTrack(CTimer* clock) : m_Clock(1.0f, 0.0f, clock) {}

void AnimationTrack::Play(float start, float length, float speed, int loops, bool rewind, float position)
{
    m_nLoops = loops;
    m_fStart = start;
    m_fLength = length;
    m_Clock.SetSpeed(speed);
    m_bRewind = rewind;
    m_bPlaying = true;
    m_Clock.SetTime(position);
}

void AnimationTrack::GetFrames(unsigned* index, float* fraction, float* time)
{
    *index = 0;
    if (!m_bPlaying)
        return;

    const float clockTime = static_cast<float>(m_Clock.GetTime());
    float offset = std::fmod(clockTime, m_fLength);
    // A loops of -1 never ends. Otherwise, with length 2 and 3 loops, a clock at 6.5 has made 3
    // passes, so playback stops and the time holds at 0 or 2, by m_bRewind.
    if (m_nLoops != -1 && std::floor(clockTime / m_fLength) >= static_cast<float>(m_nLoops)) {
        m_bPlaying = false;
        offset = m_bRewind ? 0.0f : m_fLength;
    }
    const float now = offset + m_fStart;
    if (time)
        *time = now;

    float blend = 0.0f;
    const std::size_t count = m_FrameTimes.size();
    if (count >= 2) {
        const float first = m_FrameTimes.front();
        // The guess assumes evenly spaced frames: times 0, 1, 2, 3 and now 1.5 give 1.5, so the
        // search starts at pair 1 and finds blend 0.5.
        const float guess = (now - first) * static_cast<float>(count - 1) / (m_FrameTimes.back() - first);
        // A guess below 0 (or NaN) wraps round as an unsigned number would: beyond the frames.
        const bool beyond = !(guess >= 0.0f) || guess >= static_cast<float>(count);
        const std::size_t g = beyond ? count : static_cast<std::size_t>(guess);
        if (g == count - 1) {
            *index = static_cast<unsigned>(count - 2);
            blend = 1.0f;
        } else if (g < count) {
            long i = static_cast<long>(g);
            const long step = m_FrameTimes[g] <= now ? 1 : -1;
            if (step < 0)
                --i;
            for (; i >= 0 && i < static_cast<long>(count) - 1; i += step)
                if (m_FrameTimes[i] <= now && now <= m_FrameTimes[i + 1]) {
                    *index = static_cast<unsigned>(i);
                    blend = (now - m_FrameTimes[i]) / (m_FrameTimes[i + 1] - m_FrameTimes[i]);
                    break;
                }
        }
    }
    if (fraction)
        *fraction = blend;
}

void AnimationTrack::SetClock(CTimer* parent)
{
    m_Clock = CLocalTimer(1.0f, 0.0f, parent);
}
