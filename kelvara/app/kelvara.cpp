/*
 * Turns a command line or a callback name into the main window, a batch run or one named call.
 * kelvara() picks the branch from the first word. The batch branch fills the globals for paths,
 * instrument, parameters and options in turn, then hands the list of raw files to
 * batchProcessing(). SetApplicationDataPath() has to come before the other setters, because they
 * build their paths from APPDATA_PATH. Named calls go through the runtime's function table, which
 * registerModule() fills from kLocals. For the window and batch branches an empty result means
 * status 0, and a number is a non-zero status.
 */
#include "kelvara.h"

#include <cstdlib>
#include <filesystem>

#include "batch_processing.h"
#include "chain_steps.h"
#include "kelvara/parameters/parameter_catalogue.h"
#include "loadparameters.h"
#include "main_window.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_files.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/matfile.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::EntryPoint;
using platform::runtime::getGlobal;
using platform::runtime::printLine;
using platform::runtime::Results;
using platform::runtime::setGlobal;
using platform::runtime::textOf;
using platform::runtime::Value;

namespace {

// The key under which the local functions are registered and later looked up; both sides must use
// the same text or calls by name find nothing.
constexpr const char* kModule = "kelvara";

// Reads the words by fixed position, not by searching: in "-I ctx -P set -R dir -L 2" the level is
// args[7], so the pairs must come in this order. A missing pair does not stop the checks after it;
// "-I ctx" alone prints the usage three times and returns 1.
Results batchBranch(const Args& args) {
    // Nothing in a windowless run waits for a person: boxes print and return.
    platform::graphics::setBatchMode(true);
    // Sets APPDATA_PATH, which the instrument, parameter and option steps below all read.
    SetApplicationDataPath(KELVARA_RELEASE);
    if (args.size() < 2) platform::runtime::indexOutOfRange();
    SetInstrumentContext(textOf(args[1]));

    // The size test comes first, so a position past the end of the command line gives false
    // instead of reading outside args. A word that is not text also gives false.
    auto wordIs = [&](std::size_t i, const char* w) {
        return args.size() > i && args[i].isChar() && args[i].text() == w;
    };

    // A command the program cannot carry out as asked, or a raw entry it cannot read, ends the
    // run with a non-zero status.
    bool failed = false;
    const auto usage = [&] {
        printLine(CMDLINE_USAGE);
        failed = true;
    };

    if (args.size() >= 4 && wordIs(2, "-P")) {
        try {
            SetProcessingParameters(textOf(args[3]));
        } catch (const platform::runtime::RuntimeError& e) {
            // Each refused value has its line already; nothing is processed with such a set.
            if (e.identifier() != parameter_catalogue::kRefused) throw;
            // A refused set ends the run with status 1 before the raw folder is looked at. Errors
            // with any other identifier pass on to the caller.
            return {Value(1.0)};
        }
    } else {
        usage();
    }

    bool haveFolder = false;
    Value directory;
    // Starts as a 1-by-0 cell and gains one name per accepted file, so a folder without raw files
    // passes on an empty list, not an undefined one.
    Value fileList = Value::cell(1, 0);
    if (args.size() >= 6 && wordIs(4, "-R")) {
        directory = args[5];
        haveFolder = true;
        // With an error code the filesystem calls report trouble through their result instead of
        // throwing, so a path that cannot be examined is treated as not found.
        std::error_code ec;
        if (!std::filesystem::is_directory(textOf(directory), ec)) {
            printLine("kelvara: raw data folder not found: " + textOf(directory));
            return {Value(1.0)};
        }
        const Value listing = platform::runtime::dir(textOf(directory) + "/*.raw");
        for (std::size_t i = 0; i < listing.numel(); ++i) {
            // Opening a FIFO or a device would wait for a writer that never comes.
            const Value name = listing.field("name", i);
            const std::filesystem::path raw =
                std::filesystem::path(textOf(directory)) / textOf(name);
            // One gone since the listing (another run took it) is for batch processing to tell.
            if (std::filesystem::exists(std::filesystem::symlink_status(raw, ec)) &&
                !std::filesystem::is_regular_file(raw, ec)) {
                // Reached for folders, pipes, devices and dangling links: symlink_status() sees
                // the link itself, while is_regular_file() follows it. A link to a regular file is
                // therefore kept. The remaining files are still processed, but the run ends with a
                // non-zero status.
                printLine("kelvara: " + textOf(name) + " is not a regular file; skipped");
                failed = true;
                continue;
            }
            fileList.appendCell(name);
        }
        // Tests the listing, not fileList, so a folder whose entries were all skipped does not get
        // this line. An empty folder does not set `failed`.
        if (listing.numel() == 0) printLine("kelvara: no raw files found in " + textOf(directory));
    } else {
        usage();
    }

    int status = 0;
    if (args.size() >= 8 && wordIs(6, "-L")) {
        const Value& level = args[7];
        // The level must be text that chainStep() knows; anything else prints the usage and
        // processes nothing.
        if (level.isChar() && chainStep(level.text())) {
            localLoadOptions();
            // "-L" without a usable "-R" pair has already printed the usage; the
            // undefined-variable error stops the run before `directory` is used empty.
            if (!haveFolder) platform::runtime::undefinedError("directory");
            status = batchProcessing(fileList, directory, level);
        } else {
            usage();
        }
    } else {
        usage();
    }
    // The status from batchProcessing() takes precedence: 3 stays 3 even if a file was skipped,
    // while 0 with a skipped file or a usage error becomes 1.
    if (failed && status == 0) status = 1;
    if (status != 0) return {Value(static_cast<double>(status))};
    return {};
}

// Runs the function named by the first argument with the remaining ones. Errors are printed and
// swallowed, so the caller gets an empty result and cannot tell from it that the call failed.
Results callByName(int nargout, const Args& args) {
    try {
        const std::string name = args[0].isChar() ? args[0].text() : std::string();
        // Thrown inside the try, so a first argument that is empty or not text is also reported as
        // a console message.
        if (name.empty())
            platform::runtime::undefinedError(args[0].isChar() ? std::string()
                                                               : std::string(args[0].className()));
        const Args rest(args.begin() + 1, args.end());
        return platform::runtime::feval(name, nargout, rest, kModule);
    } catch (const std::exception& e) {
        // A failing callback leaves the window usable: only its message reaches the console.
        if (!dynamic_cast<const platform::runtime::RuntimeError*>(&e))
            platform::runtime::setLastError(e.what());
        // Exceptions of other types have their text stored just above, so that lasterr() gives
        // this failure's message and not that of an earlier one.
        platform::runtime::disp(Value(platform::runtime::lasterr()));
        return {};
    }
}

}  // namespace

