// What the context readers show a person: error boxes and the progress bar, through the graphics
// system. Tests install a recording stand-in.
//
// With GUI_ENABLE other than 1 (batch mode) nothing opens and nothing waits: an error box becomes
// one console line, "<title>: <message>".
#pragma once

#include <memory>
#include <string>

namespace kelvara::calfiles {

class ContextUi {
  public:
    virtual ~ContextUi() = default;
    // A modal error box; `waitForClose` keeps the caller until the person has closed it.
    virtual void errorBox(const std::string& title, const std::string& message,
                          bool waitForClose) = 0;
    // Progress bar: opened at a fraction with a text, moved (with a new text or none), closed.
    virtual double waitbarOpen(double fraction, const std::string& text) = 0;
    virtual void waitbarMove(double handle, double fraction, const std::string* text) = 0;
    virtual void waitbarClose(double handle) = 0;
};

// The stand-in in use (the program's own unless a test replaced it).
ContextUi& contextUi();
// Replaces the stand-in; nullptr restores the program's own. Returns the previous one.
std::unique_ptr<ContextUi> setContextUi(std::unique_ptr<ContextUi> ui);

// True when GUI_ENABLE holds the number 1.
bool guiEnabled();
// An error box while the window runs, a console line in batch mode.
void reportError(const std::string& title, const std::string& message, bool waitForClose);

}  // namespace kelvara::calfiles
