#pragma once

constexpr int LAST_ERROR_SIZE = 256;

// The reason a run failed: "subject: detail", or the subject alone. Set once by whoever
// fails; only the run sequence prints it.
class ErrorText {
public:
    // Joins subject and detail (a null or empty detail is left out) within LAST_ERROR_SIZE
    // bytes with the terminator. What does not fit comes out of the middle of the subject,
    // marked "...", never out of the detail, which holds the reason.
    void set(const char* subject, const char* detail = nullptr);
    const char* text() const { return text_; }

private:
    char text_[LAST_ERROR_SIZE] = {};
};