// Puts in a slash without looking at the ends: "a/" and "b" give "a//b", and an empty folder gives
// "/b".
std::string dataPath(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

// Derives the data folder from the environment: APPDATA "/home/u" with release "Kelvara 8.0" gives
// "/home/u/Kelvara 8.0". Without APPDATA the current folder itself is used and the release name is
// not added. The install path is whatever folder is current at the time of the call.
void SetApplicationDataPath(const std::string& release) {
    const std::string appdata = platform::runtime::getenv("APPDATA");
    const std::string install = platform::runtime::pwd();
    setGlobal("INSTALL_PATH", Value(install));
    setGlobal("LAST_PATH", Value(install));
    setGlobal("APPDATA_PATH", Value(appdata.empty() ? install : dataPath(appdata, release)));
}

// Needs APPDATA_PATH to be set. The instrument path keeps a trailing slash, so a file name can be
// appended directly: context "ctx" gives "<data folder>/Instruments/ctx/". Whether that folder
// exists is not checked here.
void SetInstrumentContext(const std::string& instrContextName) {
    setGlobal("INSTRUMENT_CONTEXT", Value(instrContextName));
    setGlobal("INSTRUMENT_PATH", Value(dataPath(textOf(getGlobal("APPDATA_PATH")),
                                                "Instruments/" + instrContextName + "/")));
    setGlobal("CONTEXT_CHANGE", Value(1.0));
    setGlobal("LOADED_INSTRUMENT", Value(1.0));
}

// The name comes without its extension: "set" becomes "set.mat". PARAMETERS_PATH must be stored
// before loadparameters(), which reads the file name from that global and throws if the set is
// refused.
void SetProcessingParameters(const std::string& procParametersName) {
    const std::string file = procParametersName + ".mat";
    setGlobal("PARAMETERS_NAME", Value(file));
    setGlobal("PARAMETERS_PATH",
              Value(dataPath(textOf(getGlobal("APPDATA_PATH")), "Processing Parameters/" + file)));
    loadparameters();
}

// Without an options file the defaults 1, 0 and 0 apply. A file that exists must hold all three
// variables, as there is no default for a single missing one.
void localLoadOptions() {
    const std::string file = dataPath(textOf(getGlobal("APPDATA_PATH")), "options.mat");
    if (platform::runtime::exist(file) == 0) {
        setGlobal("PARSE_SIZE", Value(1.0));
        setGlobal("PARSE_ENABLE", Value(0.0));
        setGlobal("DYNAMIC_FILES", Value(0.0));
        return;
    }
    const auto vars =
        platform::runtime::matLoad(file, {"parse_size", "parse_enable", "dynamic_files"});
    auto take = [&](const char* name) -> Value {
        const Value* v = platform::runtime::findVariable(vars, name);
        if (!v) platform::runtime::undefinedError(name);
        return *v;
    };
    // All three are read before any global changes.
    Value parseSize = take("parse_size");
    Value parseEnable = take("parse_enable");
    Value dynamicFiles = take("dynamic_files");
    setGlobal("PARSE_SIZE", parseSize);
    setGlobal("PARSE_ENABLE", parseEnable);
    setGlobal("DYNAMIC_FILES", dynamicFiles);
}

Results kelvara(int nargout, const Args& args) {
    // With the present constants this gives "Kelvara 8.0-RC5".
    setGlobal("KELVARA_VERSION", Value(std::string(KELVARA_RELEASE) + MINOR_VERSION + "-RC5"));
    if (args.empty()) {
        const int status = mainWindowBranch();
        if (status != 0) return {Value(static_cast<double>(status))};
        return {};
    }
    const Value& first = args[0];
    // The dash words are tested before the call by name, so they are not looked up as functions.
    if (first.isChar() && first.text() == "-H") {
        printLine(CMDLINE_USAGE);
        return {};
    }
    if (first.isChar() && first.text() == "-I") return batchBranch(args);
    // A first word that names no function is a wrong command line: its error and a failed status.
    const bool known =
        first.isChar() && (platform::runtime::findLocalFunction(kModule, first.text()) ||
                           platform::runtime::findEntryPoint(first.text()));
    // callByName() hides the error, so `known`, worked out beforehand, is what turns a mistyped
    // name into status 1. A known function that fails prints its message and returns an empty
    // result.
    Results r = callByName(nargout, args);
    if (!known) return {Value(1.0)};
    return r;
}

namespace {

// Adapts a function without a return value to the result type the function table expects.
Results noResult(const std::function<void()>& body) {
    body();
    return {};
}

// The module's local functions, with their declared counts and declaration lines. Those whose
// windows are not built yet say so when called.
struct LocalDecl {
    const char* name;
    int nin, nout, line;
};
// A row only declares a function. Its body is found by name in bodyOf(), so a new function needs
// an entry in both places or it raises the "not available" error when called.
constexpr LocalDecl kLocals[] = {
    {"SetApplicationDataPath", 1, 0, 220},
    {"SetInstrumentContext", 1, 0, 241},
    {"SetProcessingParameters", 1, 0, 261},
    {"popupInstrument_CreateFcn", 3, 0, 277},
    {"popupInstrument_Callback", 3, 0, 287},
    {"cmdNewInstrument_Callback", 3, 0, 299},
    {"cmdImportInstrument_Callback", 3, 0, 305},
    {"cmdEditInstrument_Callback", 3, 0, 311},
    {"cmdDeleteInstrument_Callback", 3, 0, 322},
    {"popupParameters_CreateFcn", 3, 0, 383},
    {"popupParameters_Callback", 3, 0, 393},
    {"cmdNewParameters_Callback", 3, 0, 405},
    {"cmdImportParameters_Callback", 3, 0, 411},
    {"cmdEditParameters_Callback", 3, 0, 418},
    {"cmdDeleteParameters_Callback", 3, 0, 431},
    {"cmdLevel1to2_Callback", 3, 0, 490},
    {"cmdLevel1to2s_Callback", 3, 0, 496},
    {"cmdLevel1to3a_Callback", 3, 0, 502},
    {"cmdLevel1to4_Callback", 3, 0, 508},
    {"cmdLevel1to1a_Callback", 3, 0, 521},
    {"batchProcessing", 3, 0, 592},
    {"cmdLevel1ato1b_Callback", 3, 0, 693},
    {"cmdLevel1bto2_Callback", 3, 0, 718},
    {"cmdLevel2to2s_Callback", 3, 0, 743},
    {"cmdLevel2to3a_Callback", 3, 0, 793},
    {"cmdLevel3ato4_Callback", 3, 0, 819},
    {"cmdCloseGraphs_Callback", 3, 0, 875},
    {"localProcessingSequence", 1, 0, 886},
    {"menuFile_Callback", 3, 0, 1008},
    {"menuFileOptions_Callback", 3, 0, 1012},
    {"menuFileExit_Callback", 3, 0, 1018},
    {"menuTools_Callback", 3, 0, 1024},
    {"menuToolsAsciiExtractor_Callback", 3, 0, 1028},
    {"menuToolsMatExtractor_Callback", 3, 0, 1037},
    {"menuToolsHDFViewer_Callback", 3, 0, 1043},
    {"menuAscii_Callback", 3, 0, 1049},
    {"menuHelp_Callback", 3, 0, 1053},
    {"menuHelpDefinitions_Callback", 3, 0, 1056},
    {"menuHelpAbout_Callback", 3, 0, 1062},
    {"localLoadOptions", 0, 0, 1068},
    {"Kelvara_DeleteFcn", 3, 0, 1092},
    {"localDisplayTextFile", 2, 0, 1111},
    {"localErrorHandler", 1, 0, 1166},
};

// Checks the count before indexing, so a call with too few arguments raises the runtime's
// undefined-input error.
std::string argText(const Args& args, std::size_t i) {
    if (i >= args.size()) platform::runtime::inputUndefined();
    return textOf(args[i]);
}

// Window functions are asked first, so a name defined there wins over the ones below.
platform::runtime::EntryFunction bodyOf(const std::string& name) {
    if (auto fn = windowLocalFunction(name)) return fn;
    if (name == "SetApplicationDataPath")
        return [](int, const Args& a) {
            return noResult([&] { SetApplicationDataPath(argText(a, 0)); });
        };
    if (name == "SetInstrumentContext")
        return [](int, const Args& a) {
            return noResult([&] { SetInstrumentContext(argText(a, 0)); });
        };
    if (name == "SetProcessingParameters")
        return [](int, const Args& a) {
            return noResult([&] { SetProcessingParameters(argText(a, 0)); });
        };
    if (name == "localLoadOptions")
        return [](int, const Args&) { return noResult(localLoadOptions); };
    if (name == "batchProcessing")
        return [](int, const Args& a) {
            if (a.size() < 3) platform::runtime::inputUndefined();
            // The status is dropped because the table declares this function with no outputs; only
            // the batch branch passes it on.
            return noResult([&] { batchProcessing(a[0], a[1], a[2]); });
        };
    // Captures the name by value, since the function object outlives this call. The error is
    // raised when the function is called, not while it is being registered.
    return [name](int, const Args&) -> Results {
        platform::runtime::error("kelvara:notAvailable",
                                 "kelvara: " + name + " is not available in this build.");
    };
}

void registerModule() {
    // The counts of -1 mark a variable number of inputs and outputs.
    platform::runtime::registerEntryPoint(EntryPoint{"kelvara", kelvara, -1, -1, "kelvara", 1});
    for (const auto& l : kLocals)
        platform::runtime::registerLocalFunction(
            kModule, EntryPoint{l.name, bodyOf(l.name), l.nin, l.nout, {}, l.line});
}

}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
// Has to run before any call by name, because callByName() and the `known` test depend on the
// registered table.
void kelvara() {
    registerModule();
}
}  // namespace entries

}  // namespace kelvara
