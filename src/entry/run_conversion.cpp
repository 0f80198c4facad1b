#include "entry/run_conversion.h"

#include <cstdio>

int run_conversion(const CommandLineOptions&, const char*) {
    std::fputs("error: conversion is not built yet\n", stderr);
    return 2;
}
