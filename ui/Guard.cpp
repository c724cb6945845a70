#include "Guard.h"

#include <cstdio>
#include <utility>

namespace ui {

namespace {

void printToStderr(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Error: unknown failure\n");
    }
}

ErrorReporter &installed()
{
    static ErrorReporter reporter = printToStderr;
    return reporter;
}

} // namespace

ErrorReporter SetErrorReporter(ErrorReporter reporter)
{
    if (!reporter)
        reporter = printToStderr;
    return std::exchange(installed(), std::move(reporter));
}

void ReportError(std::exception_ptr error) noexcept
{
    if (!error)
        return;
    try {
        // A copy: the reporter may install another one while it runs.
        const ErrorReporter reporter = installed();
        reporter(error);
    } catch (...) {
        // The reporter itself failed; standard error is all that is left.
        printToStderr(error);
    }
}

} // namespace ui
