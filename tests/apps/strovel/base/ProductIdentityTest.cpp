// The product's switches, identity, files and preserved module settings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "DebugStreamCapture.h"
#include "DeviceRoot.h"
#include "ProductIdentity.h"

namespace {

// What the installed host-name source answers.
std::string fakeHostName;
// Copies at most size bytes and returns 0, the success result of gethostname. A name shorter than
// the buffer gets no terminator here either, so its end shows only where the caller's buffer
// already holds a zero.
int readFakeHostName(char* buffer, size_t size) {
  // Like gethostname with a name that fills the buffer: no terminator.
  std::memcpy(buffer, fakeHostName.data(), std::min(size, fakeHostName.size()));
  return 0;
}
// Leaves the buffer untouched and returns -1, the failure result of gethostname, so that a device
// name has to be made without any host name.
int failToReadHostName(char*, size_t) { return -1; }

// Swaps the process-wide host-name source for the fake one before each test and puts the real
// gethostname back afterwards. A test may install yet another source midway, because TearDown
// restores the real one whatever is installed by then.
class HostNameTest : public ::testing::Test {
 protected:
  void SetUp() override { PRODUCT_InstallHostNameSource({readFakeHostName}); }
  void TearDown() override { PRODUCT_InstallHostNameSource({gethostname}); }
};

// The order counts: the test below compares the result as a sequence, so a path added to or moved
// within preservedModuleSettings needs the same change at the same place here.
const std::vector<std::string> kAlwaysKept = {
    "reg53_ActiveProfile",
    "persparam/HWID",
    "Application/NetIF/CurrentMode",
    "Networking/DrvCfg/WlanCfg/ActiveProfile",
    "Networking/DrvCfg/WlanCfg/CountryCode",
    "Networking/DrvCfg/WlanCfg/Profile1/IBSS",
    "Networking/DrvCfg/WlanCfg/Profile1/Security",
    "Networking/DrvCfg/WlanCfg/Profile1/SSID",
    "Networking/DrvCfg/WlanCfg/Profile1/IpConfig",
    "Networking/DrvCfg/WlanCfg/Profile1/ProfileName",
    "Networking/DrvCfg/WlanCfg/Profile1/WPAPSK/Cipher",
    "Networking/DrvCfg/WlanCfg/Profile1/WPAPSK/Passphrase",
    "Networking/DrvCfg/WlanCfg/Profile1/WEP/Authentication",
    "Networking/DrvCfg/WlanCfg/Profile1/WEP/KeyIndex",
    "Networking/DrvCfg/WlanCfg/Profile1/WEP/Key0",
    "Networking/DrvCfg/WlanCfg/Profile1/WEP/Key1",
    "Networking/DrvCfg/WlanCfg/Profile1/WEP/Key2",
    "Networking/DrvCfg/WlanCfg/Profile1/WEP/Key3",
    "Networking/IpCfg/DeviceName",
    "Pandora/Username",
    "Pandora/Password",
};

}  // namespace

TEST(ProductIdentityTest, SwitchesAndIdentity) {
  EXPECT_EQ(isPartyEnabled(), 1);
  EXPECT_EQ(hasUsb(), 0);
  EXPECT_EQ(hasWiFi(), 1);
  EXPECT_EQ(isNapVolumeControlEnabled(), 0);
  EXPECT_EQ(isForceTranscodingEnabled(), 1);
  EXPECT_EQ(useModuleStaticIp(), 1);
  EXPECT_EQ(pandoraDeviceModel(), "halvaine_n6");
  EXPECT_EQ(cneModelName(), "Halvaine N6");
  // The number goes into the name without padding, so 0 gives preUpdate0.cfg and 12 gives
  // preUpdate12.cfg.
  EXPECT_EQ(preUpdateCfgFileName(0), "/opt/halvaine/log/preUpdate0.cfg");
  EXPECT_EQ(preUpdateCfgFileName(12), "/opt/halvaine/log/preUpdate12.cfg");
  EXPECT_EQ(theBcModuleTempDir, "/tmp/halvaine/bridgeco");
}

