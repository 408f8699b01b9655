// The main function of every GoogleTest program of the project: GoogleTest's own, plus the
// result file the host names with "--test-result=FILE" (see TestResultRecorder.h).
#include "TestResultRecorder.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const std::string resultPath = TestResultFile::PathFromArguments(argc, argv);
    if (!resultPath.empty())
        testing::UnitTest::GetInstance()->listeners().Append(new TestResultRecorder(resultPath));
    return RUN_ALL_TESTS();
}
