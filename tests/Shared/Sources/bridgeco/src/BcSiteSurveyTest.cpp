// The site-survey collector and parser, the survey table and its JSON.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "BcSiteSurvey.h"
#include "DebugStreamCapture.h"

namespace {

// One access point element with the given children.
std::string accessPoint(const std::string& children) { return "<bss>" + children + "</bss>"; }
// The text goes in as it is, without escaping. That lets callers nest elements, but a literal
// ampersand must be passed as "&amp;".
std::string element(const std::string& name, const std::string& text) {
  return "<" + name + ">" + text + "</" + name + ">";
}
// The words are wrapped in "sec" here, while the two-part sample below uses "a"; the parser has to
// accept both, so the name of the child does not matter. No words give an empty list element.
std::string securityList(const std::vector<std::string>& words) {
  std::string items;
  for (const std::string& word : words) items += element("sec", word);
  return element("security_list", items);
}
// A quality of 50 is a valid number, so these entries do not set off the message about a bad
// quality.
std::string namedAccessPoint(const std::string& ssid) {
  return accessPoint(element("ssid", ssid) + element("quality", "50"));
}
// An empty argument gives a complete list without access points, which still counts as a finished
// survey.
std::string list(const std::string& accessPoints) { return "<bss_list>" + accessPoints + "</bss_list>"; }

// GoogleTest builds a new fixture object for each test, so the survey table and the collector
// start fresh and no test sees the entries of another.
class SiteSurvey : public ::testing::Test {
 protected:
  // The only access point of a one-part list.
  BcSiteSurveyEntry single(const std::string& children) {
    // Uses its own state and not the member, because entries add up over surveys and a loop over
    // cases would otherwise read the first entry again and again.
    BcWiFiState fresh;
    BcSiteSurvey collector;
    // With false, for a network that is not wireless, no entry is marked or added for the
    // configured SSID, so the table holds just what was parsed.
    collector.process(list(accessPoint(children)), fresh, false);
    // ASSERT_EQ cannot be used in a function that returns a value, so the check goes on after a
    // failure and the return below must guard the index itself.
    EXPECT_EQ(fresh.siteSurvey().size(), 1u) << children;
    return fresh.siteSurvey().empty() ? BcSiteSurveyEntry() : fresh.siteSurvey()[0];
  }

  // The SSIDs of the survey, "*" marking a connected entry.
  std::vector<std::string> ssids() const {
    // The order of the table is kept, so one comparison checks order, names and connection marks:
    // "*H", "G" means that H is first and connected.
    std::vector<std::string> out;
    for (const BcSiteSurveyEntry& entry : wifi.siteSurvey())
      out.push_back((entry.connected ? "*" : "") + entry.ssid);
    return out;
  }