TEST(ProductIdentityTest, PreservedSettingsFollowTheFirmwareVersion) {
  struct Row {
    int version;
    const char* user;
    const char* password;
  };
  // The rows stand on both sides of two boundaries: the paths change to SiriusXM2 between 3546 and
  // 3547 and back to Sirius between 3572 and 3573. Moving either boundary by one version fails a
  // row.
  const Row rows[] = {
      {3546, "Sirius/UserName", "Sirius/UserPassword"},
      {3547, "SiriusXM2/UserName", "SiriusXM2/UserPassword"},
      {3572, "SiriusXM2/UserName", "SiriusXM2/UserPassword"},
      {3573, "Sirius/UserName", "Sirius/UserPassword"},
  };
  for (const Row& row : rows) {
    // The list is not empty at the call, which shows that the function appends: the caller's entry
    // must survive and stay in front.
    std::list<std::string> settings = {"caller's own"};
    preservedModuleSettings(settings, row.version);
    std::vector<std::string> expected = {"caller's own"};
    expected.insert(expected.end(), kAlwaysKept.begin(), kAlwaysKept.end());
    expected.push_back(row.user);
    expected.push_back(row.password);
    EXPECT_EQ(std::vector<std::string>(settings.begin(), settings.end()), expected) << row.version;
  }
}

TEST(ProductIdentityTest, NetModeIsWrittenOnlyWhereTheSwitchExists) {
  DeviceRoot root;
  // With no file there, the call must do nothing; creating the file would make the switch appear
  // to exist.
  writeNetMode("wired");
  EXPECT_FALSE(root.exists(kNetModeFile));
  // The old text is longer than the new one, so a write that failed to truncate would leave
  // "wiredess-and-more" behind instead of "wired".
  root.write(kNetModeFile, "wireless-and-more");
  writeNetMode("wired");
  EXPECT_EQ(root.read(kNetModeFile), "wired");
}

// The settings file overrides the built-in partner password; without it, or
// with nothing in it, the module still gets one. Neither is ever logged.
TEST(ProductIdentityTest, PartnerPasswordIsTheSettingsFilesOrTheBuiltInOne) {
  const std::string builtIn = kBuiltInPartnerPassword;
  ASSERT_EQ(builtIn.size(), 32u);
  // The cast is needed because isprint is undefined for a negative value, which a plain char above
  // 127 can be.
  for (char c : builtIn) EXPECT_TRUE(std::isprint(static_cast<unsigned char>(c))) << c;

  const std::string secret = "0123456789abcdef0123456789ABCDEF";
  struct Case {
    const char* what;
    const char* file;  // null: no file
    std::string password;
  };
  // A lone line ending counts as no password, and the line ending after a real password is not
  // part of it: 34 bytes in the last file give 32 characters.
  const Case cases[] = {
      {"no file", nullptr, builtIn},
      {"an empty file", "", builtIn},
      {"a blank line", "\r\n", builtIn},
      {"the file's password", "0123456789abcdef0123456789ABCDEF\r\n", secret},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceRoot root;
    if (c.file) {
      root.write(kPartnerPasswordFile, c.file);
      // Fixes the mode at owner read and write, whatever the file was created with, so that the
      // cases do not vary with the umask.
      chmod((root.path() + kPartnerPasswordFile).c_str(), 0600);
    }
    // The capture has to start before the two reads below, since either of them may log the
    // password or the warning.
    StreamCapture warnings(cwarn);
    EXPECT_EQ(pandoraPartnerPassword(), c.password);
    EXPECT_EQ(productModuleSettings().at("Pandora/PartnerPassword"), c.password);
    const std::string logged = warnings.finish();
    // Compares two truth values, so it fails both when the warning is missing for the built-in
    // password and when it appears although the file supplied one.
    EXPECT_EQ(logged.find("no partner password in ") != std::string::npos, c.password == builtIn)
        << logged;
    EXPECT_EQ(logged.find(builtIn), std::string::npos) << logged;
    EXPECT_EQ(logged.find(secret), std::string::npos) << logged;
  }
}

TEST_F(HostNameTest, DeviceNameFromTheHostNamesTail) {
  struct Row {
    std::string hostName;
    std::string deviceName;
  };
  // The tail after the dash is appended to "N6Player"; without a dash or with nothing after it the
  // bare name remains. In the 19-character row the prefix "OrvlnN6-" takes 8 characters, which
  // leaves 11 for the tail: 0123456789A.
  const std::vector<Row> rows = {
      {"OrvlnN6-0A1B2C", "N6Player0A1B2C"},
      {"streamer", "N6Player"},
      {"OrvlnN6-", "N6Player"},
      // Only the first 19 characters of a host name count.
      {"OrvlnN6-0123456789ABCDEF", "N6Player0123456789A"},
      // A name that fills the whole buffer without a terminator.
      {std::string(HOST_NAME_MAX + 1, 'x'), "N6Player"},
  };
  for (const Row& row : rows) {
    fakeHostName = row.hostName;
    EXPECT_EQ(deviceNameFromHostname(0), row.deviceName) << row.hostName;
  }
  // A failing source must give the same bare name as a host name without a tail, not an empty one.
  PRODUCT_InstallHostNameSource({failToReadHostName});
  EXPECT_EQ(deviceNameFromHostname(0), "N6Player");
}
