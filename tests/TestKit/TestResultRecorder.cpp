/*
 * Sums up the run for TestResultFile once the program ends, keeping failure across repeated
 * iterations.
 */
#include "TestResultRecorder.h"

void TestResultRecorder::OnTestIterationEnd(const testing::UnitTest& unitTest, int)
{
    // Passed() at program end covers only the last iteration, so a failure in an earlier one is
    // kept here.
    m_bIterationFailed = m_bIterationFailed || !unitTest.Passed();
}

void TestResultRecorder::OnTestProgramEnd(const testing::UnitTest& unitTest)
{
    TestResultFile::Summary summary;
    summary.tests = static_cast<uint64_t>(unitTest.test_to_run_count());
    summary.failed = static_cast<uint64_t>(unitTest.failed_test_count());
    summary.skipped = static_cast<uint64_t>(unitTest.skipped_test_count());
    // A failed set-up or tear-down of a suite or of the whole program fails no test.
    if (unitTest.ad_hoc_test_result().Failed())
        ++summary.outside;
    // Each suite with a failed ad hoc result adds one to outside.
    for (int i = 0; i < unitTest.total_test_suite_count(); ++i)
        if (unitTest.GetTestSuite(i)->ad_hoc_test_result().Failed())
            ++summary.outside;
    summary.passed = unitTest.Passed() && !m_bIterationFailed;
    TestResultFile::Write(m_strPath, summary);
}
