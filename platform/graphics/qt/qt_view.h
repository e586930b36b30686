// The Qt view of the graphics model: figures as windows, controls as widgets, axes and their
// children drawn by QCustomPlot, PNG export and printing.
//
// Installing the view starts nothing: the Qt application is created when a window is first
// shown or exported, so a program that installs the view but never shows a window (batch mode)
// needs no display.
#pragma once

namespace platform::graphics::qt {

// Makes the Qt view the model's view.
void useQtView();

// Whether a window can be shown: a display, or a Qt platform chosen explicitly
// (QT_QPA_PLATFORM, e.g. "offscreen").
bool displayAvailable();

}  // namespace platform::graphics::qt
