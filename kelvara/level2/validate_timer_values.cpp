#include "kelvara/level2/validate_timer_values.h"

#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

namespace {
constexpr double kTimerStep = 0.0001;  // seconds
}

Value validate_timer_values(Value time_coord_datC) {
    if (!time_coord_datC.isCell()) platform::runtime::notACell();
    if (time_coord_datC.isEmpty()) platform::runtime::indexOutOfRange();
    Value channels = time_coord_datC.cellAt(0);
    if (!channels.isCell()) platform::runtime::notACell();
    if (channels.isEmpty()) platform::runtime::indexOutOfRange();
    Value timer = channels.cellAt(0);
    if (timer.numel() < 2) return time_coord_datC;
    const Value coord_vect = timer;
    double prev_timer = coord_vect.number(0);
    for (std::size_t i = 1; i < coord_vect.numel(); ++i) {
        double curr_timer = coord_vect.number(i);
        if (curr_timer <= prev_timer) {
            curr_timer = prev_timer + kTimerStep;
            timer.setNumber(i, curr_timer);
        }
        prev_timer = curr_timer;
    }
    channels.setCell(0, std::move(timer));
    time_coord_datC.setCell(0, std::move(channels));
    return time_coord_datC;
}

}  // namespace kelvara
