/*
 * Counts analytics starts and notes whether the watched application already had its device.
 */
#include "RecordingServices.h"

#include "ClearScreenApp.h"

void RecordingServices::StartAnalytics()
{
    ++startAnalyticsCalls;
    deviceAtAnalyticsStart = application && application->m_pd3dDevice != nullptr;
}
