#include "context_ui.h"

#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

namespace {

// Without a window system the boxes become console lines and the bar is not shown.
class ConsoleUi : public ContextUi {
  public:
    void errorBox(const std::string& title, const std::string& message, bool) override {
        platform::runtime::printLine(title + ": " + message);
    }
    double waitbarOpen(double, const std::string&) override { return -1; }
    void waitbarMove(double, double, const std::string*) override {}
    void waitbarClose(double) override {}
};

std::unique_ptr<ContextUi>& current() {
    static std::unique_ptr<ContextUi> ui = std::make_unique<ConsoleUi>();
    return ui;
}

}  // namespace

ContextUi& contextUi() {
    return *current();
}

std::unique_ptr<ContextUi> setContextUi(std::unique_ptr<ContextUi> ui) {
    auto previous = std::move(current());
    current() = ui ? std::move(ui) : std::make_unique<ConsoleUi>();
    return previous;
}

bool guiEnabled() {
    const auto& g = platform::runtime::getGlobal("GUI_ENABLE");
    return g.isNumberLike() && g.numel() == 1 && g.number(0) == 1;
}

void reportError(const std::string& title, const std::string& message, bool waitForClose) {
    if (guiEnabled())
        contextUi().errorBox(title, message, waitForClose);
    else
        platform::runtime::printLine(title + ": " + message);
}

}  // namespace kelvara
