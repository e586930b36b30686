// The fuzz targets' seed inputs, each run through the reader or step its target exercises, called
// by name as the program's other folders and the window call them, give the same results, console
// lines, raised errors and written files as recorded in corpus_outputs.sums (the level-file
// targets' seeds, each turned into a changed level file as its target does and the next step run
// on it, in level_file_seeds.sums): a change of the program's inner structure must leave what a
// damaged input gets byte for byte alone. A change meant to alter them records the listing again
// with KELVARA_RECORD_CORPUS_OUTPUTS=<file> (KELVARA_RECORD_LEVEL_FILE_SEEDS=<file>) and says why
// in its commit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kelvara/registration.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"
#include "platform/runtime/print.h"
#include "platform/runtime/value.h"
#include "sim/context.h"
#include "sim/raw_writer.h"
#include "tests/end-to-end/checksums.h"
#include "tests/kelvara/levelfile/fuzz/step_input.h"
#include "tests/support/file_text.h"

namespace corpus_outputs {

namespace fs = std::filesystem;
using kelvara::testing::checksum;
using kelvara::testing::fileText;
using kelvara::testing::readListing;
using kelvara::testing::replaceAll;
using platform::runtime::Value;

const fs::path kSource(KELVARA_SOURCE_DIR);
const fs::path kRecorded = kSource / "tests/end-to-end/corpus_outputs.sums";
const fs::path kRecordedLevelFiles = kSource / "tests/end-to-end/level_file_seeds.sums";

// A value written out whole (class, size, every element, cells and fields within), so that its
// checksum changes with any of them; texts as their characters, so that a path in them can be
// masked.
void describe(const Value& v, std::string& out) {
    out += std::to_string(static_cast<int>(v.classId())) + "[";
    for (const std::size_t d : v.dims()) out += std::to_string(d) + ",";
    out += "]";
    if (v.isCell()) {
        for (std::size_t k = 0; k < v.numel(); ++k) describe(v.cellAt(k), out += "{");
    } else if (v.isStruct()) {
        for (std::size_t e = 0; e < v.numel(); ++e)
            for (const std::string& name : v.fieldNames()) describe(v.field(name, e), out += name);
    } else if (v.isChar()) {
        for (std::size_t k = 0; k < v.numel(); ++k) out += static_cast<char>(v.number(k));
    } else if (v.isNumberLike()) {
        char number[32];
        for (std::size_t k = 0; k < v.numel(); ++k) {
            std::snprintf(number, sizeof number, "%.17g,", v.number(k));
            out += number;
        }
    }
    out += ";";
}

// One call by name: an entry point, or a module's local function, and its arguments for the
// seed's folder.
struct Call {
    std::string entry, module;
    std::function<platform::runtime::Args(const fs::path&)> args;
};

// Arguments of texts, "<folder>" standing for the seed's folder.
std::function<platform::runtime::Args(const fs::path&)> texts(std::vector<std::string> items) {
    return [items](const fs::path& folder) {
        platform::runtime::Args args;
        for (const std::string& a : items) args.emplace_back(a == "<folder>" ? folder.string() : a);
        return args;
    };
}

class CorpusOutputs : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The files' bytes hold their creation time and the console its zone.
        ::setenv("SOURCE_DATE_EPOCH", "1798761600", 1);
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        kelvara::registerKelvara();
        platform::runtime::setGlobal("GUI_ENABLE", Value(0.0));
        platform::runtime::setGlobal("DYNAMIC_FILES", Value(0.0));
    }

    void SetUp() override {
        {
            // The logger's context tables, as the context reader gives them.
            const fs::path folder =
                fs::path("/tmp") / ("kelvara_seed_context_" + std::to_string(::getpid()));
            const sim::Context context = sim::loggerContext();
            sim::writeContext(context, folder);
            const auto* reader = platform::runtime::findEntryPoint("read_qnt_calfiles");
            platform::runtime::CapturePrint quiet;
            loggerTables = platform::runtime::callChecked(
                *reader, 11, {Value(folder.string()), Value(context.name + ".cfs")});
            loggerTables.resize(10);
            fs::remove_all(folder);
        }
        // Level files' layout depends on the length of the folder they are written in, so the
        // seeds run under a root of one length on every machine: /tmp whatever TMPDIR says, the
        // process number written with ten digits.
        char name[40];
        std::snprintf(name, sizeof name, "kelvara_seed_%010ld", static_cast<long>(::getpid()));
        root = fs::path("/tmp") / name;
        fs::remove_all(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // Every seed of `target`, in a fresh folder of its own: `prepare` writes its inputs there and
    // `call` names what runs on them (entry, arguments). Lists the results, the console, a raised
    // error and every file the call added or changed.
    void seeds(const std::string& target, const fs::path& corpus,
               const std::function<void(const fs::path&, const std::string&)>& prepare,
               const std::vector<Call>& calls) {
        std::vector<fs::path> inputs;
        for (const auto& e : fs::directory_iterator(kSource / corpus / target))
            if (e.is_regular_file()) inputs.push_back(e.path());
        std::sort(inputs.begin(), inputs.end());
        ASSERT_FALSE(inputs.empty()) << "no seeds for " << target;
        for (const fs::path& seed : inputs) {
            const fs::path folder = root / "seed";
            fs::remove_all(folder);
            fs::create_directories(folder);
            prepare(folder, fileText(seed));
            const std::map<std::string, std::string> before = sums(folder);
            const std::string key = target + " " + seed.filename().string();
            for (const Call& call : calls) {
                const std::string& entry = call.entry;
                const auto* ep = call.module.empty()
                                     ? platform::runtime::findEntryPoint(entry)
                                     : platform::runtime::findLocalFunction(call.module, entry);
                ASSERT_NE(ep, nullptr) << entry;
                std::string results, raised;
                platform::runtime::CapturePrint console;
                try {
                    for (const Value& r :
                         platform::runtime::callChecked(*ep, ep->nout, call.args(folder)))
                        describe(r, results);
                } catch (const platform::runtime::RuntimeError& e) {
                    raised = e.identifier() + "\n" + e.message();
                }
                const std::string masked = replaceAll(console.text(), root.string(), "<root>");
                listing[key + " " + entry + " results"] =
                    checksum(replaceAll(results, root.string(), "<root>"));
                listing[key + " " + entry + " console"] = checksum(masked);
                if (!raised.empty())
                    listing[key + " " + entry + " error"] =
                        checksum(replaceAll(raised, root.string(), "<root>"));
            }
            for (const auto& [file, sum] : sums(folder))
                if (const auto b = before.find(file); b == before.end() || b->second != sum)
                    listing[key + " " + file] = sum;
        }
    }

    // Records the listing in the file `variable` names when it is set; otherwise compares it with
    // the one recorded in `recorded`.
    void expectAsRecorded(const fs::path& recorded, const char* variable) {
        if (const char* record = std::getenv(variable)) {
            kelvara::testing::writeListing(
                record,
                "<fuzz target> <seed> <entry results / console / error, or file> <FNV-1a 64>",
                listing);
            GTEST_SKIP() << "recorded " << listing.size() << " entries in " << record;
        }
        const auto listed = readListing(recorded);
        ASSERT_FALSE(listed.empty()) << "no listing in " << recorded;
        std::ostringstream report;
        for (const std::string& d : kelvara::testing::differences(listed, listing))
            report << "  " << d << "\n";
        EXPECT_TRUE(report.str().empty()) << report.str();
    }

    std::map<std::string, std::string> sums(const fs::path& top) const {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(top))
            if (e.is_regular_file())
                files[fs::relative(e.path(), top).generic_string()] =
                    checksum(replaceAll(fileText(e.path()), root.string(), "<root>"));
        return files;
    }

    fs::path root;
    platform::runtime::Results loggerTables;
    std::map<std::string, std::string> listing;
};

