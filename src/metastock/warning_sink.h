#pragma once

// Where a run's warnings go. The program writes each at once to standard error; an
// in-process caller may collect them instead. The sink gets the text without the
// "warning: " prefix and the line end.
struct WarningSink {
    void (*emit)(void* context, const char* text);
    void* context;
};

// Writes "warning: <text>\n" to standard error.
WarningSink standard_error_warnings();

// "subject: detail", or the subject alone when detail is null or empty, to the sink.
void print_warning(const WarningSink& sink, const char* subject, const char* detail = nullptr);
