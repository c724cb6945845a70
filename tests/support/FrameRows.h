#pragma once

#include "protocol/Frames.h"
#include "tests/support/DeviceBytes.h"

#include <algorithm>
#include <string>
#include <utility>

// Settings texts beside the data area typed out byte by byte. The same rows check the write frame
// built from the texts and the texts read from a report, and give the exchange's tests reports
// that owe nothing to the code under test.
namespace testsupport {

// Which way a row holds. Building a frame filters and cuts, so some texts only go to bytes;
// reading a report validates nothing, so some bytes only go to texts.
enum class Way { Both, TextsToBytes, BytesToTexts };

struct FrameRow
{
    const char *name;
    Way way;
    protocol::TDeviceSettings texts;
    DataArea data;
    // Wine's code page conversion makes two bytes of a pair of surrogates where Windows makes one.
    bool surrogatePair = false;
};

// Texts in the order of the bytes beside them: the four numbers, then the object number.
inline protocol::TDeviceSettings texts(std::u16string n1, std::u16string n2, std::u16string n3,
    std::u16string n4, std::u16string object)
{
    return {std::move(object), std::move(n1), std::move(n2), std::move(n3), std::move(n4)};
}

// The data area typed field by field: exactly twelve bytes for each number, three for the object
// number. A zero byte in front of a digit is written \000, so that the digit stays a digit.
inline DataArea bytes(const char (&n1)[13], const char (&n2)[13], const char (&n3)[13],
    const char (&n4)[13], const char (&object)[4])
{
    DataArea data {};
    auto at = data.begin();
    for (const char *number : {n1, n2, n3, n4})
        at = std::copy(number, number + 12, at);
    std::copy(object, object + 3, at);
    return data;
}

// Four full numbers and an object number: what the virtual device holds when it starts, and the
// report the exchange's tests and benchmarks read.
inline const FrameRow kSampleRow {"four full numbers", Way::Both,
    texts(u"+79161234567", u"+79161234568", u"+79161234569", u"+79161234570", u"042"),
    bytes("+79161234567", "+79161234568", "+79161234569", "+79161234570", "042")};

inline const FrameRow kFrameRows[] = {
    kSampleRow,
    {"window defaults", Way::Both,
        texts(u"+79990000000", u"+79990000000", u"+79990000000", u"+79990000000", u"123"),
        bytes("+79990000000", "+79990000000", "+79990000000", "+79990000000", "123")},
    {"empty fields are zero bytes", Way::Both, texts(u"", u"", u"", u"", u""),
        bytes("\0\0\0\0\0\0\0\0\0\0\0\0", "\0\0\0\0\0\0\0\0\0\0\0\0", "\0\0\0\0\0\0\0\0\0\0\0\0",
            "\0\0\0\0\0\0\0\0\0\0\0\0", "\0\0\0")},
    {"twelve digits fill a number", Way::Both,
        texts(u"+79161234567", u"+79990000000", u"+79990000000", u"+79990000000", u"042"),
        bytes("+79161234567", "+79990000000", "+79990000000", "+79990000000", "042")},
    {"short and empty numbers, a one-digit object number", Way::Both,
        texts(u"+7916", u"+79990000000", u"+79990000000", u"", u"7"),
        bytes("+7916\0\0\0\0\0\0\0", "+79990000000", "+79990000000", "\0\0\0\0\0\0\0\0\0\0\0\0",
            "7\0\0")},
    {"an empty number and a one-digit one", Way::Both,
        texts(u"+79161234567", u"+79161234568", u"", u"8", u"042"),
        bytes("+79161234567", "+79161234568", "\0\0\0\0\0\0\0\0\0\0\0\0", "8\0\0\0\0\0\0\0\0\0\0\0",
            "042")},
    {"a two-digit number", Way::Both, texts(u"+79161234567", u"+7", u"", u"8", u"042"),
        bytes("+79161234567", "+7\0\0\0\0\0\0\0\0\0\0", "\0\0\0\0\0\0\0\0\0\0\0\0",
            "8\0\0\0\0\0\0\0\0\0\0\0", "042")},
    {"a two-digit object number", Way::Both,
        texts(u"+79161234567", u"+79161234568", u"", u"8", u"43"),
        bytes("+79161234567", "+79161234568", "\0\0\0\0\0\0\0\0\0\0\0\0", "8\0\0\0\0\0\0\0\0\0\0\0",
            "43\0")},
    {"a one-digit number behind full ones", Way::Both,
        texts(u"+79161234567", u"+79161234569", u"1", u"", u"042"),
        bytes("+79161234567", "+79161234569", "1\0\0\0\0\0\0\0\0\0\0\0", "\0\0\0\0\0\0\0\0\0\0\0\0",
            "042")},
    {"a number without a plus", Way::Both,
        texts(u"+79990000000", u"89991234567", u"+7", u"", u"123"),
        bytes("+79990000000", "89991234567\0", "+7\0\0\0\0\0\0\0\0\0\0", "\0\0\0\0\0\0\0\0\0\0\0\0",
            "123")},
    {"twelve digits without a plus", Way::Both,
        texts(u"123456789012", u"89991234567", u"+7", u"", u"123"),
        bytes("123456789012", "89991234567\0", "+7\0\0\0\0\0\0\0\0\0\0", "\0\0\0\0\0\0\0\0\0\0\0\0",
            "123")},
    {"the fourth number full", Way::Both,
        texts(u"+79990000000", u"89991234567", u"+7", u"+70000000004", u"123"),
        bytes("+79990000000", "89991234567\0", "+7\0\0\0\0\0\0\0\0\0\0", "+70000000004", "123")},

    {"twelve characters fill the field, a thirteenth is cut", Way::TextsToBytes,
        texts(u"+79161234567", u"+791612345678", u"+79990000000", u"+79990000000", u"1234"),
        bytes("+79161234567", "+79161234567", "+79990000000", "+79990000000", "123")},
    {"spaces become zero bytes where they stood", Way::TextsToBytes,
        texts(u"+7 999 123", u"+79990000000", u"+79990000000", u"+79990000000", u"7"),
        bytes("+7\000999\000123\0\0", "+79990000000", "+79990000000", "+79990000000", "7\0\0")},
    {"letters and punctuation become zero bytes", Way::TextsToBytes,
        texts(u"8(916)ab-1.2", u"+79990000000", u"Tel:+7916", u"+79990000000", u"12a"),
        bytes("8\000916\0\0\0\0001\0002", "+79990000000", "\0\0\0\0+7916\0\0\0", "+79990000000",
            "12\0")},
    {"Cyrillic letters become zero bytes", Way::TextsToBytes,
        texts(u"+79990000000", u"+7З9Ф", u"+79990000000", u"+79990000000", u"1Я2"),
        bytes("+79990000000", "+7\0009\0\0\0\0\0\0\0\0", "+79990000000", "+79990000000", "1\0002")},
    {"non-ASCII characters are one zero byte each, a pair of surrogates too", Way::TextsToBytes,
        texts(u"\U0001F600"
              u"12",
            u"\uFF11\uFF12", u"é5", u"+79990000000", u"\u20AC9"),
        bytes("\00012\0\0\0\0\0\0\0\0\0", "\0\0\0\0\0\0\0\0\0\0\0\0", "\0005\0\0\0\0\0\0\0\0\0\0",
            "+79990000000", "\0009\0"),
        true},
    {"a lone surrogate is one zero byte", Way::TextsToBytes,
        texts(u"\xD800"
              u"1",
            u"+79990000000", u"+79990000000", u"+79990000000",
            u"\xDC00"
            u"7"),
        bytes("\0001\0\0\0\0\0\0\0\0\0\0", "+79990000000", "+79990000000", "+79990000000",
            "\0007\0")},
    {"control characters and zero characters inside a text", Way::TextsToBytes,
        texts(std::u16string(u"1\0"
                             u"2\t3",
                  5),
            u"+79990000000", u"+79990000000", u"+79990000000", u"\n45"),
        bytes(
            "1\0002\0003\0\0\0\0\0\0\0", "+79990000000", "+79990000000", "+79990000000", "\00045")},

    {"a field beginning with a zero byte is empty", Way::BytesToTexts,
        texts(u"", u"", u"+79990000000", u"+79990000000", u""),
        bytes("\0007916123456\0", "\0\0\0\0\0\0\0\0\0\0\0\0", "+79990000000", "+79990000000",
            "\00012")},
    {"the object number ends at the first zero byte", Way::BytesToTexts,
        texts(u"+79990000000", u"+79990000000", u"+79990000000", u"+79990000000", u"1"),
        bytes("+79990000000", "+79990000000", "+79990000000", "+79990000000", "1\0005")},
    {"nothing is validated: letters and bytes above 0x7F as Windows-1251", Way::BytesToTexts,
        texts(
            u"abcАяЁ№€\u0098", u"+7 (916)\x7F\x01\x02Z", u"+79990000000", u"+79990000000", u"Яаё"),
        bytes("abc\xC0\xFF\xA8\xB9\x88\x98\0\0\0", "+7 (916)\x7F\x01\x02Z", "+79990000000",
            "+79990000000", "\xDF\xE0\xB8")},
};

// The row that carries these texts the given way, a two-way row carrying them both ways; nullptr
// when none is typed.
inline const FrameRow *rowFor(const protocol::TDeviceSettings &settings, Way way)
{
    for (const FrameRow &row : kFrameRows) {
        if ((row.way == Way::Both || row.way == way) && row.texts == settings)
            return &row;
    }
    return nullptr;
}

} // namespace testsupport
