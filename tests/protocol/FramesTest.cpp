/*
 * Holds the frame code to a shared table of rows in which texts and bytes stand side by side. A
 * row's way decides whether it runs from texts to a write frame, from a report to texts, or in
 * both directions, so a new case is added to the table and not here. The remaining tests cover
 * what rows can't show: the byte filter, block lengths and the Windows-1251 conversions.
 */
#include "protocol/Frames.h"

#include "tests/support/DeviceBytes.h"
#include "tests/support/FrameRows.h"
#include "tests/support/PrintSettings.h"
#include "tests/support/Wine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace protocol;
using testsupport::FrameRow;
using testsupport::kFrameRows;
using testsupport::Way;

// Every row that goes from texts to bytes: the frame is its data area and 29 zero bytes.
TEST(SettingsWriteFrame, BuildsTheBytesTheDeviceExpects)
{
    // Remembered until the loop ends, because GTEST_SKIP returns from the test and would drop the
    // rows still to come.
    bool skippedPair = false;
    for (const FrameRow &row : kFrameRows) {
        if (row.way == Way::BytesToTexts)
            continue;
        SCOPED_TRACE(row.name);
        if (row.surrogatePair && testsupport::RunningUnderWine()) {
            skippedPair = true;
            continue;
        }
        const SettingsWriteFrame frame = BuildSettingsWriteFrame(row.texts);
        EXPECT_EQ(std::vector<std::uint8_t>(frame.begin(), frame.end()),
            testsupport::writeFrame(row.data));
    }
    if (skippedPair)
        GTEST_SKIP() << "Wine's WideCharToMultiByte makes two '?' of a surrogate pair where "
                        "Windows makes one; the other cases passed";
}

TEST(SettingsWriteFrame, KeepPhoneCharsZeroesAllButPlusAndDigitsInPlace)
{
    std::vector<std::uint8_t> bytes;
    // The counter is an int: a std::uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int b = 0; b < 256; ++b)
        bytes.push_back(static_cast<std::uint8_t>(b));
    KeepPhoneChars(bytes.data(), bytes.size());
    for (int b = 0; b < 256; ++b) {
        const bool kept = b == 0x2B || (b >= 0x30 && b <= 0x39);
        EXPECT_EQ(bytes[b], kept ? b : 0) << "byte " << b;
    }
}

// Every row that goes from bytes to texts, whatever the report's last byte.
TEST(SettingsReport, SplitsIntoTheFiveFields)
{
    for (const FrameRow &row : kFrameRows) {
        if (row.way == Way::TextsToBytes)
            continue;
        // The last byte is no part of the five texts, so both values must parse alike.
        // std::to_string prints 0x37 as 55 in the trace.
        for (const std::uint8_t last : {0x00, 0x37}) {
            SCOPED_TRACE(std::string(row.name) + ", last byte " + std::to_string(last));
            const std::vector<std::uint8_t> block = testsupport::report(row.data, last);
            ASSERT_EQ(block.size(), 52u);
            const auto settings = ParseSettingsReport(block.data(), block.size());
            ASSERT_TRUE(settings.has_value());
            EXPECT_EQ(*settings, row.texts);
        }
    }
}

TEST(SettingsReport, ShortBlockYieldsNothingLongerBlockUsesFirst52Bytes)
{
    std::vector<std::uint8_t> block = testsupport::report(testsupport::kSampleRow.data);
    EXPECT_FALSE(ParseSettingsReport(block.data(), 51).has_value());
    EXPECT_FALSE(ParseSettingsReport(block.data(), 0).has_value());
    // The length is sufficient here, so the null pointer alone has to be the ground for refusal.
    EXPECT_FALSE(ParseSettingsReport(nullptr, 52).has_value());

    // This is byte 53. If it were read, the object number 042 or another field could change.
    block.push_back('9');
    const auto settings = ParseSettingsReport(block.data(), block.size());
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->objectNumber, u"042");
}

TEST(CodePage, Windows1251BothWays)
{
    // Every byte decodes to a character that encodes back to the same byte.
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::u16string text = FromAnsi(byte);
        ASSERT_EQ(text.size(), 1u) << "byte " << b;
        EXPECT_EQ(ToAnsi(text), byte) << "byte " << b;
    }
    EXPECT_EQ(FromAnsi("\xC0\xDF\xE0\xFF\xA8\xB8"), u"АЯаяЁё");
    EXPECT_EQ(ToAnsi(u"Велрис-М"), "\xC2\xE5\xEB\xF0\xE8\xF1-\xCC");
    // Windows-1251 has none of these three characters. Each becomes one '?', and ä does not turn
    // into a plain a.
    EXPECT_EQ(ToAnsi(u"äß\u4E2D"), "???");
}
