#include "protocol/Frames.h"

#include "tests/support/Wine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace protocol;

namespace {

// Field bytes typed out by hand: 12 for a number, 3 for the object number.
std::string field(const char *bytes, std::size_t size)
{
    return std::string(bytes, size);
}
std::string num(const char (&bytes)[13])
{
    return field(bytes, 12);
}
std::string obj(const char (&bytes)[4])
{
    return field(bytes, 3);
}

std::vector<std::uint8_t> frameOf(const std::string &n1, const std::string &n2,
    const std::string &n3, const std::string &n4, const std::string &object)
{
    const std::string data = n1 + n2 + n3 + n4 + object;
    std::vector<std::uint8_t> frame(data.begin(), data.end());
    frame.resize(80, 0);
    return frame;
}

TDeviceSettings texts(std::u16string n1, std::u16string n2, std::u16string n3, std::u16string n4,
    std::u16string object)
{
    return TDeviceSettings {object, n1, n2, n3, n4};
}

const std::string kDefault = num("+79990000000");
const std::string kEmpty = num("\0\0\0\0\0\0\0\0\0\0\0\0");

struct WriteCase
{
    const char *name;
    TDeviceSettings input;
    std::vector<std::uint8_t> expected;
    bool surrogatePair = false;
};

} // namespace

TEST(SettingsWriteFrame, BuildsTheBytesTheDeviceExpects)
{
    const std::u16string d = u"+79990000000";
    const WriteCase cases[] = {
        {"window defaults", texts(d, d, d, d, u"123"),
            frameOf(kDefault, kDefault, kDefault, kDefault, obj("123"))},
        {"twelve characters fill the field, a thirteenth is cut",
            texts(u"+79161234567", u"+791612345678", d, d, u"1234"),
            frameOf(num("+79161234567"), num("+79161234567"), kDefault, kDefault, obj("123"))},
        {"empty fields are zero bytes", texts(u"", u"", u"", u"", u""),
            frameOf(kEmpty, kEmpty, kEmpty, kEmpty, obj("\0\0\0"))},
        {"spaces become zero bytes where they stood", texts(u"+7 999 123", d, d, d, u"7"),
            frameOf(num("+7\0"
                        "999\0"
                        "123\0\0"),
                kDefault, kDefault, kDefault, obj("7\0\0"))},
        {"letters and punctuation become zero bytes",
            texts(u"8(916)ab-1.2", d, u"Tel:+7916", d, u"12a"),
            frameOf(num("8\0"
                        "916\0\0\0\0"
                        "1\0"
                        "2"),
                kDefault, num("\0\0\0\0+7916\0\0\0"), kDefault, obj("12\0"))},
        {"Cyrillic letters become zero bytes", texts(d, u"+7З9Ф", d, d, u"1Я2"),
            frameOf(kDefault,
                num("+7\0"
                    "9\0\0\0\0\0\0\0\0"),
                kDefault, kDefault,
                obj("1\0"
                    "2"))},
        {"non-ASCII characters are one zero byte each, a pair of surrogates too",
            texts(u"\U0001F600"
                  u"12",
                u"\uFF11\uFF12", u"é5", d, u"\u20AC9"),
            frameOf(num("\0"
                        "12\0\0\0\0\0\0\0\0\0"),
                kEmpty,
                num("\0"
                    "5\0\0\0\0\0\0\0\0\0\0"),
                kDefault,
                obj("\0"
                    "9\0")),
            true},
        {"a lone surrogate is one zero byte",
            texts(u"\xD800"
                  u"1",
                d, d, d,
                u"\xDC00"
                u"7"),
            frameOf(num("\0"
                        "1\0\0\0\0\0\0\0\0\0\0"),
                kDefault, kDefault, kDefault,
                obj("\0"
                    "7\0"))},
        {"control characters and zero characters inside a text",
            texts(std::u16string(u"1\0"
                                 u"2\t3",
                      5),
                d, d, d, u"\n45"),
            frameOf(num("1\0"
                        "2\0"
                        "3\0\0\0\0\0\0\0"),
                kDefault, kDefault, kDefault,
                obj("\0"
                    "45"))},
    };
    bool skippedPair = false;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.surrogatePair && testsupport::RunningUnderWine()) {
            skippedPair = true;
            continue;
        }
        const SettingsWriteFrame frame = BuildSettingsWriteFrame(c.input);
        EXPECT_EQ(std::vector<std::uint8_t>(frame.begin(), frame.end()), c.expected);
    }
    if (skippedPair)
        GTEST_SKIP() << "Wine's WideCharToMultiByte makes two '?' of a surrogate pair where "
                        "Windows makes one; the other cases passed";
}

