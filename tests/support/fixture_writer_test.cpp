#include "support/fixture_writer.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>

// Values the formats cannot hold: each fails the running test and the writer goes on.
TEST(FixtureWriter, ReportsBadInputAsATestFailure) {
    EXPECT_NONFATAL_FAILURE(fx::master_image({{1, "FIFTEEN_LETTERS"}}),
                            "fixture writer: 'FIFTEEN_LETTERS' is wider than 14");
    EXPECT_NONFATAL_FAILURE(fx::master_image({{256, "ABC"}}),
                            "fixture writer: MASTER file number 256 does not fit a byte");
    EXPECT_NONFATAL_FAILURE(fx::xmaster_image({{65536, "ABC"}}),
                            "fixture writer: XMASTER file number 65536 does not fit 16 bits");
    EXPECT_NONFATAL_FAILURE(fx::mbf_bits(0x1p127),
                            "fixture writer: MBF cannot hold 1.7014118346046923e+38");
    EXPECT_NONFATAL_FAILURE(fx::mbf_bits(0x1p-127), "fixture writer: subnormal");
    EXPECT_NONFATAL_FAILURE(fx::price_image(0x03, {{20240102}}),
                            "fixture writer: row of 1 values for 2 fields");
    EXPECT_NONFATAL_FAILURE(fx::price_image(0x00, {{}}),
                            "fixture writer: bit set 0 holds no fields");
}

#ifndef _WIN32
// Outside the tests, bad input is a bug in the generator: it stops with the reason.
TEST(FixtureWriterDeathTest, DefaultHandlerAborts) {
    EXPECT_DEATH(
        {
            fx::set_failure_handler(nullptr);
            fx::mbf_bits(std::nan(""));
        },
        "fixture writer: MBF cannot hold nan");
}
#endif