  BcWiFiState wifi;
  // Keeps its buffer and state between calls to process(), which is what lets a list arrive in
  // several parts.
  BcSiteSurvey survey;
};

// Two access points in two notifications, the cut inside an element name;
// the module is configured for "Home" on a wireless network.
const std::string kPartOne =
    "<bss_list><bss><channel>6</channel><ibss>0</ibss><phytype>11g</phytype>"
    "<quality>80</quality><rssi>-45</rssi><ssid>Cafe</ssid>"
    "<security_list><a>WPA2AES</a></security_list></bss><bss><channel>11</chan";
// Starts with the rest of the element name, so "<chan" and "nel>" make sense only when the parts
// are joined without anything between them.
const std::string kPartTwo =
    "nel><ibss>1</ibss><phytype>11b</phytype><quality>40</quality><rssi>-70</rssi>"
    "<ssid>Home</ssid><security_list><a>NONE</a></security_list></bss></bss_list>";

// The SSID and the connection status must be set before the last part arrives, because that is
// when the entries are made and the configured network is marked.
TEST_F(SiteSurvey, TwoPartsGiveTheTableAndTheJson) {
  wifi.setSsid("Home");
  wifi.setCnxnStatus(1);
  // Must exist before the first process() call, or the log lines checked at the end would be
  // missed.
  StreamCapture log(cbcrx);
  survey.process(kPartOne, wifi, true);
  EXPECT_EQ(survey.state(), BcSiteSurvey::kCollecting);
  // Nothing is parsed before the end tag is there, so the first access point, though complete, is
  // not in the table yet.
  EXPECT_TRUE(wifi.siteSurvey().empty());
  survey.process(kPartTwo, wifi, true);
  EXPECT_EQ(survey.state(), BcSiteSurvey::kComplete);
  // The buffer still holds the joined text after the parse.
  EXPECT_EQ(survey.buffer(), kPartOne + kPartTwo);

  // "Home" came second but stands first because it is the configured network. The word WPA2AES is
  // split into the security "WPA2 PSK" and the encryption "AES", and the qualities 40 and 80
  // become "Fair" and "Excellent".
  EXPECT_EQ(wifi.printSiteSurvey(),
            "    PHY  IBSS  CHAN  QUALITY    SEC           ENCR  CON  SSID\n"
            " 1  11b  1     11    Fair       Unsecured           1    Home\n"
            " 2  11g  0      6    Excellent  WPA2 PSK      AES   0    Cafe\n");

  // Comparing parsed values leaves spacing and member order out of this check; the exact bytes are
  // checked separately below.
  nlohmann::json expected = nlohmann::json::parse(R"({"siteSurvey": [
      {"channel": 11, "connected": true, "encryption": "", "ibss": true, "quality": "Fair",
       "rssi": -70, "security": "Unsecured", "ssid": "Home", "standard": "11b"},
      {"channel": 6, "connected": false, "encryption": "AES", "ibss": false,
       "quality": "Excellent", "rssi": -45, "security": "WPA2 PSK", "ssid": "Cafe",
       "standard": "11g"}]})");
  EXPECT_EQ(nlohmann::json::parse(wifi.siteSurveyJson(false, true)), expected);
  // The first argument may change the layout but not the content, so both outputs must parse to
  // the same value.
  EXPECT_EQ(nlohmann::json::parse(wifi.siteSurveyJson(true, true)), expected);
  // The byte layout is the writer's: compact, members in name order.
  EXPECT_EQ(wifi.siteSurveyJson(false, true),
            R"({"siteSurvey":[{"channel":11,"connected":true,"encryption":"","ibss":true,)"
            R"("quality":"Fair","rssi":-70,"security":"Unsecured","ssid":"Home","standard":"11b"},)"
            R"({"channel":6,"connected":false,"encryption":"AES","ibss":false,"quality":"Excellent",)"
            R"("rssi":-45,"security":"WPA2 PSK","ssid":"Cafe","standard":"11g"}]})");

  EXPECT_THAT(log.text(), ::testing::HasSubstr("BcModule::processWiFiSiteSurvey() Site Survey string:"));
  EXPECT_THAT(log.text(), ::testing::HasSubstr("BcModule::processWiFiSiteSurvey()2 Access Points:"));
  EXPECT_THAT(log.text(), ::testing::HasSubstr("    PHY  IBSS  CHAN  QUALITY"));
}

