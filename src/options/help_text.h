#pragma once

// All texts go to standard output.
void print_help(bool full);
void print_help_epilogue();
void print_usage();
void print_version();
