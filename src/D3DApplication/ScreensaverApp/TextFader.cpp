/*
 * Keeps a list of texts on its own clock, each visible from its start time for its duration. Add
 * stamps the start as the clock's time plus the delay. Draw, once a frame, drops expired items,
 * works out each running item's faded alpha, records it as opacity, and queues a black shadow and
 * then the offset text into the batch.
 */
#include "ScreensaverApp/TextFader.h"

#include "CachedText.h"
#include "Engine/GlobalTimer.h"

TextFader::TextFader(CTimer* parent) : m_Clock(1.0f, 0.0f, parent) {}

TextFader& TextFader::Instance()
{
    static TextFader* fader = new TextFader(GetGlobalTimer());
    return *fader;
}

void TextFader::Add(const std::string& text, const float position[2], const float colour[4], float scale, float delay,
                    float duration)
{
    Item item{text,
              GetTime() + delay,
              duration,
              {position[0], position[1]},
              {colour[0], colour[1], colour[2], colour[3]},
              scale,
              0};
    m_Items.push_back(item);
}

void TextFader::Draw(CachedText& batch)
{
    const float now = GetTime();
    m_Items.remove_if([now](const Item& item) { return now - item.startTime > item.duration; });
    for (Item& item : m_Items) {
        const float age = now - item.startTime;
        // Pending items (age at or below 0) stay listed but draw nothing. An item at exactly its
        // duration survives the strict removal test above but is skipped here.
        if (age <= 0.0f || age >= item.duration)
            continue;
        float alpha = item.colour[3];
        if (age < m_FadeInTime)
            alpha = alpha * age / m_FadeInTime;
        // Both ramps can apply to one item. For example, alpha 1, duration 2 and age 1.9 give 1 ×
        // 0.1 / 0.25 = 0.4, so opacity is 102.
        if (age > item.duration - m_FadeOutTime)
            alpha = alpha * (item.duration - age) / m_FadeOutTime;
        item.opacity = static_cast<int>(alpha * 255.0f);
        const float shadow[4] = {0.0f, 0.0f, 0.0f, alpha};
        batch.AddText(item.text.c_str(), item.position, shadow, item.scale);
        const float colour[4] = {item.colour[0], item.colour[1], item.colour[2], alpha};
        const float moved[2] = {item.position[0] - m_ShadowOffset[0], item.position[1] - m_ShadowOffset[1]};
        batch.AddText(item.text.c_str(), moved, colour, item.scale);
    }
}

void TextFader::ShiftStartTimes(float seconds)
{
    for (Item& item : m_Items)
        item.startTime += seconds;
}
