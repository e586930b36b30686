#include "processing_sequence.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "chain_steps.h"
#include "hdf_selection_menu.h"
#include "kelvara/stdfuncs/waitbar.h"
#include "later_levels.h"
#include "level4_options_menu.h"
#include "name_lists.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"

namespace kelvara {

using namespace mainwin;
using platform::runtime::textOf;

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::getGlobal;
using platform::runtime::Results;
using platform::runtime::setGlobal;
using platform::runtime::Value;

namespace {

bool isOne(const Value& v) {
    return v.isNumberLike() && v.numel() == 1 && v.number(0) == 1.0;
}

class ProgressBar {
  public:
    explicit ProgressBar(std::size_t files)
        : h_(progress_bar::open(0.0, "Processing")), files_(files) {}
    // `done` files of the run are finished. A bar the user closed ends the run with the
    // waitbar's error; the box says so, since the console alone is easily missed.
    void show(double fraction, const std::string& text, const Value& name, std::size_t done) {
        tellIfClosed(done);
        progress_bar::update(h_, fraction, text + displayName(textOf(name)));
    }
    void finish() {
        tellIfClosed(files_);
        progress_bar::update(h_, 1.0);
        pg::close(h_);
    }

  private:
    void tellIfClosed(std::size_t done) const {
        if (pg::isHandle(h_)) return;
        pg::errordlg({"The progress window was closed, so processing stopped after " +
                      std::to_string(done) + " of " + std::to_string(files_) + " files."},
                     "Processing Stopped", "modal");
    }
    double h_;
    std::size_t files_;
};

// The outputs the steps of one run could not write: each is named on the console, and a box at
// the end of the run says how many there were, since the console alone is easily missed.
class UnwrittenOutputs {
  public:
    UnwrittenOutputs() : before_(platform::runtime::unwrittenOutputs()) {}
    void tell() const {
        const std::size_t n = platform::runtime::unwrittenOutputs() - before_;
        if (n == 0) return;
        pg::errordlg({std::to_string(n) + (n == 1 ? " output" : " outputs") +
                      " asked for could not be written; the console names each one and why."},
                     "Outputs Not Written", "modal");
    }

  private:
    std::size_t before_;
};

// The casts whose chain stopped in a run of the window: each step that failed is named with the
// last console line it printed, which says why, and at the end of the run a box lists them, since
// the console alone is easily missed (a cancelled profile editor shows nothing else).
class FailedCasts {
  public:
    FailedCasts()
        : previous_(platform::runtime::setPrintSink([this](std::string_view t) { seen(t); })) {}
    ~FailedCasts() { platform::runtime::setPrintSink(std::move(previous_)); }
    FailedCasts(const FailedCasts&) = delete;
    FailedCasts& operator=(const FailedCasts&) = delete;

    // Runs one step of `cast`'s chain and notes its failure. A cast whose chain failed before
    // goes no further: the next step would be handed the empty name the failed one returned and
    // break on it (or read what an earlier run left). A step that breaks is a failure too, so the
    // run goes on with the next cast and ends with its box.
    StepResult run(const std::string& cast, const ChainStep& s, std::string_view entry,
                   const Value& input, const Value& folder, const ContextTables& context,
                   const Value& options) {
        if (failed(cast)) return {true, Value(), Value()};
        lastLine_.clear();
        StepResult r;
        try {
            r = runStep(s, entry, input, folder, context, options);
        } catch (const std::exception& e) {
            const auto* runtime = dynamic_cast<const platform::runtime::RuntimeError*>(&e);
            platform::runtime::printLine(runtime ? runtime->message() : e.what());
            r = {true, Value(), Value()};
        }
        if (r.error) {
            failed_.insert(cast);
            std::string inputText = input.isCell() ? std::string() : textOf(input);
            for (std::size_t i = 0; input.isCell() && i < input.numel(); ++i)
                inputText += (i ? ", " : "") + textOf(input.cellAt(i));
            lines_.push_back(cast + ": Level " + std::string(s.level) + " processing of " +
                             inputText + " failed" + (lastLine_.empty() ? "" : ": " + lastLine_));
        }
        return r;
    }
    bool failed(const std::string& cast) const { return failed_.count(cast) != 0; }
    // The steps run once per raw file after a recording of it failed are not told again.
    void markFailed(const std::string& cast) { failed_.insert(cast); }
    void add(std::vector<std::string> lines) {
        for (auto& l : lines) lines_.push_back(std::move(l));
    }
    void tell() const {
        if (lines_.empty()) return;
        std::vector<std::string> text = {
            "These casts were not processed to the end; the console "
            "has the details."};
        text.insert(text.end(), lines_.begin(), lines_.end());
        pg::errordlg(text, "Processing Failed", "modal");
    }