TEST(SettingsWriteFrame, KeepPhoneCharsZeroesAllButPlusAndDigitsInPlace)
{
    std::vector<std::uint8_t> bytes;
    for (int b = 0; b < 256; ++b)
        bytes.push_back(static_cast<std::uint8_t>(b));
    KeepPhoneChars(bytes.data(), bytes.size());
    for (int b = 0; b < 256; ++b) {
        const bool kept = b == 0x2B || (b >= 0x30 && b <= 0x39);
        EXPECT_EQ(bytes[b], kept ? b : 0) << "byte " << b;
    }
}

namespace {

std::vector<std::uint8_t> reportOf(const std::string &n1, const std::string &n2,
    const std::string &n3, const std::string &n4, const std::string &object, std::uint8_t last = 0)
{
    const std::string data = n1 + n2 + n3 + n4 + object;
    std::vector<std::uint8_t> block(data.begin(), data.end());
    block.push_back(last);
    return block;
}

struct ReportCase
{
    const char *name;
    std::vector<std::uint8_t> block;
    TDeviceSettings expected;
};

} // namespace

TEST(SettingsReport, SplitsIntoTheFiveFields)
{
    const std::u16string d = u"+79990000000";
    const ReportCase cases[] = {
        {"twelve non-zero bytes show all twelve characters",
            reportOf(num("+79161234567"), kDefault, kDefault, kDefault, obj("042")),
            texts(u"+79161234567", d, d, d, u"042")},
        {"a field beginning with a zero byte is empty",
            reportOf(num("\0"
                         "7916123456\0"),
                kEmpty, kDefault, kDefault,
                obj("\0"
                    "12")),
            texts(u"", u"", d, d, u"")},
        {"the object number ends at the first zero byte",
            reportOf(kDefault, kDefault, kDefault, kDefault,
                obj("1\0"
                    "5")),
            texts(d, d, d, d, u"1")},
        {"the last byte is not interpreted",
            reportOf(kDefault, kDefault, kDefault, kDefault, obj("999"), 0x37),
            texts(d, d, d, d, u"999")},
        {"nothing is validated: letters and bytes above 0x7F as Windows-1251",
            reportOf(num("abc\xC0\xFF\xA8\xB9\x88\x98\0\0\0"), num("+7 (916)\x7F\x01\x02Z"),
                kDefault, kDefault, obj("\xDF\xE0\xB8")),
            texts(u"abcАяЁ№€\u0098", u"+7 (916)\x7F\x01\x02Z", d, d, u"Яаё")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.block.size(), 52u);
        const auto settings = ParseSettingsReport(c.block.data(), c.block.size());
        ASSERT_TRUE(settings.has_value());
        EXPECT_EQ(*settings, c.expected);
    }
}

TEST(SettingsReport, ShortBlockYieldsNothingLongerBlockUsesFirst52Bytes)
{
    std::vector<std::uint8_t> block = reportOf(kDefault, kDefault, kDefault, kDefault, obj("123"));
    EXPECT_FALSE(ParseSettingsReport(block.data(), 51).has_value());
    EXPECT_FALSE(ParseSettingsReport(block.data(), 0).has_value());
    EXPECT_FALSE(ParseSettingsReport(nullptr, 52).has_value());

    block.push_back('9');
    const auto settings = ParseSettingsReport(block.data(), block.size());
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->objectNumber, u"123");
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
    EXPECT_EQ(ToAnsi(u"äß\u4E2D"), "???");
}
