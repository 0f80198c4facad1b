/*
 * Exercises the readers of the MASTER, EMASTER, XMASTER and price files on byte images built in
 * memory. The usual path is to let the fixture writer build a well-formed image, overwrite chosen
 * bytes, hand pointer and length to a reader, and compare counts, filled records, or the text
 * written. Dump tests capture standard output and standard error separately and compare the
 * warnings word for word. Price tests render rows through a temporary file or a stream with chosen
 * failures. Number decoding is checked first, because the later expectations on dates and prices
 * rest on it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "ms_file/data_file_reader.h"
#include "ms_file/emaster_file_reader.h"
#include "ms_file/field_access.h"
#include "ms_file/master_file_reader.h"
#include "ms_file/master_record.h"
#include "ms_file/mbf.h"
#include "ms_file/render_settings.h"
#include "ms_file/xmaster_file_reader.h"
#include "number_text/float_text.h"
#include "support/fixture_dir.h"
#include "support/fixture_writer.h"

#ifdef __GLIBC__
#include <unistd.h>
#endif

namespace {

using fx::Bytes;
using fx::Security;

// Comparing bit patterns instead of floats tells -0 from +0 and shows any rounding difference. The
// copy through memcpy is the defined way to read a float's bytes as an integer.
uint32_t bits_of(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The readers take their length as int32_t; the fixture images are far below that limit, so the
// narrowing loses nothing.
int32_t size_of(const Bytes& image) { return static_cast<int32_t>(image.size()); }

// Keeps the two streams apart, since the dumps write data lines to one and warnings to the other.
struct Output {
    std::string out;
    std::string err;
};

// Runs f with standard output and standard error captured.
Output capture(const std::function<void()>& f) {
    // Both captures must begin before f runs and be collected after it returns. Only one capture
    // per stream can be active, so f may not start another.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    Output o;
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    return o;
}

// The width must be at least the length of the text: the subtraction is unsigned and would
// otherwise wrap to a huge count.
std::string pad(const std::string& text, size_t width) {
    return text + std::string(width - text.size(), ' ');
}

// Spells the full line a dump writes, for example "warning: MASTER: header: byte 1 is not 0" with
// its newline. Several such lines are joined when one change breaks several rules.
std::string warning(const char* subject, const std::string& detail) {
    return std::string("warning: ") + subject + ": " + detail + "\n";
}

// One way to break a well-formed image, and the stderr the dump must then write.
struct RuleCase {
    // Printed when a check fails, to tell which row of the table it was.
    const char* what;
    // Gets an image of its own by reference and may resize it as well as change bytes.
    std::function<void(Bytes&)> brk;
    // Compared with the whole of standard error, so an additional warning fails the case too; an
    // empty text demands silence.
    std::string err;
};

// ---------------------------------------------------------------- fixture writer

TEST(FixtureWriter, EncodesMbfFromTheFormat) {
    // The top byte is the exponent with 129 standing for 2^0, then comes the sign bit and 23
    // fraction bits. 10.0 is 1.25 * 2^3, so the exponent is 129 + 3 = 0x84 and the fraction 0.25
    // gives 0x200000. For 1050103 the exponent is 129 + 20 = 0x95, and the remainder 1527 shifted
    // left by 3 is 0x2FB8.
    const std::pair<double, uint32_t> cases[] = {
        {0.0, 0x00000000}, {1.0, 0x81000000},       {-1.0, 0x81800000},    {10.0, 0x84200000},
        {0.5, 0x80000000}, {1050103.0, 0x95002FB8}, {0x1p-126, 0x03000000}};
    for (const auto& [value, bits] : cases) EXPECT_EQ(fx::mbf_bits(value), bits) << value;
}

TEST(FixtureWriter, WritesWellFormedHeaders) {
    // The header fills one slot of record size, so record r begins at r * 53 and one security
    // takes 106 bytes. The byte offsets used by the MASTER tests below depend on this layout.
    const Bytes m = fx::master_image({{3, "ABC", "ABC Corp", 'I', 6}});
    ASSERT_EQ(m.size(), 2u * 53);
    EXPECT_EQ(m[0], 1);          // cntRec
    EXPECT_EQ(m[2], 1);          // maxRec
    EXPECT_EQ(m[53], 3);         // file number
    EXPECT_EQ(m[54], 101);       // format number
    EXPECT_EQ(m[56], 24);        // record length 4 x fields
    EXPECT_EQ(m[57], 6);         // fields
    EXPECT_EQ(m[53 + 33], 'I');  // periodicity

    // Two file numbers above 255 need both bytes of the field at offset 65, low byte first: 0x00
    // and 0x01 make 256.
    const Bytes x = fx::xmaster_image({{256, "ABC", "ABC Corp"}, {257, "DEF", "DEF Corp"}});
    ASSERT_EQ(x.size(), 3u * 150);
    EXPECT_EQ(std::vector<uint8_t>(x.begin(), x.begin() + 4),
              (std::vector<uint8_t>{0x5D, 0xFE, 'X', 'M'}));
    EXPECT_EQ(x[10], 2);
    EXPECT_EQ(x[14], 2);
    // This field holds the record count plus one: two records give 3.
    EXPECT_EQ(x[18], 3);
    EXPECT_EQ(x[150], 0x01);
    EXPECT_EQ(x[150 + 65] | (x[150 + 66] << 8), 256);

    // The bit set 0x1F has five bits, so a record is 5 * 4 = 20 bytes. The header takes one
    // record's room as well, which makes 40 bytes and a stored count of 2 for a single row.
    const Bytes p = fx::price_image(0x1F, {{20050103, 1, 2, 3, 4}});
    ASSERT_EQ(p.size(), 2u * 20);
    EXPECT_EQ(p[2], 2);                                           // records including the header
    EXPECT_EQ(read_uint32(p.data(), 20), fx::mbf_bits(1050103));  // the date as YYYMMDD
}

// ---------------------------------------------------------------- MBF and numbers

TEST(MbfToFloat, DecodesKnownPatterns) {
    // Pairs the four bytes in file order, low byte first and exponent last, with the IEEE bits
    // that must come out.
    struct Case {
        uint8_t bytes[4];
        uint32_t ieee;
    };
    // For normal values the IEEE exponent is the MBF exponent less 2, and the sign moves to the
    // top. With exponent bytes 1 and 2 the significand is shifted right instead: 0x800006 >> 2 is
    // 0x200001.5, a tie that goes to the even 0x200002, while 0x800002 >> 2 is 0x200000.5 and goes
    // down to 0x200000.
    const Case cases[] = {
        {{0x00, 0x00, 0x00, 0x00}, 0x00000000},  // zero
        {{0x12, 0x34, 0xD6, 0x00}, 0x00000000},  // exponent 0: +0 whatever the rest holds
        {{0x00, 0x00, 0x00, 0x81}, 0x3F800000},  // 1.0
        {{0x00, 0x00, 0x80, 0x81}, 0xBF800000},  // -1.0
        {{0x00, 0x00, 0x00, 0x80}, 0x3F000000},  // 0.5
        {{0x00, 0x00, 0x20, 0x84}, 0x41200000},  // 10.0
        {{0xB8, 0x2F, 0x00, 0x95}, 0x49802FB8},  // 1050103.0
        {{0x00, 0x00, 0x00, 0x03}, 0x00800000},  // 2^-126, the smallest normal
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFEFFFFFF},  // the largest MBF, negative
        // Exponent bytes 1 and 2: the correctly rounded subnormal, sign kept.
        {{0x00, 0x00, 0x00, 0x02}, 0x00400000},  // 2^-127
        {{0x00, 0x00, 0x80, 0x01}, 0x80200000},  // -2^-128
        {{0x02, 0x00, 0x00, 0x01}, 0x00200000},  // tie, to even (down)
        {{0x06, 0x00, 0x00, 0x01}, 0x00200002},  // tie, to even (up)
        {{0xFF, 0xFF, 0x7F, 0x01}, 0x00400000},  // rounds up into the next binade
    };
    for (const Case& c : cases) {
        // The unary plus promotes each byte to int, so that a failure message shows hexadecimal
        // numbers and not raw characters.
        EXPECT_EQ(bits_of(mbf_to_float(c.bytes)), c.ieee)
            << std::hex << +c.bytes[0] << ' ' << +c.bytes[1] << ' ' << +c.bytes[2] << ' '
            << +c.bytes[3];
    }
}

TEST(MbfToFloat, MatchesTheFormulaForSampledPatterns) {
    // (-1)^s * 1.m * 2^(e-129), rounded once to a single; e = 0 is zero.
    for (uint64_t x = 0; x <= 0xFFFFFFFFu; x += 10007) {
        // The loop counter is 64 bits wide so that it can pass 0xFFFFFFFF and end the loop; this
        // narrowing is exact for the values that enter the body. The odd step walks through varied
        // low bytes and gives about 429,000 samples.
        const uint32_t w = static_cast<uint32_t>(x);
        const uint8_t bytes[4] = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                                  static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 24)};
        const int e = static_cast<int>(w >> 24);
        // A double holds the 24-bit significand and these exponents exactly, so the only rounding
        // is the later cast to float. 8388608 is 2^23, the weight that turns the fraction bits
        // into a value below 1.
        const double magnitude =
            e == 0 ? 0.0 : std::ldexp(1.0 + (w & 0x7FFFFF) / 8388608.0, e - 129);
        const double expected = (e != 0 && (w & 0x800000)) ? -magnitude : magnitude;
        const float got = mbf_to_float(bytes);
        // Stops at the first mismatch, which keeps one broken rule from printing hundreds of
        // thousands of failures.
        ASSERT_EQ(bits_of(got), bits_of(static_cast<float>(expected))) << std::hex << w;
    }
}

TEST(TruncateToInt32, IsDefinedForEveryValue) {
    const float inf = std::numeric_limits<float>::infinity();
    // Converting an out-of-range or NaN float to an integer is undefined in C++, so the function
    // must choose results itself: the nearer bound for large values and infinities, 0 for NaN. In
    // range it drops the fraction towards zero, so -1.9 gives -1.
    const std::pair<float, int32_t> cases[] = {
        {1.9f, 1},
        {-1.9f, -1},
        {-0.0f, 0},
        {2147483520.0f, 2147483520},  // largest single below 2^31
        {2147483648.0f, INT32_MAX},
        {-2147483648.0f, INT32_MIN},
        {3e9f, INT32_MAX},
        {-3e9f, INT32_MIN},
        {inf, INT32_MAX},
        {-inf, INT32_MIN},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(truncate_to_int32(value), expected) << value;
    }
}

TEST(DateFromYyymmdd, AddsTheCenturyAndSaturates) {
    // The value is truncated first and 19000000 added after: 1050103.9 becomes 1050103 and then
    // 20050103. The sum is capped too, since 2140000000 + 19000000 is above INT32_MAX. At the
    // lower end there is no overflow, as the addition only raises the value.
    const std::pair<float, int32_t> cases[] = {
        {991231.0f, 19991231},
        {1050103.0f, 20050103},
        {1050103.9f, 20050103},
        {0.0f, 19000000},
        {std::numeric_limits<float>::quiet_NaN(), 19000000},
        {std::numeric_limits<float>::infinity(), INT32_MAX},
        {2140000000.0f, INT32_MAX},
        {-std::numeric_limits<float>::infinity(), INT32_MIN + 19000000},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(date_from_yyymmdd(value), expected) << value;
    }
}

TEST(CenturyRule, TakesAFirstDateAfterTheLastOneCenturyEarlier) {
    struct Case {
        // The stored dates of one record, as floats in the form YYYMMDD; from and to are the
        // resulting full dates.
        float first, last;
        int32_t from, to;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // 1991231 decodes to 20991231, which lies after 20050103, so one century comes off and
    // 19991231 remains. Equal dates are left alone. A last date of 0 counts as 19000000, so a
    // first date of 20050103 is moved back to 19050103 even though the last date was simply not
    // set.
    const Case cases[] = {
        {991231.0f, 1050103.0f, 19991231, 20050103},
        {1991231.0f, 1050103.0f, 19991231, 20050103},
        {1050103.0f, 0.0f, 19050103, 19000000},
        {1050103.0f, 1050103.0f, 20050103, 20050103},
        {inf, 0.0f, INT32_MAX, 19000000},  // saturates instead of overflowing
        {-inf, -inf, INT32_MIN + 19000000, INT32_MIN + 19000000},
    };
    for (const Case& c : cases) {
        int32_t from = 0, to = 0;
        dates_with_century_rule(c.first, c.last, &from, &to);
        EXPECT_EQ(from, c.from) << c.first << ' ' << c.last;
        EXPECT_EQ(to, c.to) << c.first << ' ' << c.last;
    }
}

// ---------------------------------------------------------------- field access

TEST(CopyTrimmed, DropsTrailingBlanksAndStopsAtNul) {
    // The fields are 14 bytes wide. Text ends at the first NUL or at the width, whichever comes
    // first, and blanks are then removed from the right only; leading and inner blanks stay.
    const std::pair<std::string, std::string> cases[] = {
        {"ABC" + std::string(11, ' '), "ABC"},
        {std::string(14, ' '), ""},
        {std::string("\0BC", 3) + std::string(11, 'X'), ""},
        {"A B " + std::string(10, ' '), "A B"},
        {"  AB" + std::string(10, ' '), "  AB"},
        {"ABCDEFGHIJKLMN", "ABCDEFGHIJKLMN"},
        {std::string("AB\0 CD", 6) + std::string(8, 'X'), "AB"},
        {"AB\t" + std::string(11, ' '), "AB\t"},  // only 0x20 is a blank
    };
    for (const auto& [field, text] : cases) {
        // The field may need 14 characters plus a terminator, so bytes 0 to 14 may be written. The
        // fill character lets the check of byte 15 notice one byte too many.
        char out[20];
        std::memset(out, '#', sizeof out);
        copy_trimmed(out, reinterpret_cast<const uint8_t*>(field.data()), 14);
        EXPECT_EQ(std::string(out), text);
        EXPECT_EQ(out[15], '#') << "wrote past width + 1";
    }
}

TEST(FieldAccess, ReadsLittleEndianUnaligned) {
    // The leading 0xAA puts the multi-byte values at odd offsets. Bytes 1 to 4 give 0x84030201
    // read low byte first, and byte 4 alone is 132 unsigned or 132 - 256 = -124 signed.
    const uint8_t bytes[] = {0xAA, 0x01, 0x02, 0x03, 0x84, 0x00, 0x00, 0xC0, 0x3F};
    EXPECT_EQ(readChar(bytes, 4), -124);
    EXPECT_EQ(readUnsignedChar(bytes, 4), 0x84);
    EXPECT_EQ(read_uint16(bytes, 1), 0x0201);
    EXPECT_EQ(read_int32(bytes, 1), static_cast<int32_t>(0x84030201u));
    EXPECT_EQ(read_float32(bytes, 5), 1.5f);
    EXPECT_EQ(count_bits(0), 0);
    // 0x9F is 1001 1111 in binary, six bits. Record lengths rest on this count, four bytes per
    // bit.
    EXPECT_EQ(count_bits(0x9F), 6);
    EXPECT_EQ(count_bits(0xFF), 8);
}

// ---------------------------------------------------------------- master records

MasterRecord widest_record() {
    // Zeroing the record first supplies the NUL after the 14 symbol bytes and the 45 name bytes,
    // which the memset calls do not write.
    MasterRecord mr{};
    std::memset(mr.c_symbol, 'S', 14);
    std::memset(mr.c_long_name, 'L', 45);
    std::strcpy(mr.file_name, "F65535.MWD");
    mr.barsize = 'D';
    mr.from_date = 20050103;
    mr.to_date = 20051230;
    mr.file_number = 65535;
    mr.field_bitset = 255;
    mr.record_number = 65535;
    mr.kind = 'X';
    return mr;
}

TEST(MrToString, WritesTheWidestRowWhole) {
    // Eight bytes beyond the promised maximum act as a guard; the last check of this test looks at
    // the first of them.
    char out[MAX_SIZE_MR_STRING + 8];
    std::memset(out, '#', sizeof out);
    const int32_t n = mr_to_string(out, widest_record(), 0x3FF, '\t');
    const std::string expected = std::string(14, 'S') + "\t" + std::string(45, 'L') +
                                 "\tD\t2005-01-03\t2005-12-30\t65535\tF65535.MWD\t255\t65535\tX";
    // The texts are 14 + 45 + 1 + 10 + 10 + 5 + 10 + 3 + 5 + 1 = 104 characters, and nine
    // separators bring the row to 113. The returned length leaves out the terminator, which
    // follows at index 113.
    ASSERT_EQ(expected.size(), 113u);
    EXPECT_EQ(n, 113);
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), expected);
    EXPECT_EQ(out[113], '\0');
    EXPECT_EQ(out[MAX_SIZE_MR_STRING], '#');
}

TEST(MrToString, WritesColumnsInTableOrder) {
    MasterRecord mr = widest_record();
    std::strcpy(mr.c_symbol, "ABC");
    std::strcpy(mr.c_long_name, "A,B");
    mr.kind = 'M';
    mr.file_number = 7;
    // A date without month or day must still be written in the full ten characters, as 1900-00-00.
    mr.from_date = 19000000;
    // The order of output comes from the column table, not from the way the mask is written: 0x001
    // | 0x020 | 0x008 gives symbol, from_date and file_number. An empty mask gives an empty string
    // and length 0.
    const std::pair<uint16_t, std::string> cases[] = {
        {0x000, ""},
        {0x200, "M"},
        {0x001 | 0x020 | 0x008, "ABC,1900-00-00,7"},
        {0x002 | 0x004, "A,B,D"},  // a separator inside a name is written as it is
        {0xFC00 | 0x080, "255"},   // bits above 0x200 are ignored
    };
    for (const auto& [columns, text] : cases) {
        char out[MAX_SIZE_MR_STRING];
        const int32_t n = mr_to_string(out, mr, columns, ',');
        EXPECT_EQ(std::string(out), text) << columns;
        // The returned length must equal the text's, since callers can use it in place of counting
        // the characters again.
        EXPECT_EQ(n, static_cast<int32_t>(text.size()));
    }
}

TEST(MrHeaderToString, NamesTheColumns) {
    char out[MAX_SIZE_MR_STRING];
    // Ten names of 87 characters in total and nine separators make 96. The names follow the same
    // order as the values in the row tests above, so header and rows line up for equal masks.
    EXPECT_EQ(mr_header_to_string(out, 0x3FF, '\t'), 96);
    EXPECT_EQ(std::string(out),
              "symbol\tlong_name\tbarsize\tfrom_date\tto_date\tfile_number\tfile_name\t"
              "field_bitset\trecord_number\tkind");
    EXPECT_EQ(mr_header_to_string(out, 0x201, ';'), 11);
    EXPECT_EQ(std::string(out), "symbol;kind");
    // Without columns the buffer must still be terminated, or the text of the previous call would
    // remain visible in it.
    EXPECT_EQ(mr_header_to_string(out, 0, ';'), 0);
    EXPECT_EQ(std::string(out), "");
}

// ---------------------------------------------------------------- MASTER

Security master_security() { return {1, "ABC", "ABC Corp", 'D', 5, 0, 20050103, 20051230}; }

TEST(MasterFileReader, CountsRecordsTheImageHolds) {
    // Builds the header and three records, 212 bytes, for the variants below.
    Bytes three = fx::master_image({master_security(), master_security(), master_security()});
    Bytes short_by_one = three;
    // Leaves room for the header and two records while the header still counts three, so the count
    // must be refused as a whole instead of being cut to two.
    short_by_one.resize(3 * 53);
    Bytes trailing = three;
    // Surplus bytes after the last counted record do not invalidate the count; the dump only warns
    // about them.
    trailing.resize(4 * 53 + 10);
    // The result -1 means that the image cannot be used, whereas 0 is a proper header with no
    // records. An image shorter than the 53-byte header belongs to the first group.
    const std::pair<Bytes, int> cases[] = {
        {Bytes(52, 0), -1}, {fx::master_image({}), 0},
        {three, 3},         {short_by_one, -1},
        {trailing, 3},      {Bytes{}, -1},
    };
    for (const auto& [image, count] : cases) {
        EXPECT_EQ(MasterFileReader(image.data(), size_of(image)).countRecords(), count)
            << image.size();
    }
    // A null image gives -1 whatever length comes with it.
    EXPECT_EQ(MasterFileReader(nullptr, 100).countRecords(), -1);
}

TEST(MasterFileReader, ReadsNoRecordOutsideTheCount) {
    const Bytes image = fx::master_image({master_security()});
    const MasterFileReader reader(image.data(), size_of(image));
    EXPECT_EQ(reader.fileNumber(1), 1);
    // One record is reused for all the refused numbers, so a write by any of them would show in
    // record_number.
    MasterRecord mr{};
    for (const int r : {0, 2, -1}) {
        EXPECT_EQ(reader.fileNumber(r), -1) << r;
        // An unusable record number is not reported here; the call leaves the record as it was.
        // Callers can tell from record_number staying 0.
        reader.fillMasterRecord(mr, r);
        EXPECT_EQ(mr.record_number, 0) << r;
    }
}

TEST(MasterFileReader, FillsAMasterRecord) {
    // Two records differ in each field that is checked, so a reader that mixed up the record
    // offsets would be noticed. Record 2 begins at 2 * 53 = 106.
    Bytes image = fx::master_image(
        {master_security(), {9, "XYZ", "SIXTEEN LETTERS!", 'I', 6, 0, 21991231, 20050103}});
    // 1991231 decodes to 20991231, later than the last date 20050103, so the century rule must
    // bring it down to 19991231.
    fx::put_mbf(image, 2 * 53 + 25, 1991231);  // a first date after the last
    const MasterFileReader reader(image.data(), size_of(image));

    MasterRecord mr{};
    // The reader does not set the file name; the value placed here must still be there after the
    // call.
    std::strcpy(mr.file_name, "F9.DAT");
    reader.fillMasterRecord(mr, 2);
    EXPECT_EQ(mr.record_number, 2);
    EXPECT_EQ(mr.kind, 'M');
    EXPECT_EQ(mr.file_number, 9);
    EXPECT_EQ(mr.field_bitset, 0x9F);
    EXPECT_EQ(mr.barsize, 'I');
    EXPECT_STREQ(mr.c_symbol, "XYZ");
    EXPECT_STREQ(mr.c_long_name, "SIXTEEN LETTERS!");
    EXPECT_STREQ(mr.file_name, "F9.DAT");
    EXPECT_EQ(mr.from_date, 19991231);
    EXPECT_EQ(mr.to_date, 20050103);

    // The same reader then fills record 1. Reading record 2 before must not influence it, and its
    // dates are in order, so they pass unchanged.
    MasterRecord first{};
    reader.fillMasterRecord(first, 1);
    EXPECT_EQ(first.field_bitset, 0x1F);
    EXPECT_STREQ(first.c_long_name, "ABC Corp");
    EXPECT_EQ(first.from_date, 20050103);
    EXPECT_EQ(first.to_date, 20051230);
}

TEST(MasterFileReader, DerivesTheBitSetFromFieldCountAndPeriodicity) {
    struct Case {
        // Written into the image at record offset 33.
        char period;
        // Signed, so that the table can hold the counts -1 and -128, which the file stores as the
        // bytes 0xFF and 0x80.
        int8_t fields;
        uint8_t bitset;
    };
    // For end-of-day data n fields set the lowest n bits: 5 gives 0x1F. Intraday data spends one
    // of them on the time bit 0x80 and the rest on the lowest n - 1 bits: 6 gives 0x80 | 0x1F =
    // 0x9F. At 8 both forms meet in 0xFF.
    const Case cases[] = {
        {'D', 5, 0x1F},
        {'D', 6, 0x3F},
        {'D', 7, 0x7F},
        {'D', 8, 0xFF},
        {'I', 5, 0x8F},
        {'I', 6, 0x9F},
        {'I', 7, 0xBF},
        {'I', 8, 0xFF},
        {'W', 5, 0x1F},  // any other periodicity counts as 'D'
        // Counts outside 0..8 are taken as the nearer bound: no shift out of range.
        {'D', 0, 0x00},
        {'I', 0, 0x00},
        {'D', 9, 0xFF},
        {'I', 127, 0xFF},
        {'D', -1, 0x00},
        {'I', -128, 0x00},
    };
    for (const Case& c : cases) {
        Bytes image = fx::master_image({master_security()});
        fx::put_u8(image, 53 + 33, static_cast<uint8_t>(c.period));
        fx::put_u8(image, 53 + 4, static_cast<uint8_t>(c.fields));
        MasterRecord mr{};
        MasterFileReader(image.data(), size_of(image)).fillMasterRecord(mr, 1);
        EXPECT_EQ(mr.field_bitset, c.bitset) << c.period << ' ' << +c.fields;
    }
}

TEST(MasterFileReader, TakesAZeroDateAs1900) {
    Bytes image = fx::master_image({master_security()});
    // An exponent byte of 0 makes the number zero whatever the other bytes hold. Zero plus
    // 19000000 is the smallest date a cleared field can show, and as it lies before the last date
    // no century is taken off.
    fx::put_u32(image, 53 + 25, 0x00123456);  // exponent byte 0
    MasterRecord mr{};
    MasterFileReader(image.data(), size_of(image)).fillMasterRecord(mr, 1);
    EXPECT_EQ(mr.from_date, 19000000);
}

TEST(MasterDump, WritesHeaderAndRecordLines) {
    // The second record uses the largest file number one byte can hold and the intraday layout of
    // eight fields, 32 bytes, so that it satisfies the dump's rules and produces no warning.
    Security second = master_security();
    second.file_number = 255;
    second.fields = 8;
    second.period = 'I';
    Bytes image = fx::master_image({master_security(), second});
    // Bytes 49 to 52 are shown as one hexadecimal number and are not subject to a rule, so any
    // value may stand here.
    fx::put_u32(image, 49, 0xDEADBEEF);
    fx::put_u8(image, 2, 9);
    // Both dates become zero together; clearing only the last one would leave the first date after
    // it and draw a warning.
    fx::put_u32(image, 2 * 53 + 25, 0);                        // zero first date
    fx::put_mbf(image, 2 * 53 + 29, 0);                        // zero last date
    // The dump shows 16 bytes from offset 36, two more than the 14 of the symbol, so bytes 50 and
    // 51 appear inside the quotes. A blank and '*' are values that the rules allow there.
    fx::put_text(image, 2 * 53 + 36, "FOURTEENLETTER *", 16);  // bytes 50 and 51 join it
    const Output o = capture([&] { MasterFileReader(image.data(), size_of(image)).dump(); });
    // File numbers are padded to four places, and texts keep the blanks that pad them, unlike the
    // trimmed texts of fillMasterRecord.
    EXPECT_EQ(o.out,
              "MASTER:\t2\t9\tDEADBEEF\n"
              "F   1.dat\t20\t5\t20050103\t20051230\t'" +
                  pad("ABC", 16) + "'\t'" + pad("ABC Corp", 16) +
                  "'\n"
                  "F 255.dat\t32\t8\t19000000\t19000000\t'FOURTEENLETTER *'\t'" +
                  pad("ABC Corp", 16) + "'\n");
    EXPECT_EQ(o.err, "");
}

TEST(MasterDump, ShowsTheStoredCenturyOfTheFirstDate) {
    Bytes image = fx::master_image({master_security()});
    // The dump prints the date as stored, 1991231 + 19000000 = 20991231, and warns about the
    // order. fillMasterRecord would give 19991231 for the same bytes, so the two must not be made
    // to share the century rule.
    fx::put_mbf(image, 53 + 25, 1991231);
    fx::put_mbf(image, 53 + 29, 1050103);
    const Output o = capture([&] { MasterFileReader(image.data(), size_of(image)).dump(); });
    EXPECT_NE(o.out.find("\t20991231\t20050103\t"), std::string::npos) << o.out;
    EXPECT_EQ(o.err, warning("MASTER", "record 1: first date after last date"));
}

TEST(MasterDump, WarnsForEachBrokenRule) {
    // Offset of record 1; adding a field's offset gives its place in the image.
    const size_t r1 = 53;
    auto rec = [](const std::string& text) { return warning("MASTER", "record 1: " + text); };
    auto head = [](const std::string& text) { return warning("MASTER", "header: " + text); };
    // Each case changes one valid image so that only the listed rules break. The companion bytes
    // in the longer cases exist to keep other rules satisfied, and "well-formed" proves that the
    // starting image is silent.
    const RuleCase cases[] = {
        {"well-formed", [](Bytes&) {}, ""},
        {"header count 0",
         [](Bytes& b) {
             // Cutting the image down to the header keeps its size in step with the count of 0, so
             // the size warning stays out.
             b.resize(53);
             b[0] = 0;
         },
         head("record count is 0")},
        {"header byte 1", [](Bytes& b) { b[1] = 1; }, head("byte 1 is not 0")},
        {"maxRec 0", [](Bytes& b) { b[2] = 0; }, head("maxRec is 0 or below the count")},
        {"maxRec below count",
         [](Bytes& b) {
             // Raising the count to 2 needs a second record, or the size rule would fire as well.
             // The copy of record 1 is valid by itself, and maxRec stays at 1.
             b[0] = 2;
             b.resize(3 * 53);
             std::copy(b.begin() + 53, b.begin() + 106, b.begin() + 106);
         },
         head("maxRec is 0 or below the count")},
        {"header byte 3", [](Bytes& b) { b[3] = 1; }, head("byte 3 is not 0")},
        {"header byte 48", [](Bytes& b) { b[48] = 1; }, head("bytes 4-48 are not 0")},
        {"file number 0", [=](Bytes& b) { b[r1] = 0; }, rec("file number is 0")},
        {"format number", [=](Bytes& b) { fx::put_u16(b, r1 + 1, 100); },
         rec("format number is not 101")},
        {"record length", [=](Bytes& b) { b[r1 + 3] = 24; },
         rec("record length is not 4 x fields")},
        {"field count 4",
         [=](Bytes& b) {
             // 4 * 4 = 16 keeps the record length rule satisfied. The bit set derived from 4
             // fields has four bits, so it agrees with the count and only the range is reported.
             b[r1 + 3] = 16;
             b[r1 + 4] = 4;
         },
         rec("field count is not 5..8")},
        {"field count 9",
         [=](Bytes& b) {
             // The count is limited to 8 when the bit set is derived, so 0xFF has eight bits
             // against nine fields. That is the reason for the second warning, which a count of 4
             // does not cause.
             b[r1 + 3] = 36;
             b[r1 + 4] = 9;
         },
         rec("field count is not 5..8") + rec("field bit set does not match the field count")},
        {"field count -1",
         [=](Bytes& b) {
             // 0xFF is -1 as a signed count, and 0xFC is -4, which equals 4 * -1, so the length
             // rule holds. The derived bit set is empty and does not match -1.
             b[r1 + 3] = 0xFC;
             b[r1 + 4] = 0xFF;
         },
         rec("field count is not 5..8") + rec("field bit set does not match the field count")},
        {"byte 5", [=](Bytes& b) { b[r1 + 5] = 1; }, rec("byte 5 is not 0")},
        {"byte 6", [=](Bytes& b) { b[r1 + 6] = 1; }, rec("byte 6 is not 0")},
        {"bytes 23-24", [=](Bytes& b) { b[r1 + 24] = 1; }, rec("bytes 23-24 are not 0")},
        {"date order", [=](Bytes& b) { fx::put_mbf(b, r1 + 25, 1051231); },
         rec("first date after last date")},
        {"periodicity", [=](Bytes& b) { b[r1 + 33] = 'W'; }, rec("periodicity is not D or I")},
        {"time frame for D", [=](Bytes& b) { b[r1 + 34] = 5; },
         rec("time frame is not 0, or 1..60 for I")},
        {"time frame 61",
         [=](Bytes& b) {
             // The periodicity must become 'I' as well, as the range 1..60 counts only for
             // intraday records.
             b[r1 + 33] = 'I';
             b[r1 + 34] = 61;
         },
         rec("time frame is not 0, or 1..60 for I")},
        {"time frame 60",
         [=](Bytes& b) {
             // The upper end of the range belongs to it; together with the previous case this
             // fixes the limit between 60 and 61.
             b[r1 + 33] = 'I';
             b[r1 + 34] = 60;
         },
         ""},
        {"byte 50 NUL", [=](Bytes& b) { b[r1 + 50] = 0; }, ""},
        {"byte 50", [=](Bytes& b) { b[r1 + 50] = '*'; }, rec("byte 50 is not blank or NUL")},
        {"flag *", [=](Bytes& b) { b[r1 + 51] = '*'; }, ""},
        {"flag NUL", [=](Bytes& b) { b[r1 + 51] = 0; }, ""},
        {"flag", [=](Bytes& b) { b[r1 + 51] = 'x'; }, rec("flag is not blank, '*' or NUL")},
        {"byte 52", [=](Bytes& b) { b[r1 + 52] = 1; }, rec("byte 52 is not 0")},
        {"trailing bytes", [](Bytes& b) { b.resize(b.size() + 10); },
         head("file size does not match the record count")},
    };
    for (const RuleCase& c : cases) {
        // Built anew for each case, so that no change carries over into the next.
        Bytes image = fx::master_image({master_security()});
        c.brk(image);
        const Output o = capture([&] { MasterFileReader(image.data(), size_of(image)).dump(); });
        EXPECT_EQ(o.err, c.err) << c.what;
        // The header line must appear however the image is broken, since in all these cases the
        // header itself is present.
        EXPECT_EQ(o.out.substr(0, 7), "MASTER:") << c.what;
    }
}

TEST(MasterDump, WritesNoRecordTheImageCannotHold) {
    Bytes image = fx::master_image({master_security(), master_security()});
    // Room for the header and one record while the header counts two. Neither record may be
    // printed, not even the one that fits, since the count as a whole is refused.
    image.resize(2 * 53);
    Output o = capture([&] { MasterFileReader(image.data(), size_of(image)).dump(); });
    EXPECT_EQ(o.out, "MASTER:\t2\t2\t0\n");
    EXPECT_EQ(o.err, warning("MASTER", "header: file size does not match the record count"));

    // With fewer bytes than the header has, there is nothing to print, and the only output is the
    // warning.
    image.resize(20);
    o = capture([&] { MasterFileReader(image.data(), size_of(image)).dump(); });
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, warning("MASTER", "header: file shorter than one record"));
}

TEST(MasterDump, EndsARawTextAtTheEndOfTheImage) {
    Bytes image = fx::master_image({master_security()});
    // From offset 36 to the end of the 53-byte record are 17 bytes, one more than the symbol text
    // shows in the other dump tests. No NUL follows, so the end of the image itself must stop the
    // text.
    std::fill(image.begin() + 53 + 36, image.end(), 'A');  // symbol bytes up to the last byte
    const Output o = capture([&] { MasterFileReader(image.data(), size_of(image)).dump(); });
    EXPECT_NE(o.out.find("\t'" + std::string(17, 'A') + "'\t"), std::string::npos) << o.out;
}

#ifdef __GLIBC__
TEST(MasterDump, WritesEachRecordLineBeforeItsWarnings) {
    // Each record breaks a different rule, which makes the two warnings distinguishable in the
    // merged text.
    Bytes image = fx::master_image({master_security(), master_security()});
    image[53 + 5] = 1;
    image[2 * 53 + 6] = 1;
    // Both streams into one file, standard output unbuffered, to see the order of writes.
    std::fflush(stdout);
    // Pending output is flushed just before, so it goes to the real stream and not into the
    // captured text.
    testing::internal::CaptureStdout();
    // Keeps a copy of the original descriptor 2. While the capture is on, descriptor 1 leads to
    // the capture file, and dup2 then sends standard error there too.
    const int saved_err = dup(2);
    dup2(1, 2);
    // With buffering on, the record lines would reach the file later than the warnings, and the
    // order in the file would say nothing about the order of the calls.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    MasterFileReader(image.data(), size_of(image)).dump();
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    // Standard error must point to its old target again before the capture ends and before any
    // later test writes to it; the saved copy is then closed so that no descriptor leaks.
    dup2(saved_err, 2);
    close(saved_err);
    const std::string merged = testing::internal::GetCapturedStdout();
    const std::string line = "F   1.dat\t20\t5\t20050103\t20051230\t'" + pad("ABC", 16) + "'\t'" +
                             pad("ABC Corp", 16) + "'\n";
    EXPECT_EQ(merged, "MASTER:\t2\t2\t0\n" + line + warning("MASTER", "record 1: byte 5 is not 0") +
                          line + warning("MASTER", "record 2: byte 6 is not 0"));
}
#endif

// ---------------------------------------------------------------- EMASTER

Security emaster_security() {
    // Extends the MASTER data by a long name that begins with the short one, as the dump's rule
    // for the long name requires.
    return {1, "ABC", "ABC Corp", 'D', 5, 0, 20050103, 20051230, "ABC Corporation"};
}

TEST(EmasterFileReader, CountsRecordsTheImageHolds) {
    // Header and records are 192 bytes each, so two records take 576. Cutting to 384 leaves only
    // one of the two that are counted.
    Bytes two = fx::emaster_image({emaster_security(), emaster_security()});
    Bytes short_by_one = two;
    short_by_one.resize(2 * 192);
    const std::pair<Bytes, int> cases[] = {
        {Bytes(191, 0), -1}, {fx::emaster_image({}), 0}, {two, 2}, {short_by_one, -1}};
    for (const auto& [image, count] : cases) {
        EXPECT_EQ(EmasterFileReader(image.data(), size_of(image)).countRecords(), count)
            << image.size();
    }
    const EmasterFileReader reader(two.data(), size_of(two));
    EXPECT_EQ(reader.fileNumber(2), 1);
    EXPECT_EQ(reader.fileNumber(3), -1);
}

TEST(EmasterFileReader, FillsAMasterRecord) {
    Security s = emaster_security();
    s.file_number = 12;
    s.bitset = 0x9F;
    // Set to match 0x9F, whose time bit belongs to intraday data. EMASTER stores the bit set
    // itself, so the reader takes it over and does not derive it from the field count.
    s.period = 'I';
    s.long_name = std::string(45, 'L');
    Bytes image = fx::emaster_image({s, emaster_security()});
    // The 45 letters are followed by blanks up to byte 190, with no NUL near. The reader has to
    // trim the blanks to get the bare name.
    fx::put_text(image, 192 + 139, std::string(45, 'L'), 52);  // 45 letters, then blanks
    // EMASTER dates are IEEE singles, hence put_f32 where the MASTER tests use put_mbf. The
    // century rule applies here as well: 20991231 comes after 20051230 and becomes 19991231.
    fx::put_f32(image, 2 * 192 + 64, 1991231.0f);
    fx::put_text(image, 2 * 192 + 139, "", 52);  // all blanks: the short name stands in
    const EmasterFileReader reader(image.data(), size_of(image));

    MasterRecord mr{};
    reader.fillMasterRecord(mr, 1);
    EXPECT_EQ(mr.record_number, 1);
    EXPECT_EQ(mr.kind, 'E');
    EXPECT_EQ(mr.file_number, 12);
    EXPECT_EQ(mr.field_bitset, 0x9F);
    EXPECT_EQ(mr.barsize, 'I');
    EXPECT_STREQ(mr.c_symbol, "ABC");
    EXPECT_EQ(std::string(mr.c_long_name), std::string(45, 'L'));
    EXPECT_EQ(mr.from_date, 20050103);
    EXPECT_EQ(mr.to_date, 20051230);

    MasterRecord second{};
    reader.fillMasterRecord(second, 2);
    EXPECT_STREQ(second.c_long_name, "ABC Corp");
    EXPECT_EQ(second.from_date, 19991231);
}

TEST(EmasterFileReader, MergesALongerName) {
    Security s = emaster_security();
    Security no_long = emaster_security();
    no_long.long_name = "";
    // Record 1 has a longer name to offer, record 2 none.
    const Bytes image = fx::emaster_image({s, no_long});
    const EmasterFileReader reader(image.data(), size_of(image));
    MasterRecord mr{};
    // The record is filled by hand as if it came from MASTER. Only the name and the kind may
    // change in the merge; symbol and first date keep values that EMASTER does not contain, so an
    // overwrite would be seen.
    mr.record_number = 1;
    mr.kind = 'M';
    mr.from_date = 1;
    std::strcpy(mr.c_symbol, "M");
    std::strcpy(mr.c_long_name, "ABC");
    reader.mergeLongName(mr, 1);
    EXPECT_STREQ(mr.c_long_name, "ABC Corporation");
    EXPECT_EQ(mr.kind, 'E');
    EXPECT_STREQ(mr.c_symbol, "M");
    EXPECT_EQ(mr.from_date, 1);

    MasterRecord kept{};
    kept.kind = 'M';
    std::strcpy(kept.c_long_name, "ABC");
    // An empty long name must not replace the name already present, and the kind must stay 'M'
    // because nothing was taken from EMASTER.
    reader.mergeLongName(kept, 2);
    reader.mergeLongName(kept, 3);  // no such record
    EXPECT_STREQ(kept.c_long_name, "ABC");
    EXPECT_EQ(kept.kind, 'M');
}

TEST(EmasterDump, WritesHeaderAndRecordLines) {
    Security s = emaster_security();
    s.bitset = 0x9F;
    s.period = 'I';
    s.first_time = 93000;
    s.last_time = 160000;
    Bytes image = fx::emaster_image({s});
    // The header text lies at offset 53, right behind the four bytes from offset 49 that the dump
    // shows as the hexadecimal number ABC.
    fx::put_text(image, 53, "header text", 20, 0);
    fx::put_u32(image, 49, 0xABC);
    // Both bytes are the character '6', the version "66" that the rules accept beside 0. The dump
    // shows them as two hexadecimal numbers, 36 and 36.
    fx::put_u16(image, 192, 0x3636);
    const Output o = capture([&] { EmasterFileReader(image.data(), size_of(image)).dump(); });
    // 159 is the stored bit set 0x9F, and the 6 after it is the field count that goes with its six
    // bits. The times are printed as plain numbers, without colons, and the date near the end is
    // the separate integer field of the record.
    EXPECT_EQ(o.out,
              "EMASTER:\t1\t1\tABC\t'header text'\n"
              "F   1.dat\t159\t6\tI\t20050103\t93000\t20051230\t160000\t0\t0\t20050103\t36\t36\t"
              "'ABC'\t'ABC Corp'\t'ABC Corporation'\n");
    EXPECT_EQ(o.err, "");
}

TEST(EmasterDump, EndsTheHeaderTextAtTheEndOfTheImage) {
    Bytes image = fx::emaster_image({});
    // 192 - 53 = 139 bytes without a NUL, so the text must be ended by the image length. The only
    // warning is about the empty count.
    std::fill(image.begin() + 53, image.end(), 'T');
    const Output o = capture([&] { EmasterFileReader(image.data(), size_of(image)).dump(); });
    EXPECT_EQ(o.out, "EMASTER:\t0\t1\t0\t'" + std::string(139, 'T') + "'\n");
    EXPECT_EQ(o.err, warning("EMASTER", "header: record count is 0"));
}

TEST(EmasterDump, WarnsForEachBrokenRule) {
    const size_t r1 = 192;
    auto rec = [](const std::string& text) { return warning("EMASTER", "record 1: " + text); };
    auto head = [](const std::string& text) { return warning("EMASTER", "header: " + text); };
    // Makes the record intraday and sets its first and last time. The order and sign rules for
    // times apply to such records, whereas an end-of-day record with any time set breaks a rule of
    // its own.
    auto intraday = [=](Bytes& b, float time1, float time2) {
        b[r1 + 60] = 'I';
        fx::put_f32(b, r1 + 68, time1);
        fx::put_f32(b, r1 + 76, time2);
    };
    // The bit set is stored here and not derived, so a field count of 4 disagrees with the five
    // bits of 0x1F and gives two warnings, where the MASTER table expects one. A long name of NULs
    // counts as absent, but one of blanks must match the short name and fails.
    const RuleCase cases[] = {
        {"well-formed", [](Bytes&) {}, ""},
        {"header count 0",
         [](Bytes& b) {
             // Reduces the image to its header, so the size agrees with a count of 0 and only the
             // count is reported.
             b.resize(192);
             b[0] = 0;
         },
         head("record count is 0")},
        {"header byte 1", [](Bytes& b) { b[1] = 1; }, head("byte 1 is not 0")},
        {"maxRec 0", [](Bytes& b) { b[2] = 0; }, head("maxRec is 0 or below the count")},
        {"header byte 3", [](Bytes& b) { b[3] = 1; }, head("byte 3 is not 0")},
        {"header byte 4", [](Bytes& b) { b[4] = 1; }, head("bytes 4-48 are not 0")},
        {"short image", [](Bytes& b) { b.pop_back(); },
         head("file size does not match the record count")},
        {"version 66", [=](Bytes& b) { fx::put_u16(b, r1, 0x3636); }, ""},
        {"version", [=](Bytes& b) { fx::put_u16(b, r1, 0x3637); }, rec("version is not 0 or 66")},
        {"file number 0", [=](Bytes& b) { b[r1 + 2] = 0; }, rec("file number is 0")},
        {"byte 5", [=](Bytes& b) { b[r1 + 5] = 1; }, rec("bytes 3-5 are not 0")},
        {"field count 4", [=](Bytes& b) { b[r1 + 6] = 4; },
         rec("field count is not 5..8") + rec("field bit set does not match the field count")},
        {"bit set", [=](Bytes& b) { b[r1 + 7] = 0x3F; },
         rec("field bit set does not match the field count")},
        {"byte 8", [=](Bytes& b) { b[r1 + 8] = 1; }, rec("byte 8 is not 0")},
        {"flag *", [=](Bytes& b) { b[r1 + 9] = '*'; }, ""},
        {"flag", [=](Bytes& b) { b[r1 + 9] = 0; }, rec("flag is not blank or '*'")},
        {"byte 10", [=](Bytes& b) { b[r1 + 10] = 1; }, rec("byte 10 is not 0")},
        {"byte 31", [=](Bytes& b) { b[r1 + 31] = 1; }, rec("bytes 25-31 are not 0")},
        {"byte 48", [=](Bytes& b) { b[r1 + 48] = 1; }, rec("bytes 48-59 are not 0")},
        {"periodicity", [=](Bytes& b) { b[r1 + 60] = 'W'; }, rec("periodicity is not D or I")},
        {"byte 61", [=](Bytes& b) { b[r1 + 61] = 1; }, rec("byte 61 is not 0")},
        {"time frame", [=](Bytes& b) { b[r1 + 62] = 1; },
         rec("time frame is not 0, or 1..60 for I")},
        {"byte 125", [=](Bytes& b) { b[r1 + 125] = 1; }, rec("bytes 88-125 are not 0")},
        {"byte 130", [=](Bytes& b) { b[r1 + 130] = 1; }, rec("bytes 130-138 are not 0")},
        {"long name prefix", [=](Bytes& b) { fx::put_text(b, r1 + 139, "ABD Corp", 45, 0); },
         rec("long name does not begin with the short name")},
        {"blank long name", [=](Bytes& b) { fx::put_text(b, r1 + 139, "", 45); },
         rec("long name does not begin with the short name")},
        {"NUL long name", [=](Bytes& b) { fx::put_text(b, r1 + 139, "", 45, 0); }, ""},
        {"byte 191", [=](Bytes& b) { b[r1 + 191] = 1; }, rec("byte 191 is not 0")},
        // Date rules.
        {"first date 0",
         [=](Bytes& b) {
             // -19000000 decodes to the date 0, the largest that is not above 0. The integer date
             // is set to its accepted value 19000101 so that it does not add a warning of its own.
             fx::put_f32(b, r1 + 64, -19000000.0f);
             fx::put_i32(b, r1 + 126, 19000101);
         },
         rec("first or last date is not above 0")},
        {"intraday times 0", [=](Bytes& b) { intraday(b, 0, 0); },
         rec("intraday times are not positive")},
        {"intraday timeA < 0",
         [=](Bytes& b) {
             // Both regular times are made positive first, which leaves the negative value at
             // offset 80 as the only reason for the warning.
             intraday(b, 1, 1);
             fx::put_f32(b, r1 + 80, -1.0f);
         },
         rec("intraday times are not positive")},
        {"end-of-day time", [=](Bytes& b) { fx::put_f32(b, r1 + 84, 1.0f); },
         rec("times are not 0 for end-of-day data")},
        {"same day, later first time",
         [=](Bytes& b) {
             // First and last date are made equal, because times decide the order only within one
             // day: 120000 after 110000 breaks it.
             intraday(b, 120000, 110000);
             fx::put_f32(b, r1 + 72, 1050103.0f);
         },
         rec("first date and time after the last")},
        {"next day, earlier last time",
         [=](Bytes& b) {
             // The last date is one day later, so the smaller last time is in order. This shows
             // that date and time are compared together and not one by one.
             intraday(b, 235959, 1);
             fx::put_f32(b, r1 + 72, 1050104.0f);
         },
         ""},
        {"dateL differs", [=](Bytes& b) { fx::put_i32(b, r1 + 126, 20050104); },
         rec("dateL is neither 19000101 nor the first date")},
        {"dateL not set", [=](Bytes& b) { fx::put_i32(b, r1 + 126, 19000101); }, ""},
        {"dateL not set, taken a century earlier by an unset last date",
         [=](Bytes& b) {
             // Both dates become 19000000. The value 19000101 is later than that, so the century
             // rule moves it to 18000101, and it is then no longer recognised as the accepted
             // placeholder.
             fx::put_f32(b, r1 + 64, 0.0f);
             fx::put_f32(b, r1 + 72, 0.0f);
             fx::put_i32(b, r1 + 126, 19000101);
         },
         rec("dateL is neither 19000101 nor the first date")},
        {"centuries of date1 and dateL",
         [=](Bytes& b) {
             // Both first dates go through the same rule: 20991231 is later than the last date
             // 20051230, so each becomes 19991231. They agree and lie before the last date, hence
             // no warning.
             fx::put_f32(b, r1 + 64, 1991231.0f);
             fx::put_i32(b, r1 + 126, 20991231);
         },
         ""},
        {"dateL at the int32 bound", [=](Bytes& b) { fx::put_i32(b, r1 + 126, INT32_MIN); },
         rec("dateL is neither 19000101 nor the first date")},
    };
    for (const RuleCase& c : cases) {
        Bytes image = fx::emaster_image({emaster_security()});
        c.brk(image);
        const Output o = capture([&] { EmasterFileReader(image.data(), size_of(image)).dump(); });
        EXPECT_EQ(o.err, c.err) << c.what;
        // The header line is expected even for the case with a missing last byte, where no record
        // can be printed.
        EXPECT_EQ(o.out.substr(0, 8), "EMASTER:") << c.what;
    }
}

// ---------------------------------------------------------------- XMASTER

Security xmaster_security() {
    // File number 256 is the smallest that XMASTER may hold, as the dump warns for anything not
    // above 255.
    return {256, "ABC", "ABC Corporation", 'D', 5, 0, 20050103, 20051230};
}

TEST(XmasterFileReader, CountsRecordsTheImageHolds) {
    // Header and records take 150 bytes each, so two records make 450 and the shortened copy of
    // 300 holds only one of them.
    Bytes two = fx::xmaster_image({xmaster_security(), xmaster_security()});
    Bytes short_by_one = two;
    short_by_one.resize(2 * 150);
    const std::pair<Bytes, int> cases[] = {
        {Bytes(149, 0), -1}, {fx::xmaster_image({}), 0}, {two, 2}, {short_by_one, -1}};
    for (const auto& [image, count] : cases) {
        EXPECT_EQ(XmasterFileReader(image.data(), size_of(image)).countRecords(), count)
            << image.size();
    }
    const XmasterFileReader reader(two.data(), size_of(two));
    EXPECT_EQ(reader.fileNumber(1), 256);
    EXPECT_EQ(reader.fileNumber(0), -1);
    EXPECT_EQ(reader.fileNumber(3), -1);
}

TEST(XmasterFileReader, WindowGivesOnlyTheRecordsItHolds) {
    std::vector<Security> five(5, xmaster_security());
    // Consecutive numbers 301 to 305 show which record was really read: record r must give 300 +
    // r.
    for (int i = 0; i < 5; ++i) five[static_cast<size_t>(i)].file_number = 301 + i;
    const Bytes image = fx::xmaster_image(five);
    // Records 3 and 4, held apart from the header as a file read in parts holds them.
    const Bytes window(image.begin() + 3 * 150, image.begin() + 5 * 150);
    // The header and total length come from the full image, the records from the window, whose
    // first record is number 3 and which holds 2. The count stays 5, but only 3 and 4 can be read.
    const XmasterFileReader reader(image.data(), size_of(image), window.data(), 3, 2);
    EXPECT_EQ(reader.countRecords(), 5);
    const std::pair<int, int> numbers[] = {{1, -1}, {2, -1}, {3, 303}, {4, 304}, {5, -1}};
    for (const auto& [r, n] : numbers) EXPECT_EQ(reader.fileNumber(r), n) << r;
    MasterRecord mr{};
    // Record 5 exists according to the count but is not in the window, so the call must leave the
    // record untouched instead of reading behind the window.
    reader.fillMasterRecord(mr, 5);
    EXPECT_EQ(mr.record_number, 0);
    reader.fillMasterRecord(mr, 4);
    EXPECT_EQ(mr.record_number, 4);
    EXPECT_EQ(mr.file_number, 304);
    // A length short of the header's count leaves no record, not even the window's.
    const XmasterFileReader cut(image.data(), 5 * 150, window.data(), 3, 2);
    EXPECT_EQ(cut.countRecords(), -1);
    EXPECT_EQ(cut.fileNumber(3), -1);
}

TEST(XmasterFileReader, FillsAMasterRecordWithStoredDates) {
    Security s = xmaster_security();
    s.file_number = 40000;
    // A bit set without date and close is taken as stored; unlike MASTER, nothing is derived from
    // a field count.
    s.bitset = 0x06;
    s.period = 'I';
    s.name = std::string(45, 'N');
    Bytes image = fx::xmaster_image({s});
    // The text ends at the NUL, so the bytes after it must not appear in the symbol.
    fx::put_text(image, 150 + 1, std::string("DEF\0garbage", 11), 14);
    // The name occupies bytes 16 to 60, 45 in all. With a letter in byte 61, where a zero belongs,
    // only the width can stop the copy.
    fx::put_u8(image, 150 + 61, 'x');  // no NUL before byte 61
    MasterRecord mr{};
    XmasterFileReader(image.data(), size_of(image)).fillMasterRecord(mr, 1);
    EXPECT_EQ(mr.record_number, 1);
    EXPECT_EQ(mr.kind, 'X');
    EXPECT_EQ(mr.file_number, 40000);
    EXPECT_EQ(mr.field_bitset, 0x06);
    EXPECT_EQ(mr.barsize, 'I');
    EXPECT_STREQ(mr.c_symbol, "DEF");
    EXPECT_EQ(std::string(mr.c_long_name), std::string(45, 'N'));
    EXPECT_EQ(mr.from_date, 20050103);
    EXPECT_EQ(mr.to_date, 20051230);
}

TEST(XmasterDump, WritesHeaderAndRecordLines) {
    Security s = xmaster_security();
    Security wide = xmaster_security();
    // A number of four digits fills the padded place in the file name completely, next to 256,
    // which keeps one blank.
    wide.file_number = 1000;
    wide.bitset = 0xFF;
    wide.period = 'I';
    Bytes image = fx::xmaster_image({s, wide});
    fx::put_text(image, 22, "xm text", 10, 0);
    // The value must be above the record count to satisfy the rules; it need not be exactly count
    // + 1.
    fx::put_u16(image, 18, 900);
    // The fields at offsets 80 and 104 are printed as signed numbers and break no rule, so the
    // dump stays without warnings.
    fx::put_i32(image, 2 * 150 + 80, -5);
    fx::put_i32(image, 2 * 150 + 104, 20040101);
    const Output o = capture([&] { XmasterFileReader(image.data(), size_of(image)).dump(); });
    EXPECT_EQ(o.out,
              "XMASTER:\t2\t2\t900\t'xm text'\n"
              "F 256.mwd\tD\t31\t0\t0\t20050103\t20051230\t'ABC'\t'ABC Corporation'\n"
              "F1000.mwd\tI\t255\t-5\t20040101\t20050103\t20051230\t'ABC'\t'ABC Corporation'\n");
    EXPECT_EQ(o.err, "");

    // A count of 0 draws no warning here, in contrast to the dumps of MASTER and EMASTER.
    const Bytes empty = fx::xmaster_image({});
    const Output e = capture([&] { XmasterFileReader(empty.data(), size_of(empty)).dump(); });
    EXPECT_EQ(e.out, "XMASTER:\t0\t0\t1\t''\n");
    EXPECT_EQ(e.err, "");
}

TEST(IndexDumps, ShowTheHeaderOfAnImageShorterThanOneRecord) {
    // A cut-off file still shows its header line while the image holds the header's
    // fields; below that only the warning is written. No record is dumped either way.
    Bytes e = fx::emaster_image({emaster_security()});
    // The texts start at offset 53 and 22, directly after the last header field that is printed,
    // so these offsets are also the smallest lengths at which a header line is possible.
    fx::put_text(e, 53, "emaster text", 20, 0);
    Bytes x = fx::xmaster_image({xmaster_security()});
    fx::put_text(x, 22, "xmaster text", 20, 0);
    const std::string e_short = warning("EMASTER", "header: file shorter than its header fields");
    const std::string x_short = warning("XMASTER", "header: file shorter than its header fields");
    struct Case {
        // Selects both the image and the reader type for the case.
        bool emaster;
        int32_t length;
        std::string out, err;
    };
    // A cut at 60 leaves bytes 53 to 59 of the text, seven characters, hence "emaster". With 52
    // bytes the number at offset 49 is incomplete, and with 21 the XMASTER field at offset 18 is,
    // so no header line can be written.
    const std::vector<Case> cases = {
        {true, 191, "EMASTER:\t1\t1\t0\t'emaster text'\n",
         warning("EMASTER", "header: file size does not match the record count")},
        {true, 60, "EMASTER:\t1\t1\t0\t'emaster'\n",
         warning("EMASTER", "header: file size does not match the record count")},
        {true, 52, "", e_short},
        {false, 149, "XMASTER:\t1\t1\t2\t'xmaster text'\n",
         warning("XMASTER", "header: file size does not match the record count")},
        {false, 21, "", x_short},
    };
    for (const Case& c : cases) {
        const Bytes& full = c.emaster ? e : x;
        // Copies exactly the shortened length, so that the buffer really ends there and is not
        // followed by the rest of the full image.
        const Bytes image(full.begin(), full.begin() + c.length);
        const Output o = capture([&] {
            if (c.emaster) {
                EmasterFileReader(image.data(), c.length).dump();
            } else {
                XmasterFileReader(image.data(), c.length).dump();
            }
        });
        EXPECT_EQ(o.out, c.out) << c.length;
        EXPECT_EQ(o.err, c.err) << c.length;
    }
}

TEST(XmasterDump, WarnsForEachBrokenRule) {
    // The first record follows the header slot of 150 bytes, so field offsets are added to this.
    const size_t r1 = 150;
    auto rec = [](const std::string& text) { return warning("XMASTER", "record 1: " + text); };
    auto head = [](const std::string& text) { return warning("XMASTER", "header: " + text); };
    // Signature and zero bytes of the header are reported one by one, so a cleared signature gives
    // four warnings and the zero bytes come in rising order. Within a record the zero ranges give
    // one warning each. Bytes 84 to 86 are not checked at all.
    const RuleCase cases[] = {
        {"well-formed", [](Bytes&) {}, ""},
        {"signature", [](Bytes& b) { b[3] = 'm'; }, head("signature byte 3 is not 'M'")},
        {"whole signature", [](Bytes& b) { fx::put_u32(b, 0, 0); },
         head("signature byte 0 is not 5D") + head("signature byte 1 is not FE") +
             head("signature byte 2 is not 'X'") + head("signature byte 3 is not 'M'")},
        {"byte 13", [](Bytes& b) { b[13] = 1; }, head("byte 13 is not 0")},
        {"bytes 12 and 13", [](Bytes& b) { fx::put_u16(b, 12, 0x0101); },
         head("byte 12 is not 0") + head("byte 13 is not 0")},
        {"repeated count", [](Bytes& b) { b[14] = 2; }, head("repeated record count differs")},
        {"byte 16", [](Bytes& b) { b[16] = 1; }, head("byte 16 is not 0")},
        {"offset 18", [](Bytes& b) { b[18] = 1; }, head("offset 18 is not above the record count")},
        {"byte 21", [](Bytes& b) { b[21] = 1; }, head("byte 21 is not 0")},
        {"zero bytes in table order", [](Bytes& b) { b[21] = b[17] = b[12] = 1; },
         head("byte 12 is not 0") + head("byte 17 is not 0") + head("byte 21 is not 0")},
        {"trailing bytes", [](Bytes& b) { b.push_back(0); },
         head("file size does not match the record count")},
        {"marker", [=](Bytes& b) { b[r1] = 2; }, rec("record marker is not 1")},
        {"byte 15", [=](Bytes& b) { b[r1 + 15] = 'x'; }, rec("byte 15 is not 0")},
        {"byte 61", [=](Bytes& b) { b[r1 + 61] = 'x'; }, rec("byte 61 is not 0")},
        {"periodicity", [=](Bytes& b) { b[r1 + 62] = 'W'; }, rec("periodicity is not D or I")},
        {"time frame", [=](Bytes& b) { b[r1 + 63] = 1; },
         rec("time frame is not 0, or 1..60 for I")},
        {"intraday time frame",
         [=](Bytes& b) {
             // 15 lies in 1..60 and is allowed once the record is intraday; the case before shows
             // that 1 is refused for 'D'.
             b[r1 + 62] = 'I';
             b[r1 + 63] = 15;
         },
         ""},
        {"file number 255", [=](Bytes& b) { fx::put_u16(b, r1 + 65, 255); },
         rec("file number is not above 255")},
        {"byte 69", [=](Bytes& b) { b[r1 + 69] = 1; }, rec("bytes 67-69 are not 0")},
        {"byte 71", [=](Bytes& b) { b[r1 + 71] = 1; }, rec("bytes 71-79 are not 0")},
        {"unused 84-86", [=](Bytes& b) { b[r1 + 85] = 1; }, ""},
        {"byte 103", [=](Bytes& b) { b[r1 + 103] = 1; }, rec("bytes 87-103 are not 0")},
        {"byte 112", [=](Bytes& b) { b[r1 + 112] = 1; }, rec("bytes 112-115 are not 0")},
        {"byte 149", [=](Bytes& b) { b[r1 + 149] = 1; }, rec("bytes 124-149 are not 0")},
    };
    for (const RuleCase& c : cases) {
        Bytes image = fx::xmaster_image({xmaster_security()});
        c.brk(image);
        const Output o = capture([&] { XmasterFileReader(image.data(), size_of(image)).dump(); });
        EXPECT_EQ(o.err, c.err) << c.what;
        EXPECT_EQ(o.out.substr(0, 8), "XMASTER:") << c.what;
    }
}

// ---------------------------------------------------------------- price data

TEST(DataFileReader, CountsRecordsTheImageHolds) {
    // Header and two rows of 20 bytes make 60 bytes; the variants below change either the count or
    // the length.
    const Bytes two = fx::price_image(0x1F, {{20050103, 1, 2, 3, 4}, {20050104, 1, 2, 3, 4}});
    Bytes header_zero = two;
    // The stored count includes the header, so 1 is the smallest valid value and 0 must give -1,
    // not an empty file.
    header_zero[2] = 0;
    Bytes trailing = two;
    trailing.resize(trailing.size() + 10);
    Bytes short_by_one = two;
    // One missing byte makes the last row incomplete, and the whole count is refused.
    short_by_one.pop_back();
    struct Case {
        Bytes image;
        uint8_t bitset;
        int32_t count;
    };
    // The bit set decides the record length, so the same 60 bytes fit or do not: 0x0F needs 3 * 16
    // = 48 and passes, 0xFF needs 3 * 32 = 96 and fails. Surplus bytes are accepted.
    const Case cases[] = {
        {fx::price_image(0x1F, {}), 0x1F, 0},
        {two, 0x1F, 2},
        {header_zero, 0x1F, -1},
        {trailing, 0x1F, 2},
        {short_by_one, 0x1F, -1},
        {Bytes(19, 0), 0x1F, -1},
        {two, 0x00, -1},  // a zero-length record holds no count
        {fx::price_image(0, {}), 0x00, -1},
        {two, 0x0F, 2},  // 16-byte records: the count fits
        {two, 0xFF, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DataFileReader(c.image.data(), size_of(c.image), c.bitset).countRecords(),
                  c.count)
            << c.image.size() << ' ' << +c.bitset;
    }
    EXPECT_EQ(DataFileReader(nullptr, 64, 0x1F).countRecords(), -1);
    // The length follows from the bit set alone, 8 * 4 = 32, even though this image is too short
    // for its count.
    EXPECT_EQ(DataFileReader(two.data(), size_of(two), 0xFF).record_length, 32);
}

// Renders rows or a header into a temporary file and returns the text. Tests change the settings
// member first and then call rows or header, which read it at that moment, so settings from
// earlier steps of the same test stay in force.
class Render : public testing::Test {
protected:
    struct Result {
        // For rows this is the result of printRecords: the number of records skipped, or a
        // negative value for a failed write.
        int status;
        std::string text;
    };

    // Renders the image's rows with the fixture's settings into a file and reads them back.
    Result rows(const Bytes& image, uint8_t bitset, const std::string& prefix) const {
        // The reader is built inside the callback and used at once, while the image it points to
        // is still held by the caller.
        return through_file([&](FILE* file) {
            const DataFileReader reader(image.data(), size_of(image), bitset);
            return reader.printRecords(settings, file, prefix.data(),
                                       static_cast<int32_t>(prefix.size()));
        });
    }

    std::string header(const std::string& prefix) const {
        // The header function has no status to pass on, so the callback returns 0 and only the
        // text is used.
        return through_file([&](FILE* file) {
                   print_ts_header(settings, file, prefix.data(),
                                   static_cast<int32_t>(prefix.size()));
                   return 0;
               })
            .text;
    }

    // Static, because it needs nothing from the fixture. The directory object lives until the
    // function returns, so the file is closed before its directory goes away.
    static Result through_file(const std::function<int(FILE*)>& f) {
        FixtureDir dir;
        // Opened for writing and reading, and in binary mode so that line ends arrive exactly as
        // they were written.
        FILE* file = std::fopen(dir.file("rows").c_str(), "w+b");
        EXPECT_NE(file, nullptr);
        // An expectation does not end the function, so this return keeps the null stream from
        // being used. -99 is far from the status values the tests expect.
        if (file == nullptr) return {-99, ""};
        Result r{f(file), ""};
        // A stream that was written to has to be flushed and repositioned before it may be read.
        std::fflush(file);
        std::rewind(file);
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) r.text.append(chunk, n);
        // Closed after the last read, so the text has been copied out by then.
        std::fclose(file);
        return r;
    }

    RenderSettings settings;  // the defaults until a test sets them
};

TEST_F(Render, LaysOutEveryMasterLayout) {
    // date 2005-01-03, time 09:30:00, open 10.5, high 11.25, low 9.75, close 10, volume 1200,
    // openint 35, as present.
    struct Case {
        uint8_t bitset;
        // Holds only the fields that are present, in the fixed order date, time, open, high, low,
        // close, volume, open interest.
        fx::Row row;
        const char* line;
    };
    const double d = 20050103;
    // Absent fields are shown as negative zero, -0.00000 or -0, while a stored zero has no sign;
    // absent dates and times become zeros. 0x8F has no volume or open bit, so the five values are
    // date, time, high, low and close. A time of 93000.75 loses its fraction and prints as
    // 09:30:00.
    const Case cases[] = {
        {0x1F,
         {d, 11.25, 9.75, 10, 1200},
         "ABC\t2005-01-03\t00:00:00\t-0.00000\t11.25000\t9.75000\t10.00000\t1200\t-0\n"},
        {0x3F,
         {d, 10.5, 11.25, 9.75, 10, 1200},
         "ABC\t2005-01-03\t00:00:00\t10.50000\t11.25000\t9.75000\t10.00000\t1200\t-0\n"},
        {0x7F,
         {d, 10.5, 11.25, 9.75, 10, 1200, 35},
         "ABC\t2005-01-03\t00:00:00\t10.50000\t11.25000\t9.75000\t10.00000\t1200\t35\n"},
        {0xFF,
         {d, 93000, 10.5, 11.25, 9.75, 10, 1200, 35},
         "ABC\t2005-01-03\t09:30:00\t10.50000\t11.25000\t9.75000\t10.00000\t1200\t35\n"},
        {0x8F,
         {d, 93000, 11.25, 9.75, 10},
         "ABC\t2005-01-03\t09:30:00\t-0.00000\t11.25000\t9.75000\t10.00000\t-0\t-0\n"},
        {0x9F,
         {d, 93000, 11.25, 9.75, 10, 1200},
         "ABC\t2005-01-03\t09:30:00\t-0.00000\t11.25000\t9.75000\t10.00000\t1200\t-0\n"},
        {0xBF,
         {d, 93000, 10.5, 11.25, 9.75, 10, 1200},
         "ABC\t2005-01-03\t09:30:00\t10.50000\t11.25000\t9.75000\t10.00000\t1200\t-0\n"},
        // Bit sets only EMASTER and XMASTER give.
        {0x06,
         {11.25, 9.75},
         "ABC\t0000-00-00\t00:00:00\t-0.00000\t11.25000\t9.75000\t-0.00000\t-0\t-0\n"},
        {0x41,
         {d, 35},
         "ABC\t2005-01-03\t00:00:00\t-0.00000\t-0.00000\t-0.00000\t-0.00000\t-0\t35\n"},
        {0x80,
         {93000.75},
         "ABC\t0000-00-00\t09:30:00\t-0.00000\t-0.00000\t-0.00000\t-0.00000\t-0\t-0\n"},
        // A zero MBF: date 1900-00-00, price 0.00000 without a minus sign.
        {0x1F,
         {19000000, 11.25, 9.75, 0, 0},
         "ABC\t1900-00-00\t00:00:00\t-0.00000\t11.25000\t9.75000\t0.00000\t0\t-0\n"},
    };
    for (const Case& c : cases) {
        // The same row is stored twice, so the second line also shows that the step from one
        // record to the next fits the layout.
        const Result r = rows(fx::price_image(c.bitset, {c.row, c.row}), c.bitset, "ABC\t");
        EXPECT_EQ(r.text, std::string(c.line) + c.line) << std::hex << +c.bitset;
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(Render, WritesTheSelectedColumnsWithTheSettings) {
    const Bytes image = fx::price_image(0xFF, {{20050103, 93000, 10.5, 11.25, 9.75, 10, 1200, 35}});
    struct Case {
        char separator;
        // A sum of field bits; the order in the sum has no influence on the output.
        int columns;
        int float_column;  // 0: none
        // Written as it is. The renderer adds no separator behind it, so a prefix before columns
        // must bring its own.
        const char* prefix;
        const char* line;
    };
    // With no columns the line is just the prefix and a newline. OPENINT | TIME still puts the
    // time first. In the last two cases the bits 16 and 64 turn volume or open interest into a
    // number with five decimals, and the other one stays whole.
    const Case cases[] = {
        {',', FIELD_DATE | FIELD_CLOSE | FIELD_VOLUME, 0, "ABC,", "ABC,2005-01-03,10.00000,1200\n"},
        {'\t', FIELD_OPENINT | FIELD_TIME, 0, "", "09:30:00\t35\n"},
        {'\t', 0, 0, "ABC", "ABC\n"},
        {'\t', 0, 0, "", "\n"},
        {';', FIELD_VOLUME | FIELD_OPENINT, 16, "", "1200.00000;35\n"},
        {';', FIELD_VOLUME | FIELD_OPENINT, 64, "", "1200;35.00000\n"},
    };
    for (const Case& c : cases) {
        // Reset for each case, because a column switched to decimals stays so until the settings
        // are replaced.
        settings = RenderSettings{};
        ms_set_output_format(settings, c.separator, c.columns);
        if (c.float_column != 0) ms_set_float_column(settings, c.float_column);
        EXPECT_EQ(rows(image, 0xFF, c.prefix).text, c.line) << c.columns;
    }
    settings = RenderSettings{};
    ms_set_float_column(settings, FIELD_OPENINT);
    // 0x3F has no open interest, yet the column follows its writer: the absent value prints as
    // -0.00000 and not as -0.
    EXPECT_EQ(rows(fx::price_image(0x3F, {{20050103, 1, 2, 3, 4, 5}}), 0x3F, "").text,
              "2005-01-03\t00:00:00\t1.00000\t2.00000\t3.00000\t4.00000\t5\t-0.00000\n");
}

TEST_F(Render, SkipsRecordsDatedBeforeTheThreshold) {
    // The dates are deliberately out of order, so a renderer that stopped at the first early
    // record or assumed sorting would lose or keep the wrong rows.
    const Bytes image = fx::price_image(0x1F, {{20050102, 1, 1, 1, 1},
                                               {20050103, 2, 2, 2, 2},
                                               {20041231, 3, 3, 3, 3},
                                               {20050104, 4, 4, 4, 4},
                                               {19000000, 5, 5, 5, 5}});
    ms_set_output_format(settings, '\t', FIELD_DATE | FIELD_HIGH);
    EXPECT_EQ(rows(image, 0x1F, "").text,
              "2005-01-02\t1.00000\n2005-01-03\t2.00000\n2004-12-31\t3.00000\n"
              "2005-01-04\t4.00000\n1900-00-00\t5.00000\n");
    // The threshold itself is kept: 20050103 stays, and 20050102, 20041231 and 19000000 are
    // skipped, three in all.
    ms_set_date_from(settings, 20050103);
    const Result later = rows(image, 0x1F, "");
    EXPECT_EQ(later.text, "2005-01-03\t2.00000\n2005-01-04\t4.00000\n");
    EXPECT_EQ(later.status, 3);  // the count of records skipped
    // 101 is the date 0000-01-01. All five rows are later and come back, each with 10 + 1 + 7 + 1
    // = 19 bytes.
    ms_set_date_from(settings, 101);
    EXPECT_EQ(rows(image, 0x1F, "").text.size(), 5u * 19);
    // Without a date field no record is ever skipped.
    ms_set_date_from(settings, 20050103);
    // The columns still show a date, but it is a filler for the absent field and must not be
    // compared with the threshold, which would drop the row.
    const Result dateless = rows(fx::price_image(0x06, {{1, 2}}), 0x06, "");
    EXPECT_EQ(dateless.text, "0000-00-00\t1.00000\n");
    EXPECT_EQ(dateless.status, 0);
}

TEST_F(Render, DefaultThresholdSkipsOnlyNegativeDates) {
    // A stored date below -19000000 decodes to a negative YYYYMMDD, below the default 0;
    // a zero date field (19000000) and a date that decodes to 0 (1 - 19000000 rounds to
    // -19000000 in a single) stay.
    const Bytes image =
        fx::price_image(0x1F, {{-500000, 1, 1, 1, 1}, {0, 2, 2, 2, 2}, {1, 3, 3, 3, 3}});
    ms_set_output_format(settings, '\t', FIELD_DATE | FIELD_HIGH);
    const Result r = rows(image, 0x1F, "");
    EXPECT_EQ(r.text, "1900-00-00\t2.00000\n0000-00-00\t3.00000\n");
    // The row with the negative date is counted as skipped, although the caller set no threshold.
    EXPECT_EQ(r.status, 1);
}

TEST_F(Render, IgnoresBytesAfterTheLastRecord) {
    Bytes image = fx::price_image(0x1F, {{20050103, 1, 2, 3, 4}});
    const std::string expected = rows(image, 0x1F, "X\t").text;
    // Ten bytes are half of a 20-byte record, and the stored count does not include them.
    image.insert(image.end(), {0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x00, 0x00, 0x81, 0xFF});
    EXPECT_EQ(rows(image, 0x1F, "X\t").text, expected);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 1);
}

TEST_F(Render, WritesNothingForAnEmptyOrUnusableFile) {
    // The prefix belongs to rows, so without rows nothing at all is written, and the status is
    // that of success.
    const Result none = rows(fx::price_image(0x1F, {}), 0x1F, "ABC\t");
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.text, "");
    const Bytes image = fx::price_image(0x1F, {{20050103, 1, 2, 3, 4}});
    // A bit set of 0 gives records of length 0 and countRecords returns -1, but rendering treats
    // the file as having no rows and does not report a failure.
    const Result zero = rows(image, 0x00, "ABC\t");
    EXPECT_EQ(zero.status, 0);
    EXPECT_EQ(zero.text, "");
}

TEST_F(Render, WritesEveryPrefixByte) {
    const Bytes image = fx::price_image(0x1F, {{20050103, 1, 2, 3, 4}, {20050104, 1, 2, 3, 4}});
    ms_set_output_format(settings, '\t', FIELD_DATE);
    // The explicit length 4 keeps the NUL inside the string. The prefix is handed over with its
    // size, so the renderer must copy by length and not stop at the NUL.
    const std::string with_nul("A\0B\t", 4);
    EXPECT_EQ(rows(image, 0x1F, with_nul).text,
              with_nul + "2005-01-03\n" + with_nul + "2005-01-04\n");
    // At exactly the limit all bytes must still appear, in the rows and in the header alike, which
    // uses the same prefix.
    const std::string wide(MAX_TS_PREFIX, 'p');  // the longest prefix a row may have
    EXPECT_EQ(rows(image, 0x1F, wide).text, wide + "2005-01-03\n" + wide + "2005-01-04\n");
    EXPECT_EQ(header(wide), wide + "date\n");
}

TEST_F(Render, WritesTheWidestLineWhole) {
    // Eight fields, every number at its widest text (the largest single below 2^64, negative),
    // after a 114-byte prefix.
    const double big = -18446742974197923840.0;
    // The value is -(2^64 - 2^40), 20 digits and a sign. Four prices of 27 characters and two
    // whole numbers of 21, with date, time, separators, prefix and newline, make a line of 290
    // bytes.
    const Bytes image = fx::price_image(0xFF, {{20050103, 235959, big, big, big, big, big, big}});
    // 113 is the length of the widest symbol row in the MrToString test; the tab appended below
    // makes it a full row prefix.
    const std::string prefix(113, 's');
    const Result r = rows(image, 0xFF, prefix + "\t");
    const std::string fixed = "-18446742974197923840.00000";
    const std::string whole = "-18446742974197923840";
    EXPECT_EQ(r.text, prefix + "\t2005-01-03\t23:59:59\t" + fixed + "\t" + fixed + "\t" + fixed +
                          "\t" + fixed + "\t" + whole + "\t" + whole + "\n");
}

TEST_F(Render, WritesTheHeaderRow) {
    EXPECT_EQ(header("symbol\t"), "symbol\tdate\ttime\topen\thigh\tlow\tclose\tvolume\topenint\n");
    // The names appear in the order of the fields, date, open, volume, whatever the order of the
    // bits in the call, so they match the rows.
    ms_set_output_format(settings, ',', FIELD_VOLUME | FIELD_DATE | FIELD_OPEN);
    EXPECT_EQ(header(""), "date,open,volume\n");
    ms_set_output_format(settings, ',', 0);
    // Without columns only the prefix and the newline remain, just as in a row.
    EXPECT_EQ(header("symbol"), "symbol\n");
}

TEST_F(Render, ReportsAFailedWrite) {
    FixtureDir dir;
    // The empty file is needed because opening for reading does not create one.
    dir.write("ro", std::string());
    FILE* read_only = std::fopen(dir.file("ro").c_str(), "rb");
    ASSERT_NE(read_only, nullptr);
    // One row is enough: the stream was opened for reading, so writing to it fails, and the result
    // must be negative, which no count of skipped records can be.
    const Bytes image = fx::price_image(0x1F, {{20050103, 1, 2, 3, 4}});
    EXPECT_LT(
        DataFileReader(image.data(), size_of(image), 0x1F).printRecords(settings, read_only, "", 0),
        0);
    std::fclose(read_only);
}

#ifdef __GLIBC__
// A stream whose write calls fail as chosen; the rest succeed.
struct FlakySink {
    // Counts the write calls that reach the sink, not those made on the buffered stream in front
    // of it.
    int calls = 0;
    int fail_call = 0;  // 1-based write call that fails
    static ssize_t write(void* cookie, const char*, size_t size) {
        FlakySink* sink = static_cast<FlakySink*>(cookie);
        // Claims that the whole block was taken and discards the data; only the order of success
        // and failure matters here.
        return ++sink->calls == sink->fail_call ? -1 : static_cast<ssize_t>(size);
    }
};

// The stream keeps a pointer to the sink, so the sink must live until the stream is closed. Only
// writing is provided.
FILE* flaky_stream(FlakySink& sink) {
    cookie_io_functions_t io{};
    io.write = &FlakySink::write;
    return fopencookie(&sink, "w", io);
}

TEST_F(Render, ReportsAnEarlierFailedWriteThoughTheLastSucceeds) {
    // A 64-byte buffer: the first of many writes to the sink fails, all later ones and the
    // final flush succeed, and the stream's calls all report success.
    const std::vector<fx::Row> ten(10, {20050103, 1, 2, 3, 4});
    // Each line has 58 bytes, so ten of them overflow the 64-byte buffer several times during the
    // rendering.
    const Bytes image = fx::price_image(0x1F, ten);
    FlakySink sink;
    sink.fail_call = 1;
    FILE* stream = flaky_stream(sink);
    ASSERT_NE(stream, nullptr);
    // Handed to the stream before its first write and used until it is closed; static storage
    // outlasts both.
    static char buffer[64];
    std::setvbuf(stream, buffer, _IOFBF, sizeof buffer);
    EXPECT_LT(
        DataFileReader(image.data(), size_of(image), 0x1F).printRecords(settings, stream, "", 0),
        0);
    // Makes sure that further writes followed the failed one. Without them the test would only
    // show that a failure at the very end is noticed.
    EXPECT_GT(sink.calls, 2);
    std::fclose(stream);
}

TEST_F(Render, LeavesTheFlushAndItsFailureToTheCaller) {
    const Bytes image = fx::price_image(0x1F, {{20050103, 1, 2, 3, 4}});
    FlakySink sink;
    sink.fail_call = 1;  // the buffered line reaches the sink only at the flush
    FILE* stream = flaky_stream(sink);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(
        DataFileReader(image.data(), size_of(image), 0x1F).printRecords(settings, stream, "", 0),
        0);
    // The single line is still in the stream's buffer, so printRecords has not flushed, and its
    // result of 0 says nothing yet about the data having arrived.
    EXPECT_EQ(sink.calls, 0);
    // Here the failure comes to light. A caller that skips the flush or ignores its result would
    // take lost output for success.
    EXPECT_NE(std::fflush(stream), 0);
    EXPECT_EQ(sink.calls, 1);
    std::fclose(stream);
}
#endif

TEST(RenderSettings, StartsAtTheDefaults) {
    // Covers rendering with untouched settings: all eight fields, no threshold above 0, whole
    // numbers for volume and open interest and five decimals for prices.
    const RenderSettings s{};
    EXPECT_EQ(s.separator, '\t');
    EXPECT_EQ(s.ts_columns, 255);
    EXPECT_EQ(s.date_from, 0);
    EXPECT_EQ(s.volume_writer, &float_to_dec_whole);
    EXPECT_EQ(s.openint_writer, &float_to_dec_whole);
    EXPECT_EQ(s.price_writer, &float_to_dec_fixed);
}

TEST(RenderSettings, SettersChangeTheGivenValue) {
    RenderSettings s;
    // 0x103 is 256 + 3; the bit above the eight field bits is dropped and 3, date and high,
    // remains.
    ms_set_output_format(s, ',', 0x103);  // the columns keep their 8 field bits
    EXPECT_EQ(s.separator, ',');
    EXPECT_EQ(s.ts_columns, 3);
    ms_set_date_from(s, 20050103);
    EXPECT_EQ(s.date_from, 20050103);

    // Only the volume and open-interest bits switch a column to the price writer.
    for (const int bit : {0, int{FIELD_DATE}, int{FIELD_CLOSE}, int{FIELD_TIME}, 16 | 64}) {
        // The value must be exactly one of the two bits. 16 | 64 names both and still changes
        // nothing, so two columns need two calls.
        ms_set_float_column(s, bit);
        EXPECT_EQ(s.volume_writer, &float_to_dec_whole) << bit;
        EXPECT_EQ(s.openint_writer, &float_to_dec_whole) << bit;
    }
    // Volume is switched first and open interest checked unchanged, then the other way is set by a
    // call of its own; the price writer is the same throughout.
    ms_set_float_column(s, FIELD_VOLUME);
    EXPECT_EQ(s.volume_writer, &float_to_dec_fixed);
    EXPECT_EQ(s.openint_writer, &float_to_dec_whole);
    ms_set_float_column(s, FIELD_OPENINT);
    EXPECT_EQ(s.openint_writer, &float_to_dec_fixed);
    EXPECT_EQ(s.price_writer, &float_to_dec_fixed);
}

}  // namespace
