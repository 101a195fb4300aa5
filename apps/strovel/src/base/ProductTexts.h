// Text constants shared by many of strovel's units: marks, Pandora messages
// and option texts, module setting paths, the module hardware id the
// pre-update check expects, and the play-mode words.
#pragma once

// One-character marks.
constexpr const char* kMarkAt = "@";
constexpr const char* kMarkHash = "#";
constexpr const char* kMarkPercent = "%";
constexpr const char* kMarkDollar = "$";
constexpr const char* kMarkPlus = "+";

// Pandora messages. The inactive-account text is the module link's
// (BC_PandoraInactiveAccountText), which names the listener-support address.
constexpr const char* kPandoraServerErrorText = "There was an error contacting the Pandora server.";
constexpr const char* kPandoraSkipLimitText =
    "Unfortunately, our music licenses force us to limit the amount of tracks you can skip in an "
    "hour.";
constexpr const char* kPandoraSharedFeedbackText = "Feedback is not allowed on Shared Stations.";

// Pandora option texts.
constexpr const char* kPandoraBookmarkArtist = "Bookmark Artist";
constexpr const char* kPandoraBookmarkTrack = "Bookmark Track";
constexpr const char* kPandoraDeleteStation = "Delete Station";
constexpr const char* kPandoraDislikeTrack = "I don't like this Track";
constexpr const char* kPandoraLikeTrack = "I like this Track";
constexpr const char* kPandoraLogout = "Logout";
constexpr const char* kPandoraStationFromArtist = "New Station from Artist";
constexpr const char* kPandoraStationFromTrack = "New Station from Track";
constexpr const char* kPandoraRenameStation = "Rename Station";
constexpr const char* kPandoraTiredOfTrack = "I'm Tired of this Track";
constexpr const char* kPandoraWhyThisTrack = "Why is this track playing?";

// Module setting paths.
constexpr const char* kSettingDeviceName = "Networking/IpCfg/DeviceName";
constexpr const char* kSettingNetIfMode = "Application/NetIF/mode";
constexpr const char* kSettingJbcSsid = "Networking/JBCONNECT/JBCSSID";
constexpr const char* kSettingCneVendorVersion = "cneGroup/VendorVersion";
constexpr const char* kSettingAirTunesPassword = "AirTunes/Password";
constexpr const char* kSettingNapVolumeControl = "System/Nap/VolumeControl";

// The value of persparam/HWID that the pre-update check expects.
constexpr const char* kExpectedModuleHardwareId = "0x000000bd:0x00000000";

// Play-mode words.
constexpr const char* kPlayModeAll = "All";
constexpr const char* kPlayModeOff = "Off";
constexpr const char* kPlayModeOn = "On";
constexpr const char* kPlayModeSingle = "Single";