void write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

TEST_F(CorpusOutputs, EverySeedsResultsConsoleErrorsAndFilesAreAsRecorded) {
    // A seed as a calibration file, a telemetry-definition file and the rows of a context file
    // that names both.
    seeds("definition_files", "tests/kelvara/calfiles/fuzz/seeds",
          [](const fs::path& folder, const std::string& text) {
              write(folder / "f.cal", text);
              write(folder / "f.tdf", text);
              write(folder / "c.cfs",
                    "PressureTare\tIn Water\nWaterMedium\tsea water\n"
                    "CalFileName\tf.cal\tProfiler\tWater\tFreeFall\tAnc\tA\n"
                    "CalFileName\tf.tdf\tGPS\tx\tx\tx\tB\n" +
                        text);
          },
          {{"read_calfile", "", texts({"<folder>", "f.cal"})},
           {"read_tdfile", "", texts({"<folder>", "f.tdf"})},
           {"read_qnt_calfiles", "", texts({"<folder>", "c.cfs"})}});

    // A seed's first bytes describe the fields (type, byte count, delimiter, name), four bytes a
    // field; the rest is the data, cut in binary records of the fields' widths and in text frames
    // at each CR LF.
    const auto frames = [](const std::string& entry) {
        return Call{
            entry, "", [entry](const fs::path& folder) {
                const std::string data = fileText(folder / "seed");
                static const char* const types[] = {"BU", "BF", "BD", "AS", "AI", "AF", "bu", "XX"};
                static const char* const delimiters[] = {"",    ",",     "','",   "\\x2C",
                                                         "'*'", "\\x0D", "\\xZZ", "\r\n"};
                static const char* const names[] = {"F",          "F",       "F",
                                                    "Terminator", "DATETAG", "TIMETAG2"};
                const auto byte = [&](std::size_t k) {
                    return k < data.size() ? static_cast<unsigned char>(data[k]) : 0u;
                };
                std::vector<std::string> name, bytes, delimiter, type;
                std::size_t pos = 2, recordLength = 0;
                bool timeTags = false;
                for (std::size_t k = 0; k < 1 + byte(0) % 16 && pos + 4 <= data.size();
                     ++k, pos += 4) {
                    type.emplace_back(types[byte(pos) % 8]);
                    bytes.push_back(byte(pos + 1) >= 250 ? std::string()
                                                         : std::to_string(byte(pos + 1) % 12));
                    recordLength += byte(pos + 1) % 12;
                    delimiter.emplace_back(delimiters[byte(pos + 2) % 8]);
                    name.emplace_back(names[byte(pos + 3) % 6]);
                    timeTags = timeTags || name.back() == "TIMETAG2";
                }
                std::vector<double> raw;
                for (std::size_t k = std::min(pos, data.size()); k < data.size(); ++k)
                    raw.push_back(byte(k));
                std::vector<double> starts, ends;
                if (entry == "trans_dat") {
                    for (std::size_t p = 0; p < raw.size();
                         p += std::max<std::size_t>(recordLength, 1))
                        starts.push_back(static_cast<double>(p + 1));
                    starts.push_back(static_cast<double>(raw.size() + 3));
                    return platform::runtime::Args{
                        Value::row(raw, platform::runtime::ClassId::UInt8),
                        Value::column(starts),
                        Value::cellstrRow(bytes),
                        Value::cellstrRow(type),
                        Value::cellstrRow(name),
                        Value(static_cast<double>(recordLength))};
                }
                std::size_t start = 0;
                for (std::size_t i = 0; i + 1 < raw.size(); ++i) {
                    if (raw[i] != 13 || raw[i + 1] != 10) continue;
                    starts.push_back(static_cast<double>(start + 1));
                    ends.push_back(static_cast<double>(i + 1 + (timeTags ? 8 : 1)));
                    start = i + 2;
                }
                starts.push_back(0);
                ends.push_back(static_cast<double>(raw.size() + 9));
                return platform::runtime::Args{Value::row(raw, platform::runtime::ClassId::UInt8),
                                               Value(static_cast<double>(starts.size())),
                                               Value::column(starts),
                                               Value::column(ends),
                                               Value((byte(1) & 1) ? "GPS" : "PROFILER"),
                                               Value::cellstrRow(name),
                                               Value::cellstrRow(bytes),
                                               Value::cellstrRow(delimiter),
                                               Value::cellstrRow(type)};
            }};
    };
    seeds("frame_decoders", "tests/kelvara/calfiles/fuzz/seeds",
          [](const fs::path& folder, const std::string& bytes) { write(folder / "seed", bytes); },
          {frames("trans_dat"), frames("parsetdfframe")});

    // A seed's first byte picks a tag count, then each tag as a length byte and its bytes; the
    // rest is scanned for them.
    seeds("tag_scan", "tests/kelvara/level1a/fuzz/seeds",
          [](const fs::path& folder, const std::string& bytes) { write(folder / "seed", bytes); },
          {{"local_find_tags_locations", "qnt_binary2ascii", [](const fs::path& folder) {
                const std::string data = fileText(folder / "seed");
                std::vector<std::string> tags;
                std::size_t at = 1;
                if (!data.empty()) tags.resize(1 + static_cast<unsigned char>(data[0]) % 12);
                for (auto& tag : tags) {
                    const std::size_t length =
                        at < data.size() ? 1 + static_cast<unsigned char>(data[at++]) % 20 : 0;
                    tag = data.substr(std::min(at, data.size()), length);
                    at += length;
                }
                return platform::runtime::Args{Value::cellstrRow(tags),
                                               Value(data.substr(std::min(at, data.size())))};
            }}});

    // A seed's bytes after the first as a raw file of the simulator's logger, parsed and taken
    // to Level 1a.
    const auto rawFile = [this](const std::string& entry) {
        return Call{entry, "", [this](const fs::path& folder) {
                        platform::runtime::Args args{Value("fuzz.raw"), Value(folder.string())};
                        for (const Value& t : loggerTables) args.push_back(t);
                        return args;
                    }};
    };
    seeds("raw_parser", "tests/kelvara/level1a/fuzz/seeds",
          [](const fs::path& folder, const std::string& bytes) {
              write(folder / "fuzz.raw", bytes.empty() ? bytes : bytes.substr(1));
          },
          {rawFile("qnt_binary2ascii"), rawFile("master_level1_level1a")});

    expectAsRecorded(kRecorded, "KELVARA_RECORD_CORPUS_OUTPUTS");
}

