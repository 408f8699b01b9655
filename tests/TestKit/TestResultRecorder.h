// TestResultRecorder: the GoogleTest listener that records the program's verdict in its result
// file (see TestResultFile.h) once every test has run, the same verdict the program's exit
// code gives: every test passed and nothing failed outside the tests. It records nothing
// before the end, so a program that stops early leaves no result.
#pragma once

#include "TestResultFile.h"

#include <gtest/gtest.h>

#include <string>

class TestResultRecorder : public testing::EmptyTestEventListener
{
public:
    explicit TestResultRecorder(std::string path) : m_strPath(std::move(path)) {}

    void OnTestIterationEnd(const testing::UnitTest& unitTest, int iteration) override;
    void OnTestProgramEnd(const testing::UnitTest& unitTest) override;

private:
    std::string m_strPath;
    bool m_bIterationFailed = false; // any iteration of a repeated run
};
