// Some screens of the module carry no screen id of their own: it shows them
// as ordinary browse views, so they are told apart by the service and the
// texts of the cached browse view. Texts compare exactly, case included.
#include <string>

#include "BcModule.h"

namespace {

const char kTuneInAccountAssociationTitle[] = "Account Association";
const char kTuneInNoResultsLine[] = "No results for";
const char kPartyLeaveTitle[] = "Leave Party";
const char kPartyStopSharingTitle[] = "Stop Party sharing?";
const char kPartyShareTitle[] = "Share Party?";
const char kPartyShareUnsupportedLine[] = "This content can't be shared";
const char kPartyShareFullLine[] = "Party full - master limit reached";
const char kPandoraStationListErrorLine[] = "retrieving stations error!";
const char kFirstLineId[] = "line0";
// The flag text is searched for this character at any position, so "ds" counts as well as "d".
constexpr char kDirectoryFlag = 'd';
constexpr size_t kPandoraErrorLinePosition = 1;

}  // namespace

bool BcModule::isTuneInAccountAssociation() const {
  return browseTitleIs(BC_CBID_TUNEIN, kTuneInAccountAssociationTitle);
}

// The line is compared by its beginning only, so whatever follows "No results for" makes no
// difference.
bool BcModule::isTuneInNoResults() const {
  return viewCbid() == BC_CBID_TUNEIN && firstLineStartsWith(kTuneInNoResultsLine);
}

bool BcModule::isPartyLeaveDialog() const { return browseTitleIs(BC_CBID_PARTY_MODE, kPartyLeaveTitle); }

bool BcModule::isPartyStopSharingDialog() const { return browseTitleIs(BC_CBID_PARTY_MODE, kPartyStopSharingTitle); }

// The share dialogs have the same service and title, so only the first line tells this one from
// the full-party and the plain one.
bool BcModule::isPartyShareUnsupportedDialog() const {
  return browseTitleIs(BC_CBID_PARTY_MODE, kPartyShareTitle) && firstLineStartsWith(kPartyShareUnsupportedLine);
}

bool BcModule::isPartyShareFullDialog() const {
  return browseTitleIs(BC_CBID_PARTY_MODE, kPartyShareTitle) && firstLineStartsWith(kPartyShareFullLine);
}

// This is what remains of the "Share Party?" views once both refusals are ruled out. A further
// refusal text has to be excluded here too, or its view counts as the plain dialog.
bool BcModule::isPartyShareDialog() const {
  return browseTitleIs(BC_CBID_PARTY_MODE, kPartyShareTitle) && !firstLineStartsWith(kPartyShareUnsupportedLine) &&
         !firstLineStartsWith(kPartyShareFullLine);
}

// The text alone is not enough: the line must carry the 'd' flag too.
bool BcModule::isPandoraStationListError() const {
  if (viewCbid() != BC_CBID_PANDORA) return false;
  BcTextTag line = data_.lineAt(kPandoraErrorLinePosition);
  return line.value == kPandoraStationListErrorLine && line.flag.find(kDirectoryFlag) != std::string::npos;
}

// A view without a title tag yields an empty string, which equals none of the titles above.
bool BcModule::browseTitleIs(int cbid, const char* title) const {
  return viewCbid() == cbid && data_.browseView().textValue("title") == title;
}

// rfind() with position 0 can match only at the start, which makes it a prefix test. A missing
// first line reads as empty and matches nothing.
bool BcModule::firstLineStartsWith(const char* text) const {
  return data_.browseView().textValue(kFirstLineId).rfind(text, 0) == 0;
}