// The Level 1b, 2, 2s and 3a files of the sample's one cast, each changed as a seed of its fuzz
// target says, written as the next step's input and that step run on it by name.
TEST_F(CorpusOutputs, EveryLevelFileSeedsStepResultsConsoleErrorsAndFilesAreAsRecorded) {
    struct Target {
        std::string name, level, input, step;
    };
    const std::vector<Target> targets{
        {"level1b_file", "1b", "cast01_L1b.hdf", "master_level1b_level2"},
        {"level2_file", "2", "cast01_L2.hdf", "masterlevel2merging"},
        {"level2s_file", "2s", "cast01_L2s.hdf", "masterlevel3a"},
        {"level3a_file", "3a", "cast01_L3a.hdf", "masterlevel4"},
    };
    const Value everyProduct = step_input::everyProduct();
    for (const Target& t : targets) {
        const step_input::LevelFile base = step_input::prepare(root / ("base_" + t.level), t.level);
        platform::runtime::setPrintSink({});
        seeds(t.name, "tests/kelvara/levelfile/fuzz/seeds",
              [&](const fs::path& folder, const std::string& bytes) {
                  FuzzedDataProvider in(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                        bytes.size());
                  step_input::LevelFile file = base;
                  step_input::mutate(in, file);
                  // A model the library refuses to store is no input: nothing is there to read.
                  if (!step_input::writeLevelFile(folder / t.input, file))
                      fs::remove(folder / t.input);
              },
              {{t.step, "", [&](const fs::path& folder) {
                    platform::runtime::Args args{Value(t.input), Value(folder.string())};
                    if (t.step == "masterlevel4") args.push_back(everyProduct);
                    return args;
                }}});
    }
    expectAsRecorded(kRecordedLevelFiles, "KELVARA_RECORD_LEVEL_FILE_SEEDS");
}

}  // namespace corpus_outputs
