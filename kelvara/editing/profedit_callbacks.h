#pragma once

namespace kelvara {

// The profile editor's control callbacks, run by name while the editor is the current figure.
// Each limit shows as a slider, an edit box and a red line; a callback brings the other two
// into step with the one the user operated, or, when the change would cross the limits or
// leave the sliders' range, puts the operated control back so that all three still agree.
void set_depth_maxlimit();   // upper-limit slider
void set_depth_minlimit();   // lower-limit slider
void set_ndepth_maxlimit();  // upper-limit edit box
void set_ndepth_minlimit();  // lower-limit edit box
void set_axis_limits();      // "Axis Limits": back to the limits the window was built with

}  // namespace kelvara
