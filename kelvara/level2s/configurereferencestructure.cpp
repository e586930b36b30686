/*
 * Sorts selected CalFile groups into a reference record of channels with raw tags and an ancillary
 * record with filtered time tags. For a surface instrument the data set names are first translated
 * to their sky equivalents, and the later lookups work on the translated names. Ancillary groups
 * fill their record first and then pass through the channel loop like the others. Depth is not
 * kept in the ancillary record; pressure is treated as a channel.
 */
#include "kelvara/level2s/configurereferencestructure.h"

#include <vector>

#include "kelvara/editing/filtertimedata.h"
#include "kelvara/level2s/record_fields.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"

namespace kelvara {

using platform::runtime::strcmpiText;
using platform::runtime::Value;
using namespace level2s;

namespace {

const std::vector<std::string> kReferenceChannels{
    "LS", "LU",    "ES",   "EV",  "EU",   "EF",    "ED",  "PRES",     "PRESS",
    "T",  "FLUOR", "COND", "SAL", "COMP", "TRANS", "PAR", "ABS_TILT", "NTR_CONC"};
const std::vector<std::string> kOptical{"Ls", "Lu", "Es", "Ev", "Eu", "Ef", "Ed"};

// Compares whole names without regard to case, so the channel "LS" matches "Ls" in the list.
bool isOptical(const std::string& s) {
    for (const std::string& o : kOptical)
        if (strcmpiText(s, o)) return true;
    return false;
}

// A surface instrument looks up, so its downward and upward sensors are the sky's.
void renameSurface(std::vector<std::string>& names) {
    // No new name is the source of another rule, so the order of the pairs does not matter. Names
    // are replaced in place, so a position in the list still points to the same data set in
    // CalFile.
    for (const auto& [from, to] : {std::pair{"Ed", "ES"}, {"Lu", "LS"}, {"Eu", "EV"}})
        for (std::string& n : names)
            if (strcmpiText(n, from)) n = to;
}

// Has no guard against an already filled record: with several ancillary groups, the values of the
// last one remain.
void fillAncillary(Value& Ancillary, const Value& CalFile, std::size_t a,
                   const std::vector<std::size_t>& iTimetag2,
                   const std::vector<std::size_t>& iDatetag, const std::vector<std::size_t>& iTimer,
                   const std::string& fileName) {
    Ancillary.setField("mode", Value("Reference"));
    Ancillary.setField("rate", fieldOrEmpty(CalFile, "rate", a));
    Value timetag2 = dataAtFirst(CalFile, a, iTimetag2);
    Value datetag = dataAtFirst(CalFile, a, iDatetag);
    Ancillary.setField("timetag2", timetag2);
    Ancillary.setField("datetag", datetag);
    if (!iTimer.empty()) {
        const Value timer = dataAtFirst(CalFile, a, iTimer);
        Ancillary.setField("timer", timer);
        // The tags are rebuilt only from samples with a valid timer, while the timer field keeps
        // the full series.
        const ConvertSerialDateResult tags =
            tagsFromValidTimer(fileName, timer, validTimerSamples(timer), timetag2, datetag);
        timetag2 = tags.dataTimetag2;
        datetag = tags.dataDatetag;
    } else {
        // Clears a timer that an earlier ancillary group may have left, which would not belong to
        // these tags.
        Ancillary.setField("timer", Value());
    }
    const FilterTimeDataResult filtered = filtertimedata(timetag2, datetag);
    Ancillary.setField("timetag2", filtered.dataTimetag2);
    Ancillary.setField("datetag", filtered.dataDatetag);
}

}  // namespace

ConfigurereferencestructureResult configurereferencestructure(
    const Value& CalFile, const Value& indexReference, const Value& /*indexDks*/,
    const Value& Ancillary, const Value& Reference, const std::string& fileName) {
    ConfigurereferencestructureResult r{Reference, Ancillary};
    for (std::size_t a : groupPositions(CalFile, indexReference)) {
        std::vector<std::string> data_names = dataSetNames(CalFile, a);
        // Must come before the lookups and the intersection below. In a surface group "ED" is then
        // stored as ES, "LU" as LS and "EU" as EV; in other groups they keep their names.
        if (startsWithNoCase(textOf(fieldOrEmpty(CalFile, "measureMode", a)), "Surface"))
            renameSurface(data_names);
        const auto iTimetag2 = positionsNoCase(data_names, "Timetag2");
        const auto iDatetag = positionsNoCase(data_names, "Datetag");
        const auto iTimer = positionsNoCase(data_names, "Timer");
        const std::string frame_type = textOf(fieldOrEmpty(CalFile, "typeFrame", a));
        if (startsWithNoCase(frame_type, "Anc"))
            fillAncillary(r.Ancillary, CalFile, a, iTimetag2, iDatetag, iTimer, fileName);

        for (const std::string& S : sortedIntersection(data_names, kReferenceChannels)) {
            // Renaming can produce duplicates, for example when a surface group holds both ES and
            // ED; the first in the group's order is then used.
            const std::size_t vdata_index = positionsNoCase(data_names, S).front();
            std::string spectral_type;
            // Only optical channels get a spectral type; for the others it stays empty. A "T"
            // table is taken only if its field text is "w", and otherwise is skipped before
            // entryFor is called.
            if (isOptical(S)) {
                spectral_type = spectralTypeOf(frame_type);
            } else if (S == "T" &&
                       !strcmpiText(textOf(groupCell(CalFile, a, "fields", vdata_index)), "w")) {
                continue;
            }
            const std::size_t index = entryFor(r.Reference, S);
            setChannelEntries(r.Reference, S, index, CalFile, a, vdata_index, spectral_type);
            setTagEntries(r.Reference, S, index, CalFile, a, iTimetag2, iDatetag, iTimer);
        }
    }
    return r;
}

// The test sees the name as stored, before any surface renaming.
bool referenceTakesTable(std::string_view name) {
    // A surface instrument's ED, LU and EU are reference channel names themselves.
    return isTagTable(name) || isOneOfNoCase(name, kReferenceChannels);
}

namespace {
using platform::runtime::Args;
using platform::runtime::Results;

void registerConfigureReferenceStructure() {
    platform::runtime::registerEntryPoint({
        "configurereferencestructure",
        [](int, const Args& a) -> Results {
            platform::runtime::checkArgumentCount(a.size(), 6, 6);
            // Ancillary comes before Reference in the arguments, but Reference is returned first.
            ConfigurereferencestructureResult r =
                configurereferencestructure(a[0], a[1], a[2], a[3], a[4], textOf(a[5]));
            return {r.Reference, r.Ancillary};
        },
        6,
        2,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void configurereferencestructure() {
    registerConfigureReferenceStructure();
}
}  // namespace entries

}  // namespace kelvara
