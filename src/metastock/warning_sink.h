#pragma once
#include <cstdio>

// Where a run's warnings go. The program writes each at once to standard error; an
// in-process caller may collect them instead. The sink gets the text without the
// "warning: " prefix and the line end.
struct WarningSink {
    void (*emit)(void* context, const char* text);
    void* context;
};

// Writes "warning: <text>\n" to standard error. With a stream given, what is buffered for it
// is flushed first, so that rows and warnings keep their order where both reach one file.
WarningSink standard_error_warnings(FILE* output = nullptr);

// "subject: detail", or the subject alone when detail is null or empty, to the sink.
void print_warning(const WarningSink& sink, const char* subject, const char* detail = nullptr);