TEST_F(SiteSurvey, EmptyListsAndEscapedCharacters) {
  EXPECT_EQ(wifi.siteSurveyJson(false, true), R"({"siteSurvey":[]})");
  EXPECT_EQ(wifi.printSiteSurvey(), "    PHY  IBSS  CHAN  QUALITY    SEC           ENCR  CON  SSID\n");

  BcSiteSurveyEntry entry;
  entry.ssid = "caf\xc3\xa9 \"1\"";
  wifi.addSiteSurveyEntry(entry);
  std::string escaped = wifi.siteSurveyJson(false, true);
  EXPECT_NE(escaped.find(R"("ssid":"caf\u00e9 \"1\"")"), std::string::npos) << escaped;
  std::string plain = wifi.siteSurveyJson(false, false);
  EXPECT_NE(plain.find("\"ssid\":\"caf\xc3\xa9 \\\"1\\\"\""), std::string::npos) << plain;
  // Bytes that are no UTF-8 do not stop the writer.
  wifi.siteSurvey()[0].ssid = "bad\xff";
  EXPECT_NO_THROW(wifi.siteSurveyJson(false, true));
  // The stray byte ff comes back as ef bf bd, the UTF-8 form of the replacement character U+FFFD.
  EXPECT_EQ(nlohmann::json::parse(wifi.siteSurveyJson(false, true))["siteSurvey"][0]["ssid"],
            "bad\xef\xbf\xbd");
}

// 67 to 100 is "Excellent", 37 to 66 is "Fair" and any other text that is present is "Poor". The
// whole text must be a number: "50%" is "Poor", although 50 would be "Fair".
TEST_F(SiteSurvey, QualityBands) {
  const std::pair<const char*, const char*> cases[] = {
      {"67", "Excellent"}, {"100", "Excellent"}, {"66", "Fair"}, {"37", "Fair"},
      {"36", "Poor"},      {"101", "Poor"},      {"0", "Poor"},  {"-5", "Poor"},
      {"abc", "Poor"},     {"50%", "Poor"},      {"99999999999", "Poor"}};
  for (const auto& c : cases) {
    StreamCapture log(cbcrx);
    EXPECT_EQ(single(element("quality", c.first)).quality, c.second) << c.first;
  }
  // The captures of the loop have ended with their scope, so this one sees only the messages from
  // here on.
  StreamCapture log(cbcrx);
  single(element("quality", "abc"));
  EXPECT_THAT(log.text(), ::testing::HasSubstr("quality is not a number: abc"));
  // No quality, or one without text, keeps the empty default.
  EXPECT_EQ(single(element("ssid", "x")).quality, "");
  EXPECT_EQ(single("<quality/>").quality, "");
}

// The words of one list are merged. WPA and WPA2 together give "WPA/WPA2 PSK", AES wins over TKIP,
// and case does not matter. NONE after WPA2AES changes the security to "Unsecured" but leaves the
// encryption at "AES".
TEST_F(SiteSurvey, SecurityWords) {
  struct Case {
    std::vector<std::string> words;
    const char* security;
    const char* encryption;
  };
  const Case cases[] = {
      {{"WPA2AES"}, "WPA2 PSK", "AES"},
      {{"WPAAES", "WPA2AES"}, "WPA/WPA2 PSK", "AES"},
      {{"WPATKIP"}, "WPA PSK", "TKIP"},
      {{"wpatkip"}, "WPA PSK", "TKIP"},
      {{"WPA2TKIP", "WPA2AES"}, "WPA2 PSK", "AES"},
      {{"NONE"}, "Unsecured", ""},
      {{"unsecure"}, "Unsecured", ""},
      {{"wep"}, "WEP", ""},
      {{"WPA2AES", "NONE"}, "Unsecured", "AES"},
      {{}, "", ""},
  };
  for (const Case& c : cases) {
    BcSiteSurveyEntry entry = single(securityList(c.words));
    // The word list has no stream operator, so PrintToString makes it readable in a failure
    // message.
    EXPECT_EQ(entry.security, c.security) << ::testing::PrintToString(c.words);
    EXPECT_EQ(entry.encryption, c.encryption) << ::testing::PrintToString(c.words);
  }
}

TEST_F(SiteSurvey, NumbersFlagsAndTexts) {
  // Mixes a repeated element, an XML entity and an unknown element in one access point; none of
  // them may disturb the other fields.
  BcSiteSurveyEntry entry =
      single(element("channel", "13") + element("channel", "1") + element("rssi", "-80") +
             element("ibss", "1") + element("phytype", "11n") + element("ssid", "a &amp; b") +
             "<unknown>7</unknown>");
  EXPECT_EQ(entry.channel, 13);  // the first element of a name counts
  EXPECT_EQ(entry.rssi, -80);
  EXPECT_TRUE(entry.ibss);
  EXPECT_EQ(entry.standard, "11n");
  EXPECT_EQ(entry.ssid, "a & b");

  // Text that is no number leaves 0, and "yes" does not count as a set flag.
  entry = single(element("channel", "x") + element("rssi", "") + element("ibss", "yes"));
  EXPECT_EQ(entry.channel, 0);
  EXPECT_EQ(entry.rssi, 0);
  EXPECT_FALSE(entry.ibss);
}

TEST_F(SiteSurvey, ThreePartsAreParsedOnceAfterTheLast) {
  // The opening tag is written by hand because list() would close the list at once.
  survey.process("<bss_list>" + namedAccessPoint("A"), wifi, false);
  EXPECT_EQ(survey.state(), BcSiteSurvey::kCollecting);
  // The cut falls inside the end tag. Neither "</bss_li" nor "st>" is an end tag alone, so the
  // search must look at the joined text and not at the single part.
  survey.process(namedAccessPoint("B") + "</bss_li", wifi, false);
  EXPECT_EQ(survey.state(), BcSiteSurvey::kCollecting);
  EXPECT_TRUE(wifi.siteSurvey().empty());
  survey.process("st>", wifi, false);
  EXPECT_EQ(survey.state(), BcSiteSurvey::kComplete);
  EXPECT_EQ(ssids(), (std::vector<std::string>{"A", "B"}));

  // A part outside a list is dropped: the finished list is not parsed again.
  StreamCapture log(cbcrx);
  // This part has an end tag but no opening tag, so it must not complete anything a second time.
  survey.process(namedAccessPoint("C") + "</bss_list>", wifi, false);
  EXPECT_EQ(ssids(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(survey.state(), BcSiteSurvey::kComplete);
  EXPECT_THAT(log.text(), ::testing::HasSubstr("dropping a site survey part outside a list"));

  // A second list without clearing adds its entries to the first.
  survey.process(list(namedAccessPoint("D")), wifi, false);
  EXPECT_EQ(ssids(), (std::vector<std::string>{"A", "B", "D"}));
}

TEST_F(SiteSurvey, TheConfiguredNetworkStandsFirstOrIsNotInRange) {
  wifi.setSsid("H");
  wifi.setSecurity("UNSECURE");
  wifi.setWpaCipher("TKIP");

  // The connection status has not been set here, so the mark on H comes from the matching SSID
  // alone.
  survey.process(list(namedAccessPoint("G") + namedAccessPoint("H")), wifi, true);
  EXPECT_EQ(ssids(), (std::vector<std::string>{"*H", "G"}));

  // Not connected and not seen: the "Not in range" entry.
  wifi.clearSiteSurvey();
  survey.process(list(namedAccessPoint("G")), wifi, true);
  // An ASSERT, because the next line takes the first element of the table.
  ASSERT_EQ(ssids(), (std::vector<std::string>{"*H", "G"}));
  // A reference into the table, valid only until the table is cleared below.
  const BcSiteSurveyEntry& missing = wifi.siteSurvey()[0];
  EXPECT_EQ(missing.quality, "Not in range");
  // The configured word "UNSECURE" is turned into the display text, while "WPA2PSK" further down
  // is passed through unchanged. The cipher is taken over as the encryption.
  EXPECT_EQ(missing.security, "Unsecured");
  EXPECT_EQ(missing.encryption, "TKIP");
  EXPECT_EQ(missing.channel, 0);

  wifi.clearSiteSurvey();
  wifi.setSecurity("WPA2PSK");
  // Even a list without access points adds the entry for the configured network.
  survey.process(list(""), wifi, true);
  ASSERT_EQ(ssids(), (std::vector<std::string>{"*H"}));
  EXPECT_EQ(wifi.siteSurvey()[0].security, "WPA2PSK");

  // Connected but not seen: no such entry.
  wifi.clearSiteSurvey();
  wifi.setCnxnStatus(1);
  survey.process(list(namedAccessPoint("G")), wifi, true);
  EXPECT_EQ(ssids(), (std::vector<std::string>{"G"}));

  // A wired network marks nothing.
  wifi.clearSiteSurvey();
  wifi.setCnxnStatus(0);
  // The status is 0 and H is in the list, so with true H would be marked and moved to the front.
  // With false the entries stay in the order they arrived.
  survey.process(list(namedAccessPoint("G") + namedAccessPoint("H")), wifi, false);
  EXPECT_EQ(ssids(), (std::vector<std::string>{"G", "H"}));
}

// The end of a list is found in the text and not in the XML structure. The first case has an end
// tag but an unclosed <bss>, so the XML parser fails. The second is well formed and has its end
// tag only inside an XML comment; it gets as far as the check of the root name.
TEST_F(SiteSurvey, TextThatDoesNotParseAddsNothingAndEndsTheList) {
  const std::pair<std::string, const char*> cases[] = {
      {"<bss_list><bss><ssid>X</ssid></bss_list>", "error parsing WiFi Site Survey string: <bss_list>"},
      {"<bss_listing>" + namedAccessPoint("X") + "</bss_listing><!-- </bss_list> -->",
       "ERROR!! First child should be bss_list but is bss_listing"},
  };
  for (const auto& c : cases) {
    StreamCapture log(cbcrx);
    wifi.clearSiteSurvey();
    survey.process(c.first, wifi, true);
    EXPECT_EQ(survey.state(), BcSiteSurvey::kComplete) << c.first;
    EXPECT_TRUE(wifi.siteSurvey().empty()) << c.first;
    EXPECT_THAT(log.text(), ::testing::HasSubstr(c.second));
  }
}

// The opening tag is 10 bytes, so fillers that add up to the bound go over it by those 10. With a
// bound of 128 KiB the second filler would be the one too many, and parts would be 1 + 2 = 3,
// which is 128 / 64 + 1. The formula needs a bound that is a multiple of the filler size.
TEST_F(SiteSurvey, AListThatNeverEndsIsDroppedAtTheBound) {
  std::string filler(64 * 1024, ' ');
  survey.process("<bss_list>", wifi, false);
  size_t parts = 1;
  // The limit of 100 ends the loop even if the collector never gives up, so such a failure shows
  // in the checks below and not as a hang.
  while (survey.state() == BcSiteSurvey::kCollecting && parts < 100) {
    survey.process(filler, wifi, false);
    ++parts;
  }
  EXPECT_EQ(survey.state(), BcSiteSurvey::kComplete);
  EXPECT_LE(survey.buffer().size(), BcSiteSurvey::kMaxText);
  EXPECT_EQ(parts, BcSiteSurvey::kMaxText / filler.size() + 1);
  EXPECT_TRUE(wifi.siteSurvey().empty());
}

}  // namespace
