#pragma once
// The fixture writer for test programs: a value the format cannot hold fails the running
// test instead of aborting the program, and the test goes on with the image as written.
#include <gtest/gtest.h>

#include <string>

#include "fixture/fixture_writer.h"

namespace fx {

inline void add_test_failure(const std::string& text) {
    ADD_FAILURE() << "fixture writer: " << text;
}

// Initialised before main in every test program with a file that includes this header (a
// static library's object file counts only once it is linked in); holds the handler replaced.
inline const FailureHandler replaced_failure_handler = set_failure_handler(add_test_failure);

}  // namespace fx