  private:
    void seen(std::string_view t) {
        if (previous_)
            previous_(t);
        else {
            std::fwrite(t.data(), 1, t.size(), stdout);
            std::fflush(stdout);
        }
        pending_.append(t);
        for (std::size_t eol; (eol = pending_.find('\n')) != std::string::npos;) {
            std::string line = pending_.substr(0, eol);
            pending_.erase(0, eol + 1);
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
            if (!line.empty()) lastLine_ = std::move(line);
        }
    }
    platform::runtime::PrintSink previous_;
    std::string pending_, lastLine_;
    std::set<std::string> failed_;
    std::vector<std::string> lines_;
};

}  // namespace

void localProcessingSequence(const std::vector<std::string>& step) {
    auto has = [&](std::string_view level) {
        return std::any_of(step.begin(), step.end(), [&](const std::string& s) {
            return platform::runtime::strcmpiText(s, level);
        });
    };
    const FileSelection chosen = hdf_selection_menu("1");
    Value file_list = chosen.file_list;
    const Value directory = chosen.directory;
    if (file_list.isEmpty()) return;

    Value Options;
    if (has("4")) {
        Options = level4_options_menu();
        if (Options.hasField("cancel") && Options.field("cancel").isTrue()) return;
    }
    if (isOne(getGlobal("PARSE_ENABLE"))) file_list = cutLargeFiles(file_list, directory);

    const ContextTables context = readContextTables();
    if (context.error) return;

    double index_waitbar = 0;
    const double multiplier = static_cast<double>(step.size()) + 1;
    const std::size_t nfiles = file_list.numel();
    const UnwrittenOutputs unwritten;
    ProgressBar bar(nfiles);
    const double scale = multiplier * static_cast<double>(nfiles);
    // What the last step of each level returned: the next level starts from it.
    std::vector<StepResult> made(chainSteps().size());
    std::size_t lastAsked = 0;
    for (std::size_t l = 0; l < made.size(); ++l)
        if (has(chainSteps()[l].level)) lastAsked = l;
    const bool multicast = textOf(getGlobal("MULTICAST")) == "ON";
    FailedCasts failures;
    // A cast that stopped after making some of its levels anew: its later levels are settled.
    const auto settle = [&](const std::string& cast, std::size_t l) {
        if (l == 0 || !failures.failed(cast) || made[l - 1].error) return;
        if (!has(chainSteps()[l - 1].level)) return;
        failures.add(
            settleLaterLevels("localProcessingSequence", l - 1, made[l - 1], lastAsked, multicast));
    };

    for (std::size_t i = 0; i < nfiles; ++i) {
        bar.show(index_waitbar / scale, "Parsing File: ", file_list.cellAt(i), i);
        Recordings parsed = splitRecordings(file_list.cellAt(i), directory);
        Value parsed_file_list = std::move(parsed.files);
        const Value raw_directory = std::move(parsed.directory);
        index_waitbar += 1;
        const std::size_t nparsed_files = parsed_file_list.numel();

        const std::string rawName = textOf(file_list.cellAt(i));
        for (std::size_t j = 0; j < nparsed_files; ++j) {
            const std::string cast = textOf(parsed_file_list.cellAt(j));
            for (std::size_t l = 0; l < made.size(); ++l) {
                const ChainStep& s = chainSteps()[l];
                if (!s.perRecording || !has(s.level)) continue;
                bar.show(index_waitbar / scale, std::string(s.chainText),
                         parsed_file_list.cellAt(j), i);
                const bool before = failures.failed(cast);
                made[l] =
                    failures.run(cast, s, s.entry, parsed_file_list.cellAt(j),
                                 l == 0 ? raw_directory : made[l - 1].directory, context, Options);
                if (!before) settle(cast, l);
                if (failures.failed(cast)) failures.markFailed(rawName);
                parsed_file_list.setCell(j, made[l].fileName);
                index_waitbar += 1.0 / static_cast<double>(nparsed_files);
            }
        }

        // The later steps run once per raw file, on all of its recordings; a raw file the
        // splitter could not open has none to run them on.
        for (std::size_t l = 1; l < made.size(); ++l) {
            const ChainStep& s = chainSteps()[l];
            if (s.perRecording || !has(s.level)) continue;
            if (nparsed_files == 0) {
                index_waitbar += 1;
                continue;
            }
            const StepResult& before = made[l - 1];
            const bool fromRecordings = chainSteps()[l - 1].perRecording;
            const bool several = fromRecordings && nparsed_files > 1 && !s.periodicEntry.empty();
            const Value input = fromRecordings ? parsed_file_list.cellAt(0) : before.fileName;
            bar.show(index_waitbar / scale, std::string(s.chainText), input, i);
            const bool failedBefore = failures.failed(rawName);
            made[l] = failures.run(rawName, s, several ? s.periodicEntry : s.entry,
                                   several ? parsed_file_list : input, before.directory, context,
                                   Options);
            if (!failedBefore) settle(rawName, l);
            index_waitbar += 1;
        }
    }
    bar.finish();
    unwritten.tell();
    failures.tell();
}

namespace {

void cmdLevel1to1a_Callback() {
    const FileSelection chosen = hdf_selection_menu("1");
    Value file_list = chosen.file_list;
    const Value directory = chosen.directory;
    if (file_list.isEmpty()) return;
    if (isOne(getGlobal("PARSE_ENABLE"))) file_list = cutLargeFiles(file_list, directory);
    const ContextTables context = readContextTables();
    if (context.error) return;

    const ChainStep& first = chainSteps().front();
    const std::size_t nfiles = file_list.numel();
    ProgressBar bar(nfiles);
    double index_waitbar = 0;
    for (std::size_t i = 0; i < nfiles; ++i) {
        const Recordings parsed = splitRecordings(file_list.cellAt(i), directory);
        Value parsed_file_list = parsed.files;
        for (std::size_t j = 0; j < parsed_file_list.numel(); ++j) {
            bar.show(index_waitbar / static_cast<double>(nfiles),
                     "Processing Raw File: ", parsed_file_list.cellAt(j), i);
            const StepResult made = runStep(first, first.entry, parsed_file_list.cellAt(j),
                                            parsed.directory, context, {});
            parsed_file_list.setCell(j, made.fileName);
            index_waitbar += 1;
        }
    }
    bar.finish();
}

// Runs step `l` alone on chosen files of the level before.
void runSingleLevel(std::size_t l) {
    const ChainStep& s = chainSteps()[l];
    const FileSelection chosen = hdf_selection_menu(std::string(chainSteps()[l - 1].level));
    Value file_list = chosen.file_list;
    if (file_list.isEmpty()) return;
    Value Options;
    if (s.input == StepInput::ProductOptions) {
        Options = level4_options_menu();
        if (Options.hasField("cancel") && Options.field("cancel").isTrue()) return;
    }
    if (s.rereadsContext && getGlobal("CONTEXT_CHANGE").isTrue()) {
        if (readContextTables().error) return;
    }
    const std::size_t nfiles = file_list.numel();
    const UnwrittenOutputs unwritten;
    ProgressBar bar(nfiles);
    for (std::size_t i = 0; i < nfiles; ++i) {
        bar.show(static_cast<double>(i + 1) / static_cast<double>(nfiles),
                 std::string(s.singleText), file_list.cellAt(i), i);
        file_list.setCell(
            i, runStep(s, s.entry, file_list.cellAt(i), chosen.directory, {}, Options).fileName);
    }
    bar.finish();
    unwritten.tell();
}

void cmdCloseGraphs_Callback() {
    // A graph the user closed by hand is passed over, so the others still close.
    const Value figures = getGlobal("MC_GRAPH_FIGURES");
    if (figures.isNumberLike())
        for (double h : figures.numbers())
            if (pg::isHandle(h) && pg::typeOf(h) == "figure") pg::close(h);
    setGlobal("MC_GRAPH_FIGURES", Value());
}

Results noResult(const std::function<void()>& body) {
    body();
    return {};
}

}  // namespace

platform::runtime::EntryFunction processingCallback(const std::string& name) {
    const auto steps = chainSteps();
    for (std::size_t l = 1; l < steps.size(); ++l) {
        const ChainStep& s = steps[l];
        if (!s.singleButton.empty() && name == std::string(s.singleButton) + "_Callback")
            return [l](int, const Args&) { return noResult([&] { runSingleLevel(l); }); };
        if (s.chainButton.empty() || name != std::string(s.chainButton) + "_Callback") continue;
        // The levels up to this one; a multicast job runs only its own steps.
        return [l, multicastCut = s.chainButtonInMulticast](int, const Args&) {
            const Value& m = getGlobal("MULTICAST");
            const bool multicast = multicastCut && m.isChar() && m.text() == "ON";
            std::vector<std::string> levels;
            for (std::size_t k = 0; k <= l; ++k)
                if (!multicast || chainSteps()[k].inMulticast)
                    levels.emplace_back(chainSteps()[k].level);
            return noResult([&] { localProcessingSequence(levels); });
        };
    }
    if (name == std::string(steps.front().chainButton) + "_Callback")
        return [](int, const Args&) { return noResult(cmdLevel1to1a_Callback); };
    if (name == "cmdCloseGraphs_Callback")
        return [](int, const Args&) { return noResult(cmdCloseGraphs_Callback); };
    if (name == "localProcessingSequence")
        return [](int, const Args& a) {
            if (a.empty()) platform::runtime::inputUndefined();
            std::vector<std::string> levels;
            if (a[0].isCell())
                for (std::size_t i = 0; i < a[0].numel(); ++i)
                    levels.push_back(textOf(a[0].cellAt(i)));
            else
                levels.push_back(textOf(a[0]));
            return noResult([&] { localProcessingSequence(levels); });
        };
    return {};
}

}  // namespace kelvara
