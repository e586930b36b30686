/*
 * Carries the process from its command-line words to its exit status. startup drops the program
 * name and passes the rest to runEntryFunction, which declares the globals, starts graphics, calls
 * the entry function and then stays in the event loop until the windows are closed. Standard
 * exceptions from the entry function or the loop are printed by reportUncaughtError and make the
 * status 1, and graphics is stopped afterwards.
 */
#include "startup.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

#include "kelvara.h"
#include "kelvara/parameters/parameter_catalogue.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::RuntimeError;
using platform::runtime::Value;

const std::vector<std::string>& globalVariableNames() {
    // Built once, on the first call; the returned reference stays valid for later callers.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n = {
            // Application
            "APPDATA_PATH",
            "INSTALL_PATH",
            "LAST_PATH",
            "KELVARA_VERSION",
            "GUI_ENABLE",
            "FIGURE",
            "MC_GRAPH_FIGURES",
            // Selection
            "INSTRUMENT_CONTEXT",
            "INSTRUMENT_PATH",
            "LOADED_INSTRUMENT",
            "CONTEXT_CHANGE",
            "PARAMETERS_NAME",
            "PARAMETERS_PATH",
            "LOADED_PARAMETERS",
            // Options
            "PARSE_ENABLE",
            "PARSE_SIZE",
            "DYNAMIC_FILES",
            // Instrument context
            "PRESS_TARE",
            "WATER_MEDIUM",
            "Sensor",
            // Context-editor defaults
            "ProfilerEdPressureHyper",
            "ProfilerEdSurfaceHyper",
            "ProfilerLuPressureHyper",
            "ProfilerLuSurfaceHyper",
            "SurfaceEuPressureHyper",
            "SurfaceEuSurfaceHyper",
            "SurfaceLuPressureHyper",
            "SurfaceLuSurfaceHyper",
            // Working values of the processing steps
            "ES_DIST_SURF",
            "EV_DIST_SURF",
            "LS_DIST_SURF",
            "EU_DIST_SURF",
            "LU_DIST_SURF",
            "EXTRAP_DEPTH_AUTO_ED",
            "EXTRAP_DEPTH_AUTO_LU",
            "SBASS_END_DATE",
            "SBASS_END_TIME",
            "SBASS_START_DATE",
            "SBASS_START_TIME",
            "FD",
            "ON",
            "OFF",
        };
        // The processing-parameter set's globals.
        for (const auto& p : parameter_catalogue::all()) n.emplace_back(p.global);
        // The names above are grouped by topic and the catalogue's are appended, so the header's
        // promised order comes from this sort alone.
        std::sort(n.begin(), n.end());
        return n;
    }();
    return names;
}

int exitStatusOf(const Results& results) {
    if (results.empty() || results[0].isEmpty()) return 0;
    const Value& v = results[0];
    if (!v.isNumberLike() && !v.isChar()) return 0;
    // Truncation drops the fraction toward zero: 2.9 gives 2 and -1.5 gives -1.
    const double d = std::trunc(v.number(0));
    // NaN has no int value, so it must be caught before the cast.
    if (std::isnan(d)) return 0;
    return static_cast<int>(d);
}

void reportUncaughtError(const std::exception& e) {
    using platform::runtime::printLine;
    if (const auto* re = dynamic_cast<const RuntimeError*>(&e)) {
        if (!re->head.empty()) printLine(re->head);
        printLine("Exception!  File: " +
                  (re->file().empty() ? std::string("No File Info.") : re->file()) +
                  ", Line: " + std::to_string(re->line()));
        printLine("    " + re->message());
        if (!re->tail.empty()) printLine(re->tail);
        return;
    }
    std::string message = e.what();
    // Replaces the library's own what() text, which varies between implementations.
    if (dynamic_cast<const std::bad_alloc*>(&e)) message = "A memory allocation request failed.";
    printLine("Exception!  File: No File Info., Line: 0");
    printLine("    " + message);
}

int runEntryFunction(const std::vector<std::string>& words) {
    // Must come before the entry function, so that it and its callbacks find the globals declared.
    for (const auto& name : globalVariableNames()) platform::runtime::declareGlobal(name);
    int status = 0;
    platform::graphics::startGraphics();
    try {
        Args args;
        args.reserve(words.size());
        // Words are passed on as they stand; nothing here turns a word such as "12" into a number.
        for (const auto& w : words) args.emplace_back(w);
        // The entry function may hand back no result; the status then stays 0.
        status = exitStatusOf(kelvara(1, args));
    } catch (const std::exception& e) {
        reportUncaughtError(e);
        status = 1;
    }
    // The program's event loop: callbacks run here until the last window is closed. An error
    // nothing caught still leaves its windows usable; the status stays as it was.
    try {
        platform::graphics::waitForAllFigures();
    } catch (const std::exception& e) {
        reportUncaughtError(e);
        // Replaces whatever status the entry function gave, even a successful 0.
        status = 1;
    }
    // Reached after a normal end and after either handler above, since both report the error
    // without rethrowing it.
    platform::graphics::stopGraphics();
    return status;
}

int startup(int argc, char** argv) {
    std::vector<std::string> words;
    // Starts at 1 to skip the program name; with no further words the entry function gets an empty
    // argument list.
    for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
    return runEntryFunction(words);
}

}  // namespace kelvara
