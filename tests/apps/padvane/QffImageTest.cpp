/*
 * Puts images made by the test kit, some good and some damaged, through the parser and checks its
 * return value, the header it fills and the progress it reports. Three outcomes are told apart:
 * good, refused for a broken header, or the nonzero register that the checksum leaves. Reports go
 * to a global status record, and the CRC table is shared too, so SetUp resets the one and fills
 * the other before each fixture test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "Crc32c.h"
#include "QffImage.h"
#include "QffTestKit.h"
#include "StatusLines.h"
#include "UpdateStatus.h"

namespace {

constexpr uint32_t kProduct = 55;

// Entry 128 is the reflected polynomial itself. The register comes back without the final
// inversion, so the digits give 0x1CF96D7C, the complement of the usual CRC-32C check value
// 0xE3069283.
TEST(Crc32cTest, TableAndRegisterAreTheCastagnoliOnes) {
  crc32cInitTable();
  EXPECT_EQ(crc32cTableEntry(0), 0u);
  EXPECT_EQ(crc32cTableEntry(1), 0xF26B8303u);
  EXPECT_EQ(crc32cTableEntry(128), 0x82F63B78u);
  EXPECT_EQ(crc32cTableEntry(255), 0xAD7D5351u);
  const char* check = "123456789";
  EXPECT_EQ(crc32cUpdate(reinterpret_cast<const uint8_t*>(check), 9, CRC32C_INITIAL), 0x1CF96D7Cu);
  // In pieces, and against the bit-by-bit register of the test kit.
  qff::Bytes data = qff::pattern(1000, 9);
  uint32_t split = crc32cUpdate(data.data(), 333, CRC32C_INITIAL);
  split = crc32cUpdate(data.data() + 333, data.size() - 333, split);
  EXPECT_EQ(split, qff::crc32c(CRC32C_INITIAL, data.data(), data.size()));
}

class QffImageTest : public testing::Test {
 protected:
  void SetUp() override {
    STATUS_Reset();
    crc32cInitTable();
    // The fill covers the padding as well; without it, memcmp in headerUntouched() would compare
    // indeterminate bytes.
    std::memset(&header_, 0xEE, sizeof header_);
    std::memset(&untouched_, 0xEE, sizeof untouched_);
  }
  void TearDown() override { STATUS_Reset(); }

  int32_t parse(const qff::Bytes& file, uint32_t product = kProduct,
                const QffSectionLimits& limits = QFF_NO_LIMITS) {
    return parseQffImage(header_, file.data(), file.size(), product, limits);
  }
  bool headerUntouched() const { return std::memcmp(&header_, &untouched_, sizeof header_) == 0; }

  // The crc column of every status line printed while the image is checked.
  // Percentages start from one that no check reports, so no report of the
  // check is taken for a repeat.
  std::vector<std::vector<int>> crcProgress(const qff::Bytes& file) {
    // Sent before STATUS_Init turns the lines on, so it prints nothing and only prepares the
    // filter. STATUS_Init keeps the remembered percentage, and the first real report of 0 then
    // differs from 42 and gets its line.
    STATUS_Event(STATUS_CRC_PERCENT, 42);
    STATUS_Init(true, 0, 0, 1, kProduct, nullptr);
    StatusCapture out;
    result_ = parse(file);
    std::vector<std::vector<int>> progress;
    for (const std::string& line : out.lines()) progress.push_back(column(line, "crc"));
    return progress;
  }

  QffHeader header_;
  QffHeader untouched_;
  int32_t result_ = 0;
};

TEST_F(QffImageTest, GoodImageFillsTheHeader) {
  qff::Image image = qff::Builder(kProduct)
                         .section(qff::pattern(100, 0))
                         .section(qff::pattern(37, 1))
                         .section({})
                         .reversedLayout()
                         .gap(5)
                         .build();
  ASSERT_EQ(parse(image.file), QFF_IMAGE_GOOD);
  EXPECT_EQ(header_.formatId, QFF_FORMAT_ID);
  EXPECT_EQ(header_.magic, 140989193u);
  EXPECT_EQ(header_.productId, kProduct);
  EXPECT_EQ(header_.numSections, 3u);
  for (size_t s = 0; s < 3; ++s) {
    EXPECT_EQ(header_.offset[s], image.offsets[s]);
    EXPECT_EQ(header_.size[s], image.sections[s].size());
  }
  EXPECT_GT(header_.offset[0], header_.offset[1]);  // the layout order does not matter
  // The status record saw the count and every section checked.
  EXPECT_EQ(STATUS_Get().sections, 3);
  EXPECT_EQ(STATUS_Get().crc[0], 100);
  EXPECT_EQ(STATUS_Get().crc[2], 100);
}

TEST_F(QffImageTest, ProgressRunsFromTheLastSectionInChunks) {
  // Section 1 is empty (start and done only); section 0 of 0x10001 bytes is
  // two chunks, reported as 0 and 99.
  qff::Image image = qff::productImage(kProduct, {0x10001, 0});
  // One inner list per line: the count, start (shown as 1) and end of section 1, then start, two
  // chunks and end of section 0. The second chunk begins at byte 65536 of 65537, and 65536 * 100 /
  // 65537 rounds down to 99.
  std::vector<std::vector<int>> expected = {{0, 0},   {0, 1},    {0, 100},  {1, 100},
                                            {0, 100}, {99, 100}, {100, 100}};
  EXPECT_EQ(crcProgress(image.file), expected);
  EXPECT_EQ(result_, QFF_IMAGE_GOOD);

  // One chunk of exactly 0x10000 bytes: one report of 0.
  STATUS_Reset();
  image = qff::productImage(kProduct, {0x10000});
  expected = {{0}, {1}, {0}, {100}};
  EXPECT_EQ(crcProgress(image.file), expected);
  EXPECT_EQ(result_, QFF_IMAGE_GOOD);
}

// With no section, no byte enters the register, so the result is its start value. The single line
// comes from the section count and lists nothing.
TEST_F(QffImageTest, ImageWithoutSectionsReportsTheCountAndFails) {
  qff::Image image = qff::Builder(kProduct).build();
  std::vector<std::vector<int>> expected = {{}};
  EXPECT_EQ(crcProgress(image.file), expected);
  EXPECT_EQ(result_, static_cast<int32_t>(CRC32C_INITIAL));
  EXPECT_TRUE(headerUntouched());
}

TEST_F(QffImageTest, AnyChangedSectionByteLeavesTheResidue) {
  qff::Image image = qff::Builder(kProduct)
                         .section(qff::pattern(64, 0))
                         .section(qff::pattern(70, 1))
                         .section(qff::pattern(3, 2))
                         .gap(2)
                         .build();
  for (size_t s = 0; s < image.sections.size(); ++s) {
    size_t size = image.sections[s].size();
    // First, middle and last byte; the last four of section 0 are the CRC.
    for (size_t at : {size_t{0}, size / 2, size - 1, size - 4}) {
      // Section 2 has 3 bytes, so size - 4 wraps to the largest size_t and is skipped here.
      if (at >= size) continue;
      SCOPED_TRACE("section " + std::to_string(s) + " byte " + std::to_string(at));
      qff::Bytes file = image.file;
      file[image.offsets[s] + at] ^= 0x01;
      uint32_t residue = CRC32C_INITIAL;
      // Runs from the last section to the first because the CRC that brings the register to 0 ends
      // section 0. Comparing before the decrement keeps the body from seeing a wrapped index.
      for (size_t t = image.sections.size(); t-- > 0;) {
        residue = qff::crc32c(residue, file.data() + image.offsets[t], image.sections[t].size());
      }
      ASSERT_NE(residue, 0u);
      EXPECT_EQ(parse(file), static_cast<int32_t>(residue));
      EXPECT_TRUE(headerUntouched());
    }
  }
  // Bytes between sections are not part of the image.
  qff::Bytes file = image.file;
  file[image.offsets[1] - 1] ^= 0xFF;
  EXPECT_EQ(parse(file), QFF_IMAGE_GOOD);
}

// Several cases sit right at a limit: 13 bytes is one short of a header whose count fills bytes 10
// to 13, seven sections is one more than the six limits, size 3 cannot hold the four CRC bytes,
// and 24 bytes meet a store of 23. The product and store cases leave the file intact and change
// only the arguments.
TEST_F(QffImageTest, BrokenHeadersAreRefusedBeforeAnyReport) {
  const qff::Image good =
      qff::Builder(kProduct).section(qff::pattern(40, 0)).section(qff::pattern(24, 1)).build();
  struct Case {
    const char* name;
    std::function<void(qff::Bytes&)> damage;
    uint32_t product;
    QffSectionLimits limits;
  } cases[] = {
      {"format id", [](qff::Bytes& f) { qff::putU16(f, 0, 3); }, kProduct, QFF_NO_LIMITS},
      {"magic", [](qff::Bytes& f) { qff::putU32(f, 2, 0x08675308); }, kProduct, QFF_NO_LIMITS},
      {"product", [](qff::Bytes&) {}, 71, QFF_NO_LIMITS},
      {"shorter than the header", [](qff::Bytes& f) { f.resize(13); }, kProduct, QFF_NO_LIMITS},
      {"seven sections", [](qff::Bytes& f) { qff::putU32(f, 10, 7); }, kProduct, QFF_NO_LIMITS},
      {"count far beyond the file", [](qff::Bytes& f) { qff::putU32(f, 10, 0xFFFFFFFF); }, kProduct,
       QFF_NO_LIMITS},
      {"table past the end", [](qff::Bytes& f) { f.resize(qff::tableEntryAt(1) + 4); }, kProduct,
       QFF_NO_LIMITS},
      {"section past the end", [](qff::Bytes& f) { f.pop_back(); }, kProduct, QFF_NO_LIMITS},
      {"offset past the end",
       [](qff::Bytes& f) { qff::putU32(f, qff::tableEntryAt(0), static_cast<uint32_t>(f.size())); },
       kProduct, QFF_NO_LIMITS},
      {"offset and size wrap around",
       [](qff::Bytes& f) {
         // In 32 bits 0xFFFFFFF0 + 0x20 is 0x10, so a plain sum would seem to end inside the file.
         qff::putU32(f, qff::tableEntryAt(1), 0xFFFFFFF0);
         qff::putU32(f, qff::tableEntryAt(1) + 4, 0x20);
       },
       kProduct, QFF_NO_LIMITS},
      {"section 0 without room for the CRC",
       [](qff::Bytes& f) { qff::putU32(f, qff::tableEntryAt(0) + 4, 3); }, kProduct, QFF_NO_LIMITS},
      {"section over its store", [](qff::Bytes&) {}, kProduct, {{40, 23, 0, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qff::Bytes file = good.file;
    c.damage(file);
    STATUS_Reset();
    // Output has to be on here, or the empty capture below would prove nothing.
    STATUS_Init(true, 0, 0, 1, kProduct, nullptr);
    StatusCapture out;
    EXPECT_EQ(parse(file, c.product, c.limits), QFF_IMAGE_REFUSED);
    EXPECT_EQ(out.text(), "");
    EXPECT_TRUE(headerUntouched());
  }
  STATUS_Reset();
  // Sections exactly as large as their stores pass; a section that no store
  // takes may be of any size.
  EXPECT_EQ(parse(good.file, kProduct, {{40, 24, 0, 0, 0, 0}}), QFF_IMAGE_GOOD);
  EXPECT_EQ(parse(good.file, kProduct, {{40, QFF_NO_SIZE_LIMIT, 0, 0, 0, 0}}), QFF_IMAGE_GOOD);
}

// Compares the script's file byte for byte with the test kit's, so the two writers cannot drift
// apart unnoticed.
TEST_F(QffImageTest, ScriptBuilderWritesTheSameImage) {
  std::string path = testing::TempDir() + "padvane_script.qff";
  std::string command = std::string(SIM_PYTHON) + " " + QFFBUILD_SCRIPT + " " + path +
                        " --product 71 pattern:300 pattern:0 pattern:17";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  qff::Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  EXPECT_EQ(file, qff::productImage(71, {300, 0, 17}).file);
  EXPECT_EQ(parse(file, 71), QFF_IMAGE_GOOD);
}

// The cursor is passed by reference and advances by the size of each value, 2 and then 4 bytes.
TEST_F(QffImageTest, ReadersTakeLittleEndianValuesAndMoveOn) {
  const uint8_t bytes[] = {0x34, 0x12, 0x78, 0x56, 0x34, 0x12};
  const uint8_t* cursor = bytes;
  EXPECT_EQ(readU16(cursor), 0x1234);
  EXPECT_EQ(readU32(cursor), 0x12345678u);
  EXPECT_EQ(cursor, bytes + 6);
}

}  // namespace
