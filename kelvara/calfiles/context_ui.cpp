/*
 * Shows errors and progress through a replaceable ContextUi object, which is a WindowUi unless
 * setContextUi installs another. reportError goes to that object only when the global GUI_ENABLE
 * is 1, and prints to the console otherwise.
 */
#include "context_ui.h"

#include "kelvara/stdfuncs/waitbar.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara::calfiles {

using platform::runtime::Value;

namespace {

// The program's own: real boxes and the progress bar of the graphics system.
class WindowUi : public ContextUi {
  public:
    void errorBox(const std::string& title, const std::string& message,
                  bool waitForClose) override {
        const double box = platform::graphics::errordlg({message}, title, "modal");
        if (waitForClose) platform::graphics::uiwait(box);
    }
    double waitbarOpen(double fraction, const std::string& text) override {
        return progress_bar::open(fraction, text);
    }
    void waitbarMove(double handle, double fraction, const std::string* text) override {
        if (text)
            progress_bar::update(handle, fraction, *text);
        else
            progress_bar::update(handle, fraction);
    }
    void waitbarClose(double handle) override { progress_bar::close(handle); }
};

// Built on first use, so it is ready even for a call made during static initialisation.
std::unique_ptr<ContextUi>& current() {
    static std::unique_ptr<ContextUi> ui = std::make_unique<WindowUi>();
    return ui;
}

}  // namespace

ContextUi& contextUi() {
    return *current();
}

// A null argument brings back the window version, so contextUi() always has an object to return.
// The caller now owns the previous one, and references obtained to it end with it.
std::unique_ptr<ContextUi> setContextUi(std::unique_ptr<ContextUi> ui) {
    auto previous = std::move(current());
    current() = ui ? std::move(ui) : std::make_unique<WindowUi>();
    return previous;
}

// Anything other than a single number equal to 1 counts as off.
bool guiEnabled() {
    const auto& g = platform::runtime::getGlobal("GUI_ENABLE");
    return g.isNumberLike() && g.numel() == 1 && g.number(0) == 1;
}

// On the console `waitForClose` has no effect.
void reportError(const std::string& title, const std::string& message, bool waitForClose) {
    if (guiEnabled())
        contextUi().errorBox(title, message, waitForClose);
    else
        platform::runtime::printLine(title + ": " + message);
}

}  // namespace kelvara::calfiles
