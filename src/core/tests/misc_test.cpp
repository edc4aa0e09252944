/*
 * Checks three small helpers: build-date text from a compiler date, picking a language text by
 * index, and tick-keyed coding of instrument info.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/build_date.h"
#include "core/instrument_info.h"
#include "core/language.h"

namespace kq {
namespace {

TEST(BuildDate, FromCompilerDate) {
  EXPECT_EQ(BuildDateText("Jan 23 2019"), "2019.01.23");
  // A space-padded day becomes two digits, and the month name becomes its number.
  EXPECT_EQ(BuildDateText("Dec  3 2026"), "2026.12.03");
  EXPECT_EQ(BuildDateText("Oct 10 2025"), "2025.10.10");
}

TEST(Language, SelectsByIndex) {
  EXPECT_EQ(SelectLanguageText(0, "a", "b", "c"), "a");
  EXPECT_EQ(SelectLanguageText(2, "a", "b", "c"), "c");
  // Any index outside 0..2 gives an empty text.
  EXPECT_EQ(SelectLanguageText(3, "a", "b", "c"), "");
  EXPECT_EQ(SelectLanguageText(-1, "a", "b", "c"), "");
}

TEST(InstrumentInfoCoding, DifferentTicksDecodeToSameValues) {
  InstrumentInfo info;
  info.words = {0, 123, 0xDEADBEEF, 1, 2, 205, 110, 20190123, 0xFFFFFFFF};
  const auto a = EncodeInstrumentInfo(info, 1000);
  const auto b = EncodeInstrumentInfo(info, 0xFFFFFFF0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(DecodeInstrumentInfo(a, 1000), info);
  EXPECT_EQ(DecodeInstrumentInfo(b, 0xFFFFFFF0u), info);
  // Decoding needs the same tick; a tick that is one off does not give the words back.
  EXPECT_NE(DecodeInstrumentInfo(a, 1001), info);
}

}  // namespace
}  // namespace kq
