// A clock for the framework tests: reads the time the test sets and records every operation
// the framework asks of it ("Update", "Pause", "Resume", "SetTime <t>", "SetSpeed <s>").
#pragma once

#include "Engine/Timer.h"

#include <string>
#include <vector>

class ScriptedTimer : public CTimer
{
public:
    void SetSpeed(float speed) override { calls.push_back("SetSpeed " + std::to_string(speed)); }
    void Update() override { calls.push_back("Update"); }
    double GetTime() override { return time; }
    void SetTime(float value) override
    {
        time = value;
        calls.push_back("SetTime " + std::to_string(value));
    }
    void Pause() override { calls.push_back("Pause"); }
    void Resume() override { calls.push_back("Resume"); }

    double time = 0.0;
    std::vector<std::string> calls;
};
