// The text forms of the network records, in which a new configuration
// travels to the module task, and the parameter names.
#include <gtest/gtest.h>

#include "BcNetworkSettings.h"
#include "BcWiFiState.h"

namespace {

// Puts the fields in the order of the text form, so one comparison covers them all and a failure
// prints both lists. The active profile is not part of the text form and so is not in the list.
std::vector<std::string> fieldsOf(const BcNetworkSettings& settings) {
  return {settings.dhcp() ? "true" : "false", settings.mac(),     settings.ip(),
          settings.netmask(),                 settings.gateway(), settings.dns1(),
          settings.dns2()};
}

TEST(BcNetworkSettings, PrintsItsFieldsJoinedByBars) {
  // DHCP is on from the start and the six other fields are empty, which leaves six bars.
  EXPECT_EQ(BcNetworkSettings().toString(), "true||||||");

  // The constructor takes no MAC address, so the second field stays empty until setMac.
  BcNetworkSettings settings(false, "i", "n", "g", "d1", "");
  EXPECT_EQ(settings.toString(), "false||i|n|g|d1|");
  settings.setMac("m");
  settings.setDns2("d2");
  EXPECT_EQ(settings.toString(), "false|m|i|n|g|d1|d2");
}

TEST(BcNetworkSettings, ReadsTheTextFormBack) {
  struct Case {
    const char* text;
    std::vector<std::string> fields;  // dhcp, mac, ip, netmask, gateway, dns1, dns2
  };
  const Case cases[] = {
      {"false|m|i|n|g|d1|d2", {"false", "m", "i", "n", "g", "d1", "d2"}},
      {"true||||||", {"true", "", "", "", "", "", ""}},
      // Only the exact text "true" turns DHCP on.
      {"TRUE|||||", {"false", "", "", "", "", "", ""}},
      {"1||||||", {"false", "", "", "", "", "", ""}},
      // A missing "|": that field and every later one take the rest.
      {"true|aa", {"true", "aa", "aa", "aa", "aa", "aa", "aa"}},
      {"true|m|i", {"true", "m", "i", "i", "i", "i", "i"}},
      // dns2 is everything after the sixth "|".
      {"true|m|i|n|g|d1|d2|more", {"true", "m", "i", "n", "g", "d1", "d2|more"}},
  };
  for (const Case& c : cases) {
    // The old values would show up in any field that fromString left alone.
    BcNetworkSettings settings(true, "old", "old", "old", "old", "old");
    settings.setActiveProfile(3);
    settings.fromString(c.text);
    EXPECT_EQ(fieldsOf(settings), c.fields) << c.text;
    // The text carries no active profile, so reading one must leave the 3 in place.
    EXPECT_EQ(settings.activeProfile(), 3) << c.text;
  }
}

TEST(BcNetworkSettings, BarsAndBackslashesSurviveARoundTrip) {
  // The hard cases for the escaping: a field that is only a backslash and so ends right before a
  // separator, a field that is only a bar, and one with a backslash directly before a bar. Each
  // "\\" in the source is a single backslash.
  BcNetworkSettings settings(false, "1|2", "a\\b", "\\", "|", "x\\|y");
  settings.setMac("\\\\|");
  BcNetworkSettings read;
  read.fromString(settings.toString());
  EXPECT_EQ(fieldsOf(read), fieldsOf(settings)) << settings.toString();
}

TEST(BcNetworkSettings, NamesTheParameterKinds) {
  // The index is the kind. Entries 0 and 8 lie just outside the named kinds 1 to 7 and give
  // "unknown"; -1 can't be an index and is checked apart.
  const char* names[] = {"unknown", "MAC Address", "DHCP",    "IP Address", "NetMask",
                         "Default Gateway", "DNSSrv1", "DNSSrv2", "unknown"};
  for (int kind = 0; kind <= 8; ++kind) EXPECT_EQ(BcNetworkSettings::paramName(kind), names[kind]);
  EXPECT_EQ(BcNetworkSettings::paramName(-1), "unknown");
}

TEST(BcWiFiState, PrintsAndReadsItsConfiguration) {
  BcWiFiState wifi;
  wifi.setSsid("s");
  wifi.setSecurity("WPA2PSK");
  wifi.setWpaCipher("AES");
  // An empty pass phrase still has its separator, so the text ends in a bar.
  EXPECT_EQ(wifi.toString(), "s|WPA2PSK|AES|");
  wifi.setPassPhrase("secret words");
  EXPECT_EQ(wifi.toString(), "s|WPA2PSK|AES|secret words");

  // Reading replaces the whole configuration: the cipher and pass phrase set above are gone
  // afterwards.
  wifi.fromString("s|UNSECURE||");
  EXPECT_EQ(wifi.ssid(), "s");
  EXPECT_EQ(wifi.security(), "UNSECURE");
  EXPECT_EQ(wifi.wpaCipher(), "");
  EXPECT_EQ(wifi.passPhrase(), "");

  // The rule for a missing bar is the one of the network settings: the cipher takes the rest,
  // "WEP", and so does the pass phrase after it.
  wifi.fromString("net|WEP");
  EXPECT_EQ(wifi.wpaCipher(), "WEP");
  EXPECT_EQ(wifi.passPhrase(), "WEP");
}

TEST(BcWiFiState, SsidAndPassPhraseWithBarsAndBackslashesSurviveARoundTrip) {
  BcWiFiState wifi;
  // The name ends in a backslash, which the written form must keep apart from the separator that
  // follows.
  wifi.setSsid("my|net\\");
  wifi.setSecurity("WPA2PSK");
  wifi.setWpaCipher("AES");
  wifi.setPassPhrase("p|a\\|ss\\");
  BcWiFiState read;
  read.fromString(wifi.toString());
  EXPECT_EQ(read.ssid(), "my|net\\");
  EXPECT_EQ(read.security(), "WPA2PSK");
  EXPECT_EQ(read.wpaCipher(), "AES");
  EXPECT_EQ(read.passPhrase(), "p|a\\|ss\\");
}

TEST(BcWiFiState, StartsEmptyAndPutsTheConnectedEntryFirst) {
  BcWiFiState wifi;
  EXPECT_EQ(wifi.cnxnStatus(), 0);
  EXPECT_EQ(wifi.networkMode(), 0);
  EXPECT_FALSE(wifi.ibss());
  EXPECT_EQ(wifi.connectedSsid(), "");

  BcSiteSurveyEntry first, other, connected;
  first.ssid = "first";
  other.ssid = "other";
  connected.ssid = "home";
  connected.connected = true;
  wifi.addSiteSurveyEntry(connected);  // an empty list: appended
  wifi.addSiteSurveyEntry(first);
  wifi.addSiteSurveyEntry(other);
  // A connected entry goes to the front of a list that has entries, the others to the end. The
  // list is now home, home, first, other, which is why "first" is at index 2. The size of 4 shows
  // that a repeated network is kept twice.
  wifi.addSiteSurveyEntry(connected);
  ASSERT_EQ(wifi.siteSurvey().size(), 4u);
  EXPECT_EQ(wifi.siteSurvey()[0].ssid, "home");
  EXPECT_EQ(wifi.siteSurvey()[2].ssid, "first");
  EXPECT_EQ(wifi.connectedSsid(), "home");
  wifi.clearSiteSurvey();
  EXPECT_TRUE(wifi.siteSurvey().empty());
}

}  // namespace
