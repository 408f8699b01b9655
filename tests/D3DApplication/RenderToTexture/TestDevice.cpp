#include "TestDevice.h"

#include "Engine/GlobalTimer.h"
#include "RenderToTexture/RenderToTexture.h"

namespace {

// The framework clock's test drives the testing-mode clock, so the process runs in testing
// mode from the start, before anything asks for a clock.
class TestingModeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { EnableDebugTime(); }
};

[[maybe_unused]] ::testing::Environment* const g_pTestingMode = ::testing::AddGlobalTestEnvironment(new TestingModeEnvironment);

} // namespace

void DeviceTest::TearDown()
{
    SharedDeviceTest::TearDown();
    CRenderToTexture::EmptyDepthBufferCache();
}
