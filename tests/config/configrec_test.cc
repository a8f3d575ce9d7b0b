/*
 * Pins the 423-byte form of the configuration record and the number conversions used with it. The
 * tests fill a configrec or decode bytes into it, encode it again and compare with bytes written
 * out by hand, so a moved or resized field is noticed even if encoder and decoder agree with each
 * other. The text helpers and the creation values are checked on the same record, including the
 * bytes they must leave alone. The decimal and 16-bit conversions at the end need no record.
 */
#include "config/configrec.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "config/config_file.h"
#include "support/test_util.h"
#include "util/decimal.h"

namespace tkcfg {
namespace {

// The program's encoding, which these tests hold to literal bytes.
std::string encoded(const configrec& c) {
  const RecordImage img = encode_record(c);
  return std::string(img.data(), img.size());
}

// Lowest byte first: le(0x0102, 2) gives 02 01. Negative values are passed as their two's
// complement pattern, such as 0xfffe for the -2 of firstrun.
std::string le(uint32_t v, int width) {
  std::string s;
  for (int i = 0; i < width; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

TEST(ConfigRecord, FieldsAtTheirOffsets) {
  configrec c{};
  c.day = 0x0102;
  c.firstrun = -2;
  c.tot_days = 3;
  c.added = 1;
  c.add_path = 1;
  c.old_man_game = 2;
  c.arena_o_power = 7;
  c.interest = 4;
  c.fairy_cost = 10000;
  set_field_text(c.lord_dir, "C:\\LORD\\");
  set_field_text(c.tk_dir, "C:\\LORD\\VOVIVI\\");
  set_field_text(c.under_pass, "Silver Ravens");
  c.hp_cost = 11;
  c.level_cost = 100000;
  c.horse_cost = -5;
  c.str_cost = 13;
  c.def_cost = 14;
  c.rob_cost = 0x7f000001;

  std::string expected(423, '\0');
  // Replaces as many bytes as it is given, so the image keeps its 423 bytes, and places not named
  // below must be zero in the encoded record.
  auto at = [&](size_t off, const std::string& bytes) {
    expected.replace(off, bytes.size(), bytes);
  };
  at(0, le(0x0102, 2));
  at(2, le(0xfffe, 2));
  at(4, le(3, 2));
  at(6, le(1, 2));
  at(8, le(1, 2));
  at(10, le(2, 2));
  at(12, le(7, 2));
  at(14, le(4, 2));
  at(16, le(10000, 4));
  at(20, "C:\\LORD\\");
  at(288, "C:\\LORD\\VOVIVI\\");
  at(369, "Silver Ravens");
  // under_pass takes the 30 bytes from 369 to 398, so hp_cost starts at an odd offset. The record
  // is packed; alignment padding would shift the costs.
  at(399, le(11, 4));
  at(403, le(100000, 4));
  at(407, le(0xfffffffb, 4));
  at(411, le(13, 4));
  at(415, le(14, 4));
  at(419, le(0x7f000001, 4));
  EXPECT_EQ(encoded(c), expected);
}

TEST(ConfigRecord, DecodeEncodeRoundTripsEveryByte) {
  std::string bytes(423, '\0');
  // The factor 37 is odd, so 256 successive bytes are all different (11, 48, 85 and so on), and a
  // swapped or shifted byte shows. Reserved bytes and those after a text's NUL are covered too.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  configrec c{};
  decode_record_prefix(&c, bytes.data(), bytes.size());
  EXPECT_EQ(encoded(c), bytes);
}

TEST(ConfigRecord, ShortPrefixReplacesOnlyLeadingBytes) {
  configrec c{};
  c.hp_cost = 99;
  set_field_text(c.under_pass, "KEEP");
  std::string prefix(100, '\x11');
  decode_record_prefix(&c, prefix.data(), prefix.size());
  std::string img = encoded(c);
  EXPECT_EQ(img.substr(0, 100), prefix);
  EXPECT_EQ(c.hp_cost, 99);
  EXPECT_EQ(field_text(c.under_pass), "KEEP");
  // The 269 bytes run from the end of the prefix to offset 369, where under_pass begins.
  EXPECT_EQ(img.substr(100, 269), std::string(269, '\0'));
}

TEST(ConfigRecord, SetFieldTextKeepsBytesAfterTheNul) {
  configrec c{};
  set_field_text(c.lord_dir, "ABCDEFGH");
  set_field_text(c.lord_dir, "XY");
  // The NUL after XY overwrites the C, and DEFGH stays from the earlier text. The length of 9 is
  // given because the literal contains NULs.
  EXPECT_EQ(std::string(c.lord_dir, 9), std::string("XY\0DEFGH\0", 9));
  EXPECT_EQ(field_text(c.lord_dir), "XY");
}

// The field has 30 bytes, one of them for the NUL, so 29 of the 40 characters fit.
TEST(ConfigRecord, SetFieldTextCutsToCapacity) {
  configrec c{};
  set_field_text(c.under_pass, std::string(40, 'P'));
  EXPECT_EQ(field_text(c.under_pass), std::string(29, 'P'));
  EXPECT_EQ(c.under_pass[29], '\0');
}

// A record from a file may fill all 30 bytes. Reading has to stop at the field's end and not run
// on into hp_cost.
TEST(ConfigRecord, FieldWithoutNulReadsToItsEnd) {
  configrec c{};
  std::memset(c.under_pass, 'Z', sizeof c.under_pass);
  EXPECT_EQ(field_text(c.under_pass), std::string(30, 'Z'));
}

TEST(ConfigRecord, CreationValuesAreTheFirstStartsBytes) {
  configrec c{};
  set_creation_values(&c);
  EXPECT_EQ(encoded(c), test::creation_image());
  EXPECT_EQ(test::image_of(test::creation_record()), test::creation_image());
}

TEST(ConfigRecord, CreationValuesKeepPricesAndArena) {
  configrec c{};
  c.arena_o_power = 3;
  c.hp_cost = 5;
  c.rob_cost = 6;
  c.res1[0] = 'x';
  // Resets some fields and passes over others: the reserved byte becomes zero, but the arena value
  // and the prices stay. The full creation image therefore needs a record that was zeroed first.
  set_creation_values(&c);
  EXPECT_EQ(c.arena_o_power, 3);
  EXPECT_EQ(c.hp_cost, 5);
  EXPECT_EQ(c.rob_cost, 6);
  EXPECT_EQ(c.res1[0], '\0');
  EXPECT_EQ(c.old_man_game, 2);
  EXPECT_EQ(c.interest, 4);
  EXPECT_EQ(c.fairy_cost, 10000);
  EXPECT_EQ(field_text(c.lord_dir), "C:\\LORD\\");
  EXPECT_EQ(field_text(c.tk_dir), "C:\\LORD\\VOVIVI\\");
  EXPECT_EQ(field_text(c.under_pass), "Silver Ravens");
}

struct DecimalCase {
  const char* text;
  int32_t value;
};

// Printed through std::string to get quotes and escapes, which make blanks and tabs in the text
// visible.
void PrintTo(const DecimalCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(std::string(c.text)) << " -> " << c.value;
}

class DecimalTest : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalTest, Converts) {
  EXPECT_EQ(decimal_value(GetParam().text), GetParam().value);
}

// Leading blanks and one sign are accepted, and the number ends at the first other character, so
// "- 5" gives 0. Too large values wrap to 32 bits: 4294967297 is 2^32 + 1 and gives 1.
INSTANTIATE_TEST_SUITE_P(
    Conversion, DecimalTest,
    ::testing::Values(DecimalCase{"", 0}, DecimalCase{"abc", 0},
                      DecimalCase{"-", 0}, DecimalCase{" 12ab", 12},
                      DecimalCase{"\t+7", 7}, DecimalCase{"-9", -9},
                      DecimalCase{"5x", 5}, DecimalCase{"1234567", 1234567},
                      DecimalCase{"2147483647", 2147483647},
                      DecimalCase{"2147483648", INT32_MIN},
                      DecimalCase{"4294967297", 1}, DecimalCase{"- 5", 0}));

TEST(Low16, TakesLowBits) {
  // 70000 - 65536 = 4464. Bit 15 is the sign, so 32768 turns negative below.
  EXPECT_EQ(low16(70000), 4464);
  EXPECT_EQ(low16(-1), -1);
  EXPECT_EQ(low16(32768), -32768);
}

}  // namespace
}  // namespace tkcfg
