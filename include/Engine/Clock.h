// The program's reads of the date and the system clocks. In testing mode every one of them
// derives from the debug frame clock, counted from 2022-08-01 01:35:25.000, so a testing run
// sees the same dates and counters on every machine.
#pragma once

#include <windows.h>

#include <ctime>

void GetClockLocalTime(SYSTEMTIME* time);
// In testing mode the same value as GetClockLocalTime: no time-zone shift.
void GetClockSystemTime(SYSTEMTIME* time);
// time(); in testing mode the result only, the pointer is not written.
time_t GetClockTime(time_t* time);
// Milliseconds, as timeGetTime.
DWORD GetClockTickCount();
void GetClockFileTime(FILETIME* time);
// In testing mode a counter of milliseconds at a frequency of 1000.
BOOL GetClockPerformanceCounter(LARGE_INTEGER* count);
BOOL GetClockPerformanceFrequency(LARGE_INTEGER* frequency);
