/*
 * Checks that the probe hosts from app_cfg.txt replace the defaults one by one, and that an
 * unusable entry costs only its own place in the list.
 */
#include "app/probe_hosts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/active_root_test.h"

namespace {

using ProbeHostsTest = ActiveRootTest;

TEST_F(ProbeHostsTest, SettingsReplaceDefaultsUnlessCurlWouldReadThemAsOptions) {
  root_.WriteConfig("app_cfg.txt",
                    "LOG_LEVEL = 2\n"
                    "CELL_PROBE_HOST2 = http://10.1.2.3/alive\n"
                    "CELL_PROBE_HOST3 = -o/home/root/ravix/cfg/app_cfg.txt\n"
                    "CELL_PROBE_HOST4 = two words\n");
  const std::vector<std::string> defaults = DefaultProbeHosts();
  ASSERT_EQ(defaults.size(), static_cast<size_t>(kProbeHostCount));
  const std::vector<std::string> hosts = LoadProbeHosts();
  // The keys count from 1, so CELL_PROBE_HOST2 lands at index 1. HOST3 begins with a dash and
  // HOST4 contains a space, so both places keep their defaults.
  EXPECT_EQ(hosts, (std::vector<std::string>{defaults[0], "http://10.1.2.3/alive", defaults[2],
                                             defaults[3]}));
  EXPECT_TRUE(
      LogHas("[WARNING] APP:  [Cell] CELL_PROBE_HOST3 [-o/home/root/ravix/cfg/app_cfg.txt]"));
}

TEST_F(ProbeHostsTest, WithoutASettingsFileTheDefaultsAreProbed) {
  EXPECT_EQ(LoadProbeHosts(), DefaultProbeHosts());
}

}  // namespace
