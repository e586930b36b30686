#pragma once

#include "platform/runtime/entrypoints.h"

namespace kelvara {

// The nine handles of a profile editor window, in the order the window function returns them.
struct ProfeditResult {
    double MenuH = -1;        // "Cancel"
    double ConfH = -1;        // "Confirm"
    double ZmaxH = -1;        // edit box of the upper limit
    double ZminH = -1;        // edit box of the lower limit
    double sliderZminH = -1;  // slider of the lower limit (left)
    double sliderZmaxH = -1;  // slider of the upper limit (right)
    double RadioH = -1;       // "Axis Limits"
    double AxesH = -1;
    double FigureH = -1;
};

// Builds the profile editor window in code: an axes framed by two red depth-limit lines, a
// slider and an edit box per limit, "Cancel", "Confirm" and "Axis Limits". Only the first
// argument is read: [xmin xmax ymin ymax], applied when both pairs increase; otherwise the
// empty axes' limits are used. The window stays open; its callbacks keep the limits in step.
ProfeditResult profedit(const platform::runtime::Args& varargin);

// Positions in the window's UserData (counted from 0) of the handles the callbacks use.
namespace profedit_cells {
inline constexpr std::size_t ZmaxH = 0, ZminH = 1, sliderZminH = 2, sliderZmaxH = 3, RadioH = 4,
                             AxesH = 5, MinLineH = 6, MaxLineH = 7;
}

}  // namespace kelvara
