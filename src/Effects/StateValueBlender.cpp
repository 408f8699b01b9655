/*
 * Mixes both states' stored values by progress; without a callback nothing happens.
 */
#include "StateValueBlender.h"

void StateValueBlender::OnTransition(int from, int to, float progress)
{
    if (!m_Callback)
        return;
    m_Callback((1.0f - progress) * m_Values[from] + progress * m_Values[to]);
}
