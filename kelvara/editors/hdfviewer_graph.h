// The level-file viewer's Graph command and its overlay check box. The command reads the
// window's choices (2D or 3D, the variables and their chosen ranges, grid, zoom, rotation,
// overlay) and the chosen table's description (the application data "GraphData"), and draws in
// the window's one axes: line graphs of instrument and Level 4 tables over depth, time or
// wavelength, surfaces of spectral tables, with legend, labels, date ticks, colour bar, reversed
// depth axis and title. With the overlay box ticked, every graph after the first is laid over
// the ones before and continues their colours and legend.
#pragma once

#include "platform/runtime/value.h"

namespace kelvara::hdfviewer_detail {

// The Graph button's callback (control, event value, handles record of the viewer window).
void cmdGraph_Callback(double hObject, const platform::runtime::Value& eventdata,
                       const platform::runtime::Value& handles);

// The overlay check box's callback: ticked, the independent-variable list is locked and the
// next graph starts the overlay ("overlayMode" "just on"); cleared, the list is free again.
void checkboxOverlay_Callback(double hObject, const platform::runtime::Value& eventdata,
                              const platform::runtime::Value& handles);

// Registers the two callbacks as local functions of the viewer module, with their argument
// checks.
void registerViewerGraphLocals();

}  // namespace kelvara::hdfviewer_detail
