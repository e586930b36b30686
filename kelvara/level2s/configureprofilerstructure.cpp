/*
 * Sorts selected CalFile groups into two records: sensor channels with their depth and raw tags,
 * and an ancillary record with cleaned time tags. A group whose frame type starts with "Anc" first
 * goes through fillAncillary and then, like the others, through the sensor loop. In fillAncillary
 * the timer picks the valid samples, the tags are rebuilt from them and filtered, and depth
 * follows the same reductions so that it stays aligned with the tags.
 */
#include "kelvara/level2s/configureprofilerstructure.h"

#include <vector>

#include "kelvara/editing/filtertimedata.h"
#include "kelvara/level2s/record_fields.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"

namespace kelvara {

using platform::runtime::Value;
using namespace level2s;

namespace {

const std::vector<std::string> kProfilerSensors{"LU",    "ED",       "EU",       "LD",      "T",
                                                "FLUOR", "COND",     "SAL",      "COMP",    "TRANS",
                                                "PAR",   "ABS_TILT", "VELOCITY", "NTR_CONC"};

// Compares the start of the name without regard to case; the other names in kProfilerSensors start
// differently.
bool isRadiometer(const std::string& s) {
    for (const char* r : {"LU", "ED", "EU", "LD"})
        if (startsWithNoCase(s, r)) return true;
    return false;
}

// All elements of v but those at the 1-based positions `removed`.
Value without(const Value& v, const Value& removed) {
    // Marking first and collecting afterwards keeps the original order and makes repeated
    // positions harmless; positions past the end are ignored. For five elements and removed
    // positions 2 and 5, the elements at 0, 2 and 3 remain.
    std::vector<bool> drop(v.numel(), false);
    for (std::size_t p : zeroBased(removed))
        if (p < drop.size()) drop[p] = true;
    std::vector<std::size_t> keep;
    for (std::size_t k = 0; k < drop.size(); ++k)
        if (!drop[k]) keep.push_back(k);
    return v.elements(keep);
}

// Fills the record from one ancillary group. The mode is set in any case; the rest is skipped once
// a depth field exists. A group without pressure sets no depth, so a later ancillary group can
// still replace its values.
void fillAncillary(Value& Ancillary, const Value& CalFile, std::size_t a,
                   const std::vector<std::size_t>& iTimetag2,
                   const std::vector<std::size_t>& iDatetag, const std::vector<std::size_t>& iTimer,
                   const std::vector<std::size_t>& iDepth, const std::string& fileName) {
    Ancillary.setField("mode", Value("Profiler"));
    // A record holding a pressure was filled by an earlier ancillary group: it stays.
    if (Ancillary.hasField("depth")) return;
    Ancillary.setField("rate", fieldOrEmpty(CalFile, "rate", a));
    Value timetag2 = dataAtFirst(CalFile, a, iTimetag2);
    Value datetag = dataAtFirst(CalFile, a, iDatetag);
    Ancillary.setField("timetag2", timetag2);
    Ancillary.setField("datetag", datetag);
    Value depth;
    if (!iDepth.empty()) {
        depth = dataAtFirst(CalFile, a, iDepth);
        Ancillary.setField("depth", depth);
    }
    if (!iTimer.empty()) {
        const Value timer = dataAtFirst(CalFile, a, iTimer);
        Ancillary.setField("timer", timer);
        const std::vector<std::size_t> valid = validTimerSamples(timer);
        // Depth must lose the same samples as the tags, and before filtering, because the filter's
        // positions count within the reduced series.
        if (!iDepth.empty()) depth = pick(depth, valid);
        const ConvertSerialDateResult tags =
            tagsFromValidTimer(fileName, timer, valid, timetag2, datetag);
        timetag2 = tags.dataTimetag2;
        datetag = tags.dataDatetag;
    }
    const FilterTimeDataResult filtered = filtertimedata(timetag2, datetag);
    Ancillary.setField("timetag2", filtered.dataTimetag2);
    Ancillary.setField("datetag", filtered.dataDatetag);
    // Replaces the raw depth stored above. With six samples of which five have a valid timer, a
    // filter index of 2 drops the second of those five and leaves four depths. The timer field
    // keeps its full series.
    if (!iDepth.empty()) Ancillary.setField("depth", without(depth, filtered.index));
}

}  // namespace

ConfigureprofilerstructureResult configureprofilerstructure(const Value& CalFile,
                                                            const Value& index_profiler,
                                                            const Value& Ancillary,
                                                            const Value& Profiler,
                                                            const std::string& fileName) {
    ConfigureprofilerstructureResult r{Profiler, Ancillary};
    for (std::size_t a : groupPositions(CalFile, index_profiler)) {
        const std::vector<std::string> data_names = dataSetNames(CalFile, a);
        const auto iTimetag2 = positionsNoCase(data_names, "Timetag2");
        const auto iDatetag = positionsNoCase(data_names, "Datetag");
        const auto iTimer = positionsNoCase(data_names, "Timer");
        const auto iDepth = positionsNoCase(data_names, "Pres");
        const std::string frame_type = textOf(fieldOrEmpty(CalFile, "typeFrame", a));
        // There is no else: an ancillary group can also deliver sensors such as T or COND to the
        // Profiler record below.
        if (startsWithNoCase(frame_type, "Anc"))
            fillAncillary(r.Ancillary, CalFile, a, iTimetag2, iDatetag, iTimer, iDepth, fileName);

        for (const std::string& S : sortedIntersection(data_names, kProfilerSensors)) {
            const std::size_t vdata_index = positionsExact(data_names, S).front();
            std::string spectral_type;
            if (isRadiometer(S)) {
                spectral_type = spectralTypeOf(frame_type);
            } else if (S == "T") {
                // Only a table whose single field is the water temperature is one.
                const Value& list = groupCell(CalFile, a, "fields", vdata_index);
                // Skipping here, before entryFor, keeps a rejected "T" table from taking a list
                // entry.
                if (!platform::runtime::strcmpiText(textOf(list), "w")) continue;
            }
            const std::size_t index = entryFor(r.Profiler, S);
            if (isRadiometer(S)) {
                const std::string head = S.substr(0, 2);
                // Distances and the depth below are set per sensor without the entry index, unlike
                // the channel and tag entries, which get it.
                r.Profiler.setField("distancePressure" + S,
                                    fieldOrEmpty(CalFile, "distancePressure" + head, a));
                r.Profiler.setField("distanceSurface" + S,
                                    fieldOrEmpty(CalFile, "distanceSurface" + head, a));
            }
            setChannelEntries(r.Profiler, S, index, CalFile, a, vdata_index, spectral_type);
            r.Profiler.setField("depth" + S, dataAtFirst(CalFile, a, iDepth));
            setTagEntries(r.Profiler, S, index, CalFile, a, iTimetag2, iDatetag, iTimer);
        }
    }
    return r;
}

bool profilerTakesTable(std::string_view name) {
    // "Pres" is accepted separately because it is no sensor of its own here but supplies the depth
    // fields.
    return isTagTable(name) || platform::runtime::strcmpiText(name, "Pres") ||
           isOneOfNoCase(name, kProfilerSensors);
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerConfigureProfilerStructure() {
    platform::runtime::registerEntryPoint({
        "configureprofilerstructure",
        [](int, const Args& a) -> Results {
            platform::runtime::checkArgumentCount(a.size(), 5, 5);
            // The arguments carry Ancillary before Profiler, the results Profiler before
            // Ancillary; keep both orders when changing the signature.
            ConfigureprofilerstructureResult r =
                configureprofilerstructure(a[0], a[1], a[2], a[3], textOf(a[4]));
            return {r.Profiler, r.Ancillary};
        },
        5,
        2,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void configureprofilerstructure() {
    registerConfigureProfilerStructure();
}
}  // namespace entries

}  // namespace kelvara
