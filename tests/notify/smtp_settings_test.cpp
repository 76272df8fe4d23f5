/*
 * Checks how SMTP settings are built in two layers: defaults first, then the keys found in
 * smtp.txt. Each settings test runs under the fixture's temporary root, where the defaults file
 * exists only if InstallDefaultsFile put it there. SetSmtpSettingsDefaults has to run before
 * LoadSmtpSettings, because loading leaves fields without a key as they were. Saving is checked
 * through the file's text, its mode, a reload and the log.
 */
#include "notify/smtp_settings.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "support/config_root.h"

namespace {

constexpr char kBuiltInPassword[] = "Pz4#Qm7tRw2&Ks9vXe5Lb1";

class SmtpSettingsTest : public ConfigRootTest {
 protected:
  // Copies the source tree's defaults file to the place under the test root where the defaults are
  // looked up. A test that skips this call exercises the missing-file path.
  void InstallDefaultsFile() {
    WriteWholeFile(root_.Make("home/root/ravix/bin/smtp_defaults.txt"),
                   ReadWholeFile(std::string(RAVIX_SOURCE_DIR) + "/notify/smtp_defaults.txt"));
  }
};

TEST_F(SmtpSettingsTest, BuildPlacesTheDefaultsFileBesideTheExecutable) {
  const std::string executable = RAVIX_SRV_PATH;
  const std::string beside = executable.substr(0, executable.rfind('/')) + "/smtp_defaults.txt";
  const std::string source = ReadWholeFile(std::string(RAVIX_SOURCE_DIR) + "/notify/smtp_defaults.txt");
  // Without this check, two empty reads would compare equal and prove nothing.
  ASSERT_FALSE(source.empty());
  EXPECT_EQ(ReadWholeFile(beside), source);
}

TEST_F(SmtpSettingsTest, DefaultsTakeServerAndPasswordFromTheInstalledFile) {
  InstallDefaultsFile();
  SmtpSettings settings;
  SetSmtpSettingsDefaults(&settings);
  EXPECT_STRNE(settings.server, "");
  EXPECT_STREQ(settings.password, kBuiltInPassword);
  EXPECT_EQ(settings.port, 24025);
  EXPECT_STRNE(settings.sender_address, "");
  EXPECT_STREQ(settings.login, settings.sender_address);
  EXPECT_STREQ(settings.subject_template, "{MB}");
  EXPECT_FALSE(LogHas("defaults file not found"));
}

// The port is still 24025 here, so unlike server and password it does not depend on the defaults
// file.
TEST_F(SmtpSettingsTest, WithoutDefaultsFileServerAndPasswordAreEmpty) {
  SmtpSettings settings;
  SetSmtpSettingsDefaults(&settings);
  EXPECT_STREQ(settings.server, "");
  EXPECT_STREQ(settings.password, "");
  EXPECT_EQ(settings.port, 24025);
  EXPECT_TRUE(LogHas("[WARNING] CFG: SMTP defaults file not found"));
}

TEST_F(SmtpSettingsTest, FileOverridesTheKeysItNames) {
  InstallDefaultsFile();
  WriteCfg("smtp.txt", "SRV_ADDR = mail.example.org\nLOGIN = me@example.org\n"
                       "EMAIL_SUBJECT = Alarm: {MB}\n");
  SmtpSettings settings;
  SetSmtpSettingsDefaults(&settings);
  ASSERT_EQ(LoadSmtpSettings(&settings), kOk);
  EXPECT_STREQ(settings.server, "mail.example.org");
  EXPECT_STREQ(settings.login, "me@example.org");
  EXPECT_STREQ(settings.subject_template, "Alarm: {MB}");
  EXPECT_EQ(settings.port, 24025) << "SRV_PORT missing leaves the default";
  EXPECT_STREQ(settings.password, kBuiltInPassword);
}

TEST_F(SmtpSettingsTest, SaveIsPrivateRoundTripsAndNeverLogsThePassword) {
  WriteCfg("smtp.txt", "old\n");
  // The old file is world-writable and the umask is cleared below, so mode 0600 can only come from
  // the save itself.
  chmod(CfgPath("smtp.txt").c_str(), 0666);
  SmtpSettings settings;
  SetSmtpSettingsDefaults(&settings);
  snprintf(settings.server, sizeof(settings.server), "smtp.example.net");
  snprintf(settings.password, sizeof(settings.password), "Very-Secret-77");
  settings.port = 587;
  const mode_t old_mask = umask(0);
  const ErrorCode result = SaveSmtpSettings(settings);
  // The umask belongs to the whole process, so it is restored before an ASSERT can leave the test.
  umask(old_mask);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(CfgMode("smtp.txt"), 0600u);
  EXPECT_EQ(ReadCfg("smtp.txt"),
            "SRV_ADDR = smtp.example.net\nLOGIN = " + std::string(settings.login) +
                "\nPASSWORD = Very-Secret-77\nFROM_EMAIL = " + settings.sender_address +
                "\nEMAIL_SUBJECT = {MB}\nSRV_PORT = 587\n");
  SmtpSettings loaded;
  SetSmtpSettingsDefaults(&loaded);
  ASSERT_EQ(LoadSmtpSettings(&loaded), kOk);
  EXPECT_STREQ(loaded.password, "Very-Secret-77");
  EXPECT_EQ(loaded.port, 587);
  // Covers both the save and the reload; searching for a prefix also catches a password logged in
  // part.
  EXPECT_FALSE(LogHas("Very-Secret"));
}

}  // namespace
