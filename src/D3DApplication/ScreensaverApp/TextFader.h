// TextFader: texts shown for a while at a place on screen, each fading in and out over the
// frame clock, drawn with a shadow into a text batch once a frame. It owns its items and their
// clock only; where and when texts appear is its callers' business.
#pragma once

#include "Engine/LocalTimer.h"

#include <list>
#include <string>

class CachedText;
class CTimer;

class TextFader
{
public:
    struct Item
    {
        std::string text;
        float startTime;
        float duration;
        float position[2];
        float colour[4];
        float scale;
        int opacity;
    };

    // Items run on a clock at speed 1 over the parent, starting at 0.
    explicit TextFader(CTimer* parent);
    // The process's fader, over the global frame clock, created on first use.
    static TextFader& Instance();

    // A text that starts delay seconds from now and is gone duration seconds later.
    void Add(const std::string& text, const float position[2], const float colour[4], float scale, float delay,
             float duration);
    // Drops the finished items and adds each running one to the batch: its shadow in black at
    // the position, then the text itself moved up and left by the shadow offset.
    void Draw(CachedText& batch);
    // Moves the start of every item by seconds (negative: earlier).
    void ShiftStartTimes(float seconds);

    float GetTime() { return static_cast<float>(m_Clock.GetTime()); }
    float GetFadeInTime() const { return m_FadeInTime; }
    float GetFadeOutTime() const { return m_FadeOutTime; }
    void SetShadowOffset(float x, float y)
    {
        m_ShadowOffset[0] = x;
        m_ShadowOffset[1] = y;
    }
    const std::list<Item>& GetItems() const { return m_Items; }

private:
    float m_FadeInTime = 0.25f;
    float m_FadeOutTime = 0.25f;
    float m_ShadowOffset[2] = {0.8f, 0.9f};
    CLocalTimer m_Clock;
    std::list<Item> m_Items;
};
