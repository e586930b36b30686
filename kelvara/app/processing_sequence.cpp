#include "processing_sequence.h"

#include <algorithm>

#include "hdf_selection_menu.h"
#include "level4_options_menu.h"
#include "name_lists.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"

namespace kelvara {

using namespace mainwin;
using platform::runtime::textOf;

namespace pg = platform::graphics;
using platform::runtime::Args;
using platform::runtime::feval;
using platform::runtime::getGlobal;
using platform::runtime::Results;
using platform::runtime::setGlobal;
using platform::runtime::Value;

namespace {

bool isOne(const Value& v) {
    return v.isNumberLike() && v.numel() == 1 && v.number(0) == 1.0;
}

// The context tables and the reader's error flag.
Results readContext() {
    return feval(
        "read_qnt_calfiles", 11,
        {getGlobal("INSTRUMENT_PATH"), Value(textOf(getGlobal("INSTRUMENT_CONTEXT")) + ".cfs")});
}

class ProgressBar {
  public:
    explicit ProgressBar(std::size_t files)
        : h_(feval("waitbar", 1, {Value(0.0), Value("Processing")})[0]), files_(files) {}
    // `done` files of the run are finished. A bar the user closed ends the run with the
    // waitbar's error; the box says so, since the console alone is easily missed.
    void show(double fraction, const std::string& text, const Value& name, std::size_t done) {
        tellIfClosed(done);
        feval("waitbar", 0, {Value(fraction), h_, Value(text + displayName(textOf(name)))});
    }
    void finish() {
        tellIfClosed(files_);
        feval("waitbar", 0, {Value(1.0), h_});
        pg::close(h_.scalarValue());
    }

