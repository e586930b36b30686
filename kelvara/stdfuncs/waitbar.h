#pragma once

#include <functional>
#include <string>

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// The progress bar. waitbar(x, message, name, value, ...) creates a bar window;
// waitbar(x, h[, message]) updates the bar in window h; waitbar(x) updates the first bar
// window or creates one. x is the fraction done, clamped to 0..1. Returns the window when one
// result is asked for.
platform::runtime::Results waitbar(int nargout, const platform::runtime::Args& args);

// The progress bar as the program's C++ uses it: a window opened with a message, moved, closed.
struct ProgressBarFunctions {
    // Opens a bar window at `fraction` done with `message` above the bar; returns the window.
    std::function<double(double fraction, const std::string& message)> open;
    // Moves the bar in window `bar` to `fraction`, showing `message` when there is one. A window
    // the user has closed is the error "Couldn't find waitbar handles.".
    std::function<void(double bar, double fraction, const std::string* message)> update;
    // Closes the window when it is still open.
    std::function<void(double bar)> close;
};

// The drawn bar, the one `waitbar` draws.
ProgressBarFunctions drawnProgressBar();
// The installed functions: the drawn bar unless a test stands in for it.
ProgressBarFunctions& progressBarFunctions();

namespace progress_bar {
double open(double fraction, const std::string& message);
void update(double bar, double fraction);
void update(double bar, double fraction, const std::string& message);
void close(double bar);
}  // namespace progress_bar

}  // namespace kelvara
