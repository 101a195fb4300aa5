/*
 * Stores one register packet, encodes it to bytes and prints it for logs. All changes of the data
 * keep one invariant: data_ holds at least two bytes, zero-filled where needed, while length_
 * counts only the real ones. The short accessors and the encoder index the first two bytes without
 * a check and depend on it. Printing is split into a common head and a value part, so that a
 * secret value can be left out.
 */
#include "BcCmd.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "BcReg.h"
#include "FatalReport.h"

namespace {

// Indexed by the packet type, so the order must follow BcCmdType.
const char* const kTypeLabels[] = {"FW", "FR", "VW", "VR", "AR"};
constexpr size_t kTypeLabelCount = sizeof kTypeLabels / sizeof kTypeLabels[0];
constexpr size_t kLengthColumnWidth = 4;
// A DRC update of the play time alone is short; longer views print whole.
constexpr size_t kMaxTimeUpdateText = 92;

// The play time of a short DRC time update: the text between the first ">"
// after the first "max=" and the next "<".
std::string timeUpdateValue(const std::string& text) {
  // For max="300">125</value> the result is 125.
  size_t max = text.find("max=");
  if (max == std::string::npos) return "";
  size_t start = text.find('>', max);
  if (start == std::string::npos) return "";
  ++start;
  size_t end = text.find('<', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

BcCmd::BcCmd() : header_(0), type_(0), reg_(0), length_(0) { resetData(); }

BcCmd::BcCmd(uint8_t type, uint8_t regAddr) : header_(0), type_(type), reg_(regAddr), length_(0) {
  ASSERT_MSG(BcReg::isValid(regAddr), "BcCmd::BcCmd() -- invalid register");
  resetData();
}

BcCmd::BcCmd(uint8_t type, uint8_t regAddr, const void* data, int len) : BcCmd(type, regAddr) {
  // A negative len counts as 0; cast directly to size_t it would become a huge count.
  if (data) setData(data, static_cast<size_t>(std::max(len, 0)));
}

BcCmd::BcCmd(uint8_t type, uint8_t regAddr, int b0, int b1) : BcCmd(type, regAddr) {
  setShortData(static_cast<uint8_t>(b0), static_cast<uint8_t>(b1));
}

// Starts from the default constructor, which does not check the register, so a record naming an
// unknown register can still be copied.
BcCmd::BcCmd(const BcCmd& other) : BcCmd() { *this = other; }

BcCmd& BcCmd::operator=(const BcCmd& other) {
  // Without this test clear would wipe the data before it is copied.
  if (this == &other) return *this;
  clear();
  header_ = other.header_;
  type_ = other.type_;
  reg_ = other.reg_;
  // Copies by length, not by stored size: bytes set through setData0 or setData1 while the length
  // is 0 are not carried over.
  setData(other.data_.data(), other.length_);
  return *this;
}

void BcCmd::resetData() { data_.assign(BC_CMD_SHORT_DATA_LEN, 0); }

void BcCmd::clear() {
  header_ = type_ = reg_ = 0;
  length_ = 0;
  resetData();
}

void BcCmd::setData(const void* source, size_t count) {
  VALIDATE_RANGE(count, "length = ", BC_CMD_BUFFER_SIZE, ", (max) sizeof(BcCmdBuffer) = ", nullptr);
  // The length field has 16 bits; a longer block would be cut silently.
  VALIDATE_RANGE(count, "length = ", BC_CMD_MAX_LONG_DATA, ", (max) packet data = ", nullptr);
  const uint8_t* bytes = static_cast<const uint8_t*>(source);
  // source must not point into this record's own data, which assign replaces.
  data_.assign(bytes, bytes + count);
  if (data_.size() < BC_CMD_SHORT_DATA_LEN) data_.resize(BC_CMD_SHORT_DATA_LEN, 0);
  length_ = static_cast<uint16_t>(count);
}

bool BcCmd::appendData(const void* source, size_t count) {
  // Subtracting from the limit avoids an overflow in length_ + count. At length 65530, 5 more
  // bytes fit and 6 are refused.
  if (count > BC_CMD_MAX_LONG_DATA - length_) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(source);
  // Drops the zero padding first: a record of length 1 stores two bytes, and the padding would
  // otherwise end up between the old and the new data.
  data_.resize(length_);
  data_.insert(data_.end(), bytes, bytes + count);
  length_ = static_cast<uint16_t>(length_ + count);
  if (data_.size() < BC_CMD_SHORT_DATA_LEN) data_.resize(BC_CMD_SHORT_DATA_LEN, 0);
  return true;
}

void BcCmd::setShortData(uint8_t b0, uint8_t b1) {
  data_.assign({b0, b1});
  length_ = BC_CMD_SHORT_DATA_LEN;
}

bool BcCmd::isDRCProtocol() const { return reg_ == BC_REG_DRC; }

std::string BcCmd::getString() const {
  // Data without a zero byte is returned whole.
  auto end = std::find(data_.begin(), data_.end(), 0);
  return std::string(data_.begin(), end);
}

size_t BcCmd::toBuffer(std::vector<uint8_t>& out) const {
  out.assign({type_, reg_});
  // Short types send the two stored bytes whatever length_ says, and carry no length field.
  if (isShort()) {
    out.push_back(data_[0]);
    out.push_back(data_[1]);
  } else {
    // Low byte first: length 300 (0x012C) is written as 2C 01.
    out.push_back(static_cast<uint8_t>(length_ & 0xFF));
    out.push_back(static_cast<uint8_t>(length_ >> 8));
    out.insert(out.end(), data_.begin(), data_.begin() + std::min<size_t>(length_, data_.size()));
  }
  return out.size();
}

namespace {

// Type, register, length and register name, up to where the value starts.
void printHead(std::ostream& out, const BcCmd& cmd) {
  uint8_t type = cmd.getType();
  // A type outside the table is printed as a character, so 65 gives "UNKNOWN (A)".
  if (type < kTypeLabelCount)
    out << kTypeLabels[type];
  else
    out << "UNKNOWN (" << static_cast<char>(type) << ")";

  char reg[16];
  snprintf(reg, sizeof reg, " %u(0x%x)", cmd.getReg(), cmd.getReg());
  std::string length = std::to_string(cmd.getLength());
  // resize would also cut, so it runs only on shorter texts: "12" gets two blanks, while "65535"
  // stays whole.
  if (length.size() < kLengthColumnWidth) length.resize(kLengthColumnWidth, ' ');
  out << reg << " l=" << length;

  // A record parsed from the module may name any register; it prints, it
  // does not stop the program.
  bool known = BcReg::isValid(cmd.getReg());
  out << " - " << (known ? BcReg::info(cmd.getReg()).name : "??") << ": ";
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const BcCmd& cmd) {
  printHead(out, cmd);
  out << BcReg::valueText(cmd.getReg(), cmd.getData(), cmd.getLength());

  if (cmd.isDRCProtocol()) {
    std::string text = cmd.getString();
    // Both conditions must hold: a full view may contain the play time as well, and its length
    // tells it from a lone update.
    if (text.find("<value id=\"timep\"") != std::string::npos && text.size() <= kMaxTimeUpdateText)
      out << " - timep update: " << timeUpdateValue(text);
    else
      out << "\n" << text;
  }
  return out;
}

std::string printedWithValueHidden(const BcCmd& cmd) {
  std::ostringstream out;
  printHead(out, cmd);
  // Only the length is passed on, and the DRC text that operator<< appends is left out, so the
  // value cannot reach the output.
  out << BcReg::secretText(cmd.getLength());
  return out.str();
}
