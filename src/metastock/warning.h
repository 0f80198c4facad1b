#pragma once

// "warning: subject: detail\n" to standard error, or "warning: subject\n" when detail is
// null or empty.
void print_warning(const char* subject, const char* detail = nullptr);
