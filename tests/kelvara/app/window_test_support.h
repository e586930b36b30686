// Shared set-up of the window tests: a data folder under a temporary APPDATA, the layouts of
// the source tree, the headless view with its scripted user, and stand-ins for the functions
// of other folders (level steps, context reader, editors) that record their calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "kelvara/app/chain_steps.h"
#include "kelvara/app/kelvara.h"
#include "kelvara/calfiles/read_qnt_calfiles.h"
#include "kelvara/stdfuncs/main_program.h"
#include "kelvara/stdfuncs/waitbar.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/matfile.h"
#include "platform/runtime/print.h"
#include "tests/support/parameter_set.h"

namespace kelvara::testing {

namespace fs = std::filesystem;
namespace pg = platform::graphics;
namespace rt = platform::runtime;
using rt::Args;
using rt::Results;
using rt::Value;

// Climbs from this header through app, kelvara and tests to the source root; moving the header to
// another depth changes the number of parent_path calls needed.
inline fs::path layoutFolder() {
    return fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path() / "kelvara" /
           "layouts";
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// string, not as an error.
inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces an existing file; the temporary stream is closed at the end of the statement, so the
// content can be read back at once.
inline void writeFile(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// Every entry point, level step and context reader a test replaces is put back afterwards.
class EntryStandIns {
  public:
    void replace(const std::string& name, rt::EntryFunction fn, int nin = -1, int nout = -1) {
        // Has to come before the registration, because save looks up whatever is registered under
        // the name at that moment.
        save(name);
        rt::registerEntryPoint({name, std::move(fn), nin, nout});
    }
    void replaceStep(const std::string& name, LevelStep step) {
        const LevelStep before = installLevelStep(name, std::move(step));
        // Only the first replacement is remembered. If a test replaces a step that stubLevelSteps
        // already replaced, `before` is the stub, and saving it would lose the real step.
        if (!savedSteps_.count(name)) savedSteps_[name] = before;
    }
    void replaceContextReader(ContextReader reader) {
        const ContextReader before = installContextReader(std::move(reader));
        // The optional tells "never replaced" from "replaced, and the earlier reader was empty";
        // in the second case the empty reader is put back.
        if (!savedReader_) savedReader_ = before;
    }
    void replaceRecordingSplitter(RecordingSplitter splitter) {
        const RecordingSplitter before = installRecordingSplitter(std::move(splitter));
        if (!savedSplitter_) savedSplitter_ = before;
    }
    void replaceLargeFileCutter(LargeFileCutter cutter) {
        const LargeFileCutter before = installLargeFileCutter(std::move(cutter));
        if (!savedCutter_) savedCutter_ = before;
    }
    // The functions the main program installs for the editors and tools, to stand in for some.
    MainProgram& mainProgramFunctions() {
        // The whole set is copied before the reference is handed out, since callers then write
        // straight into the live functions.
        if (!savedMain_) savedMain_ = mainProgram();
        return mainProgram();
    }
    // The editors and tools the main window opens, to stand in for some.
    WindowTools& windowToolFunctions() {
        // As above, the copy must precede the caller's first change; later calls leave it alone.
        if (!savedTools_) savedTools_ = windowTools();
        return windowTools();
    }
    // The progress bar the program's C++ opens, to stand in for it.
    ProgressBarFunctions& progressBar() {
        if (!savedBar_) savedBar_ = progressBarFunctions();
        return progressBarFunctions();
    }
    // Takes `name` out of the build, whether an entry, a level step, the context reader or an
    // editor or tool of the main window.
    void remove(const std::string& name) {
        save(name);
        // An entry taken out here comes back in the destructor from the copy that save has just
        // made.
        rt::unregisterEntryPoint(name);
        if (name == "read_qnt_calfiles") replaceContextReader({});
        if (name == "vaulxparser") replaceRecordingSplitter({});
        if (name == "largefileparser") replaceLargeFileCutter({});
        // The lookup keeps names that are no level step from being installed as empty steps.
        if (findLevelStep(name)) replaceStep(name, {});
        // Going through windowToolFunctions rather than windowTools makes sure the original
        // pointers are saved before one is nulled.
        if (name == "configurationfile") windowToolFunctions().instrumentEditor = nullptr;
        if (name == "parameters") windowToolFunctions().parametersEditor = nullptr;
        if (name == "hdfviewer") windowToolFunctions().viewer = nullptr;
        if (name == "asciidataextraction") windowToolFunctions().asciiExtraction = nullptr;
        if (name == "extractmat") windowToolFunctions().matExtraction = nullptr;
    }
    ~EntryStandIns() {
        for (auto& [name, ep] : saved_) {
            if (ep)
                rt::registerEntryPoint(*ep);
            else
                rt::unregisterEntryPoint(name);
        }
        for (auto& [name, step] : savedSteps_) installLevelStep(name, step);
        if (savedReader_) installContextReader(*savedReader_);
        if (savedSplitter_) installRecordingSplitter(*savedSplitter_);
        if (savedCutter_) installLargeFileCutter(*savedCutter_);
        if (savedMain_) mainProgram() = *savedMain_;
        if (savedBar_) progressBarFunctions() = *savedBar_;
        if (savedTools_) windowTools() = *savedTools_;
    }

  private:
    void save(const std::string& name) {
        if (saved_.count(name)) return;
        const rt::EntryPoint* ep = rt::findEntryPoint(name);
        // Keeps a copy rather than the pointer, so the saved entry does not depend on the table,
        // which is about to change. No entry is saved as nullopt.
        saved_[name] = ep ? std::optional<rt::EntryPoint>(*ep) : std::nullopt;
    }
    // A nullopt value means the name was not registered when first touched; a missing key means it
    // was never touched.
    std::map<std::string, std::optional<rt::EntryPoint>> saved_;
    std::map<std::string, LevelStep> savedSteps_;
    std::optional<ContextReader> savedReader_;
    std::optional<RecordingSplitter> savedSplitter_;
    std::optional<LargeFileCutter> savedCutter_;
    std::optional<MainProgram> savedMain_;
    std::optional<ProgressBarFunctions> savedBar_;
    std::optional<WindowTools> savedTools_;
};

// What a stand-in step was handed beside its file and folder, as its call record ends.
inline std::string handedBeside(const LevelStepInput& in) {
    // With a context and non-empty options the record ends in " context options"; with neither,
    // nothing is added.
    return std::string(in.context ? " context" : "") + (in.options.isEmpty() ? "" : " options");
}

// Gives each test its own folder tree, APPDATA, working folder and graphics session, with the
// level steps already stubbed. Tests set the public-looking fields such as recordings or failOn in
// their body; the stubs read them when called, not when installed.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Comes before the version is set below, which it would otherwise wipe.
        rt::clearGlobals();
        pg::startGraphics();
        pg::setBatchMode(false);
        pg::scriptedUser().clear();
        pg::setLayoutSearchPath({layoutFolder()});
        // The process id and test name keep test processes running side by side out of each
        // other's folders.
        root_ = fs::temp_directory_path() /
                ("kelvara_window_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that died before TearDown may have left a folder under the same process id.
        fs::remove_all(root_);
        fs::create_directories(root_ / "appdata");
        fs::create_directories(root_ / "install");
        // Must be read before the change of folder on the next line, as TearDown returns to it.
        savedCwd_ = fs::current_path();
        fs::current_path(root_ / "install");
        const char* old = std::getenv("APPDATA");
        // Copied into a string because the pointer from getenv may no longer be valid after
        // setenv; nullopt records that the variable was not set at all.
        savedAppdata_ = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("APPDATA", (root_ / "appdata").c_str(), 1);
        rt::setGlobal("KELVARA_VERSION", Value("Kelvara 8.0-RC5"));
        stubLevelSteps();
    }
    void TearDown() override {
        pg::scriptedUser().clear();
        pg::stopGraphics();
        // Leaves the install folder before the tree is deleted, so that the process does not stay
        // in a folder that is gone.
        fs::current_path(savedCwd_);
        if (savedAppdata_)
            setenv("APPDATA", savedAppdata_->c_str(), 1);
        else
            unsetenv("APPDATA");
        fs::remove_all(root_);
    }

    // Built from root_, so it is meaningful only once SetUp has run. The folder name has no
    // "-RC5", unlike the version global.
    fs::path data() const { return root_ / "appdata" / "Kelvara 8.0"; }

    // A data folder with contexts and parameter sets listed and remembered.
    void makeDataFolder(const std::vector<std::string>& contexts,
                        const std::vector<std::string>& sets, const std::string& startContext,
                        const std::string& startSet) {
        std::string list;
        for (const auto& c : contexts) {
            list += c + "\n";
            // A context "A" becomes Instruments/A/A.cfs, with a single row as its content, and one
            // line "A" in instrument.icf.
            writeFile(data() / "Instruments" / c / (c + ".cfs"), "PressureTare\tIn Water\n");
        }
        writeFile(data() / "instrument.icf", list);
        list.clear();
        for (const auto& s : sets) {
            list += s + "\n";
            // matSave is given a plain path, so the folder is made here first; with no sets it is
            // not created.
            fs::create_directories(data() / "Processing Parameters");
            rt::matSave((data() / "Processing Parameters" / (s + ".mat")).string(),
                        parametersWithoutDefaults());
        }
        writeFile(data() / "parameters.icf", list);
        // The remembered names are written without a line end and are not checked against the
        // lists, so a test can remember a context or set that does not exist.
        writeFile(data() / "startupinstrument.icf", startContext);
        writeFile(data() / "startupparameters.icf", startSet);
    }

    // Stand-ins for the context reader, the splitter, the cutter and the six level steps.
    void stubLevelSteps() {
        stand.replaceContextReader([this](const std::string& folder, const std::string& name) {
            calls.push_back("context " + folder + " " + name);
            auto context = std::make_shared<InstrumentContext>();
            // contextError is read at each call through `this`, so a test can set it after SetUp
            // has installed the reader.
            context->error = static_cast<int>(contextError);
            return context;
        });
        stand.replaceRecordingSplitter([this](const std::string& name, const std::string& dir) {
            calls.push_back("split " + name);
            // Three outcomes: a name not in recordings passes through as its own single file, a
            // name with an empty list gives no files and a true flag, and any other gives its
            // listed files.
            auto it = recordings.find(name);
            if (it == recordings.end()) return RecordingSplit{{name}, dir, false};
            if (it->second.empty()) return RecordingSplit{{}, dir, true};
            return RecordingSplit{it->second, dir, false};
        });
        stand.replaceLargeFileCutter(
            [this](const std::vector<std::string>& files, const std::string&) {
                calls.push_back("cut");
                std::vector<std::string> out;
                for (const auto& n : files) {
                    // Each file turns into two in order: "a.raw" gives "a.raw.1" and "a.raw.2".
                    out.push_back(n + ".1");
                    out.push_back(n + ".2");
                }
                return out;
            });
        const char* steps[] = {"master_level1_level1a", "master_level1a_level1b",
                               "master_level1b_level2", "masterlevel2merging",
                               "masterlevel3a",         "masterlevel3aperiodic",
                               "masterlevel4"};
        for (const char* s : steps) {
            const std::string name = s;
            stand.replaceStep(name, [this, name](const LevelStepInput& a) -> LevelStepResult {
                std::string in;
                // Several input files are joined into one text, so {"a", "b"} is recorded as
                // "a+b"; an input that is neither cell nor text shows as "[]".
                if (a.fileName.isCell())
                    for (const auto& t : a.fileName.cellTexts()) in += (in.empty() ? "" : "+") + t;
                else
                    in = a.fileName.isChar() ? a.fileName.text() : "[]";
                const std::string dir = a.directory.isChar() ? a.directory.text() : "[]";
                calls.push_back(name + " " + in + " " + dir + handedBeside(a));
                // Compared with the joined input text, so one step late in a chain can be made to
                // fail by naming the file as it arrives there, for example "a.raw|1a".
                if (in == failOn) return {true, Value(), Value()};
                // The last two letters of the step's name are added to file and folder, so the
                // calls show the path taken: "a.raw" in /d leaves master_level1_level1a as
                // "a.raw|1a" in /d/1a, and master_level1a_level1b then makes it "a.raw|1a|1b" in
                // /d/1a/1b.
                return {false, Value(in + "|" + name.substr(name.size() - 2)),
                        Value(dir + "/" + name.substr(name.size() - 2))};
            });
        }
    }

    // The entries of a list or pop-up without trailing blanks, whichever form "String" holds.
    static std::vector<std::string> listRows(double control) {
        const Value s = pg::get(control, "String");
        std::vector<std::string> out;
        if (s.isNumberLike()) {  // a list of numbers: one entry each
            for (std::size_t i = 0; i < s.numel(); ++i) out.push_back(rt::num2str(s.number(i)));
            return out;
        }
        // Rows of a character matrix are padded to equal length, hence the trimming.
        for (const auto& r : s.isCell() ? s.cellTexts() : s.rowTexts())
            out.push_back(rt::deblank(r));
        return out;
    }
    // Queues the answer of the next waiting standard box: its button labelled `button` (empty:
    // its first) is pressed and "title: text" noted in `into`.
    static void answerNextBox(std::vector<std::string>& into, const std::string& button = "") {
        // `into` is held by reference and filled only when the box waits, so it must outlive that
        // moment; `button` is copied. Queue the answer before the call that opens the box.
        pg::scriptedUser().then([&into, button] {
            auto figs = pg::children(pg::kRoot, true);
            for (auto it = figs.rbegin(); it != figs.rend(); ++it) {
                // Other windows, such as the main one, carry no dialog kind and are passed over.
                if (!pg::getappdata(*it, pg::kDialogKindKey).isText()) continue;
                std::string t;
                for (double h : pg::findall(*it, {{"Style", Value("text")}})) {
                    const Value s = pg::get(h, "String");
                    for (const auto& line : s.isCell() ? s.cellTexts() : s.rowTexts())
                        t += (t.empty() ? "" : " ") + line;
                }
                // Noted before the button is looked for, so the record exists even if no button
                // matches, and into.back() in the failure message has an element.
                into.push_back(pg::get(*it, "Name").text() + ": " + t);
                pg::PropertyList which = {{"Style", Value("pushbutton")}};
                // Without a label no text filter is added, and the first push button found is
                // pressed.
                if (!button.empty()) which.push_back({"String", Value(button)});
                const auto buttons = pg::findall(*it, which);
                if (buttons.empty()) {
                    ADD_FAILURE() << "no button " << button << " on " << into.back();
                    return;
                }
                pg::ScriptedUser::pressNow(buttons.front());
                return;
            }
            // Reached only when no open figure is a dialog.
            ADD_FAILURE() << "no box to answer";
        });
    }

    // Records the progress bar instead of drawing one.
    void recordWaitbar() {
        // Set through progressBar(), so the real functions are saved first and return with the
        // destructor of `stand`.
        stand.progressBar().open = [this](double fraction, const std::string& message) {
            fractions.push_back(fraction);
            progress.push_back("open " + message);
            // A real figure is returned, so code that uses the handle as a graphics object still
            // works.
            return pg::create("figure", {{"Tag", Value("TMWWaitbar")}});
        };
        stand.progressBar().update = [this](double, double fraction, const std::string* message) {
            fractions.push_back(fraction);
            // A null message moves the bar and leaves its text, which the record shows as "(bar
            // only)".
            progress.push_back(message ? *message : std::string("(bar only)"));
        };
    }

    fs::path root_;
    fs::path savedCwd_;
    std::optional<std::string> savedAppdata_;
    EntryStandIns stand;
    // One line per stubbed call, in call order, so a test can compare the whole sequence.
    std::vector<std::string> calls;
    std::vector<std::string> progress;  // "open <text>", then the text of each update
    std::vector<double> fractions;
    // Read by the splitter stub: key is the raw file name, value the files it splits into.
    std::map<std::string, std::vector<std::string>> recordings;
    double contextError = 0;
    std::string failOn;
};

}  // namespace kelvara::testing