  private:
    void tellIfClosed(std::size_t done) const {
        if (pg::isSingleHandle(h_)) return;
        pg::errordlg({"The progress window was closed, so processing stopped after " +
                      std::to_string(done) + " of " + std::to_string(files_) + " files."},
                     "Processing Stopped", "modal");
    }
    Value h_;
    std::size_t files_;
};

struct ChainLevel {
    const char* word;
    const char* text;
    const char* step;
};
constexpr ChainLevel kRecordingLevels[] = {
    {"1a", "Level 1a processing File: ", "master_level1_level1a"},
    {"1b", "Level 1b processing File: ", "master_level1a_level1b"},
    {"2", "Level 2 processing File: ", "master_level1b_level2"},
    {"2s", "Level 2s processing File: ", "masterlevel2merging"},
};

}  // namespace

void localProcessingSequence(const std::vector<std::string>& step) {
    auto has = [&](const char* level) {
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
    if (isOne(getGlobal("PARSE_ENABLE")))
        file_list = feval("largefileparser", 1, {file_list, directory})[0];

    const Results context = readContext();
    if (context[10].isTrue()) return;

    double index_waitbar = 0;
    const double multiplier = static_cast<double>(step.size()) + 1;
    const std::size_t nfiles = file_list.numel();
    ProgressBar bar(nfiles);
    const double scale = multiplier * static_cast<double>(nfiles);
    Value level_directory[4];
    Value level3a_file_name, level3a_directory;

    for (std::size_t i = 0; i < nfiles; ++i) {
        bar.show(index_waitbar / scale, "Parsing File: ", file_list.cellAt(i), i);
        const Results parsed = feval("vaulxparser", 3, {file_list.cellAt(i), directory});
        Value parsed_file_list = parsed[0];
        const Value raw_directory = parsed[1];
        index_waitbar += 1;
        const std::size_t nparsed_files = parsed_file_list.numel();

        for (std::size_t j = 0; j < nparsed_files; ++j) {
            for (std::size_t l = 0; l < 4; ++l) {
                if (!has(kRecordingLevels[l].word)) continue;
                bar.show(index_waitbar / scale, kRecordingLevels[l].text,
                         parsed_file_list.cellAt(j), i);
                Args args{parsed_file_list.cellAt(j),
                          l == 0 ? raw_directory : level_directory[l - 1]};
                if (l == 0) args.insert(args.end(), context.begin(), context.begin() + 10);
                const Results r = feval(kRecordingLevels[l].step, 3, args);
                parsed_file_list.setCell(j, r[1]);
                level_directory[l] = r[2];
                index_waitbar += 1.0 / static_cast<double>(nparsed_files);
            }
        }

        // A raw file the splitter could not open has no recording to make Level 3a or 4 of.
        if (nparsed_files == 0) {
            index_waitbar += (has("3a") ? 1 : 0) + (has("4") ? 1 : 0);
            continue;
        }
        if (has("3a")) {
            bar.show(index_waitbar / scale,
                     "Level 3a processing File: ", parsed_file_list.cellAt(0), i);
            const Results r =
                nparsed_files > 1
                    ? feval("masterlevel3aperiodic", 3, {parsed_file_list, level_directory[3]})
                    : feval("masterlevel3a", 3, {parsed_file_list.cellAt(0), level_directory[3]});
            level3a_file_name = r[1];
            level3a_directory = r[2];
            index_waitbar += 1;
        }
        if (has("4")) {
            bar.show(index_waitbar / scale, "Level 4 processing File: ", level3a_file_name, i);
            feval("masterlevel4", 3, {level3a_file_name, level3a_directory, Options});
            index_waitbar += 1;
        }
    }
    bar.finish();
}

namespace {

void cmdLevel1to1a_Callback() {
    const FileSelection chosen = hdf_selection_menu("1");
    Value file_list = chosen.file_list;
    const Value directory = chosen.directory;
    if (file_list.isEmpty()) return;
    if (isOne(getGlobal("PARSE_ENABLE")))
        file_list = feval("largefileparser", 1, {file_list, directory})[0];
    const Results context = readContext();
    if (context[10].isTrue()) return;

    const std::size_t nfiles = file_list.numel();
    ProgressBar bar(nfiles);
    double index_waitbar = 0;
    for (std::size_t i = 0; i < nfiles; ++i) {
        const Results parsed = feval("vaulxparser", 3, {file_list.cellAt(i), directory});
        Value parsed_file_list = parsed[0];
        for (std::size_t j = 0; j < parsed_file_list.numel(); ++j) {
            bar.show(index_waitbar / static_cast<double>(nfiles),
                     "Processing Raw File: ", parsed_file_list.cellAt(j), i);
            Args args{parsed_file_list.cellAt(j), parsed[1]};
            args.insert(args.end(), context.begin(), context.begin() + 10);
            parsed_file_list.setCell(j, feval("master_level1_level1a", 3, args)[1]);
            index_waitbar += 1;
        }
    }
    bar.finish();
}

struct SingleLevel {
    const char* purpose;
    bool options;
    bool contextRefresh;
    const char* text;
    const char* step;
};

void runSingleLevel(const SingleLevel& s) {
    const FileSelection chosen = hdf_selection_menu(s.purpose);
    Value file_list = chosen.file_list;
    if (file_list.isEmpty()) return;
    Value Options;
    if (s.options) {
        Options = level4_options_menu();
        if (Options.hasField("cancel") && Options.field("cancel").isTrue()) return;
    }
    if (s.contextRefresh && getGlobal("CONTEXT_CHANGE").isTrue()) {
        if (readContext()[10].isTrue()) return;
    }
    const std::size_t nfiles = file_list.numel();
    ProgressBar bar(nfiles);
    for (std::size_t i = 0; i < nfiles; ++i) {
        bar.show(static_cast<double>(i + 1) / static_cast<double>(nfiles), s.text,
                 file_list.cellAt(i), i);
        Args args{file_list.cellAt(i), chosen.directory};
        if (s.options) args.push_back(Options);
        file_list.setCell(i, feval(s.step, 3, args)[1]);
    }
    bar.finish();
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
    using List = std::vector<std::string>;
    static const List to2 = {"1a", "1b", "2"}, to2s = {"1a", "1b", "2", "2s"},
                      to3a = {"1a", "1b", "2", "2s", "3a"},
                      to4 = {"1a", "1b", "2", "2s", "3a", "4"};
    static const std::pair<const char*, SingleLevel> single[] = {
        {"cmdLevel1ato1b_Callback",
         {"1a", false, false, "Processing Level1a File: ", "master_level1a_level1b"}},
        {"cmdLevel1bto2_Callback",
         {"1b", false, false, "Processing Level 1b File: ", "master_level1b_level2"}},
        {"cmdLevel2to2s_Callback",
         {"2", false, true, "Processing Level 2 File: ", "masterlevel2merging"}},
        {"cmdLevel2to3a_Callback",
         {"2s", false, false, "Processing Level 2s File: ", "masterlevel3a"}},
        {"cmdLevel3ato4_Callback",
         {"3a", true, true, "Processing Level 3a File: ", "masterlevel4"}},
    };
    auto chain = [](const List& levels) {
        return [&levels](int, const Args&) {
            return noResult([&] { localProcessingSequence(levels); });
        };
    };
    if (name == "cmdLevel1to2_Callback") return chain(to2);
    if (name == "cmdLevel1to2s_Callback") return chain(to2s);
    if (name == "cmdLevel1to3a_Callback") return chain(to3a);
    if (name == "cmdLevel1to4_Callback")
        return [](int, const Args&) {
            const Value& m = getGlobal("MULTICAST");
            const bool multicast = m.isChar() && m.text() == "ON";
            return noResult([&] { localProcessingSequence(multicast ? to2 : to4); });
        };
    if (name == "cmdLevel1to1a_Callback")
        return [](int, const Args&) { return noResult(cmdLevel1to1a_Callback); };
    if (name == "cmdCloseGraphs_Callback")
        return [](int, const Args&) { return noResult(cmdCloseGraphs_Callback); };
    if (name == "localProcessingSequence")
        return [](int, const Args& a) {
            if (a.empty())
                platform::runtime::error("Zorvat:inputArgUndefined", "Not enough input arguments.");
            std::vector<std::string> levels;
            if (a[0].isCell())
                for (std::size_t i = 0; i < a[0].numel(); ++i)
                    levels.push_back(textOf(a[0].cellAt(i)));
            else
                levels.push_back(textOf(a[0]));
            return noResult([&] { localProcessingSequence(levels); });
        };
    for (const auto& [n, s] : single)
        if (name == n) {
            const SingleLevel level = s;
            return [level](int, const Args&) { return noResult([&] { runSingleLevel(level); }); };
        }
    return {};
}

}  // namespace kelvara
