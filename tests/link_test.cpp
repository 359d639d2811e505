#include "link/D2XXUnit.h"
#include "support/Fixtures.h"

TEST_F(LinkTest, Smoke) {
  auto& b = install_scripted_backend();
  b.devices.push_back({"A1", "FT230X Basic UART"});
  EXPECT_EQ(GetFTDeviceCount(), FT_OK);
  EXPECT_EQ(DeviceCount, 1u);
}
