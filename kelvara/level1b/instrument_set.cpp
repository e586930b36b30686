/*
 * Converts a set of instruments between one record per instrument and eight parallel lists, and
 * looks up sensors and ancillary text in it. The two forms are tied together by position: the list
 * names, the member table and the list pointers share one order, so a change to one must be made
 * in the others. Lists come in through takeLists, which checks them all before it changes the set,
 * and go out through toLists, which empties it.
 */
#include "instrument_set.h"

#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"

namespace kelvara {

using platform::runtime::Value;

void instrumentListsDisagree(const std::array<std::size_t, 8>& lengths) {
    static constexpr std::array<const char*, 8> kLists{
        "sensors",         "channel labels", "units",           "data",
        "frame positions", "types",          "ancillary names", "ancillary values"};
    std::string counts;
    for (std::size_t k = 0; k < kLists.size(); ++k)
        counts += (k ? ", " : "") + std::string(kLists[k]) + " " + std::to_string(lengths[k]);
    platform::runtime::error("kelvara:instrumentListsDisagree",
                             "The instruments' lists disagree in length (" + counts + ").");
}

namespace {

// The number of instruments lists of these lengths hold: the one length of those that hold
// elements (`count` when given, a set's own), else instrumentListsDisagree.
std::size_t agreedCount(const std::array<std::size_t, 8>& n, std::size_t count = 0) {
    for (std::size_t k : n) {
        // A list of length zero never conflicts: lengths 3, 3, 0, 3 agree on 3, while 3, 2 are
        // refused. When all are zero the set's own count stands.
        if (k == 0) continue;
        if (count != 0 && k != count) instrumentListsDisagree(n);
        count = k;
    }
    return count;
}

// The member of an instrument each list of the list form holds, in the order the lists are
// declared.
constexpr std::array<Value Instrument::*, 8> kInstrumentMembers{
    &Instrument::sensors,        &Instrument::labels,         &Instrument::units,
    &Instrument::data,           &Instrument::positions,      &Instrument::kind,
    &Instrument::ancillaryNames, &Instrument::ancillaryValues};

// The pointers refer into l, so they may be used only while l lives.
std::array<Value*, 8> listsOf(InstrumentLists& l) {
    return {&l.SensorC,          &l.ExtC,     &l.UnitsC, &l.DatC, &l.PosFrameC,
            &l.Instrument_TypeC, &l.ASensorC, &l.ADatC};
}

}  // namespace

InstrumentSet InstrumentSet::fromLists(InstrumentLists lists) {
    InstrumentSet s;
    std::array<Value*, 8> given = listsOf(lists);
    s.takeLists(given);
    return s;
}

void InstrumentSet::takeLists(const std::array<Value*, 8>& given) {
    std::array<std::size_t, 8> n{};
    // A list that is not given counts as long as the set, so it cannot disagree, and an error
    // message shows the set's count for it.
    for (std::size_t k = 0; k < n.size(); ++k) n[k] = given[k] ? given[k]->numel() : count();
    const std::size_t total = agreedCount(n, count());
    // This check comes before the resize and the first takeCells, so a refused list leaves both
    // the set and the other lists untouched.
    for (std::size_t k = 0; k < n.size(); ++k)
        if (given[k] && !given[k]->isEmpty() && !given[k]->isCell()) platform::runtime::notACell();
    instruments_.resize(total);
    for (std::size_t k = 0; k < given.size(); ++k) {
        // A null pointer keeps the member as it is, whereas a given but empty list clears it in
        // every instrument.
        if (!given[k]) continue;
        std::vector<Value> elements = given[k]->takeCells();
        Value Instrument::*member = kInstrumentMembers[k];
        // Indexing is within bounds because agreedCount made every list that holds elements
        // exactly total long.
        for (std::size_t i = 0; i < total; ++i)
            instruments_[i].*member = elements.empty() ? Value() : std::move(elements[i]);
    }
}

InstrumentLists InstrumentSet::toLists() && {
    InstrumentLists l;
    std::array<Value*, 8> lists = listsOf(l);
    for (std::size_t k = 0; k < lists.size(); ++k) {
        std::vector<Value> elements;
        elements.reserve(count());
        for (Instrument& i : instruments_) elements.push_back(std::move(i.*kInstrumentMembers[k]));
        *lists[k] = Value::cellRow(std::move(elements));
    }
    // The members were moved from, so the records are dropped rather than left behind hollow.
    instruments_.clear();
    return l;
}

Value InstrumentSet::list(Value Instrument::*member) const {
    std::vector<Value> elements;
    elements.reserve(count());
    for (const Instrument& i : instruments_) elements.push_back(i.*member);
    return Value::cellRow(std::move(elements));
}

InstrumentSet InstrumentSet::subset(const std::vector<std::size_t>& positions) const {
    InstrumentSet s;
    s.instruments_.reserve(positions.size());
    // A position past the end throws std::out_of_range, and a repeated one gives the instrument
    // twice.
    for (std::size_t p : positions) s.instruments_.push_back(instruments_.at(p));
    return s;
}

ExtractSensorDatResult InstrumentSet::sensor(const Value& indices, std::string_view name) const {
    return pickSensor(
        indices, count(), [&](std::size_t i) -> const Value& { return (*this)[i].sensors; },
        [&](std::size_t i) -> const Value& { return (*this)[i].labels; },
        [&](std::size_t i) -> const Value& { return (*this)[i].data; }, name);
}

ExtractSensorDatResult InstrumentSet::sensor(const Value& indices, std::string_view name,
                                             const Value& data) const {
    // The same i picks the instrument and the element of data, so data must follow the whole set's
    // order, not that of indices.
    return pickSensor(
        indices, count(), [&](std::size_t i) -> const Value& { return (*this)[i].sensors; },
        [&](std::size_t i) -> const Value& { return (*this)[i].labels; },
        [&](std::size_t i) -> const Value& { return data.cellAt(i); }, name);
}

std::string InstrumentSet::ancillary(std::size_t i, std::string_view name,
                                     AncillaryLookup how) const {
    if (i >= count()) return {};
    const Value& names = (*this)[i].ancillaryNames;
    const Value& values = (*this)[i].ancillaryValues;
    // Stops at the shorter list, so a name without a value beside it is not found.
    for (std::size_t k = 0; k < names.numel() && k < values.numel(); ++k) {
        const Value& n = names.cellAt(k);
        if (!n.isChar() || !platform::runtime::strcmpiText(n.text(), name)) continue;
        const Value& v = values.cellAt(k);
        const bool text = v.isChar();
        // With entries 5 and then "a" under one name, the default returns empty text at the 5,
        // while skipNonText goes on to "a".
        if ((!text && how.skipNonText) || (text && v.text().empty() && how.skipEmpty)) continue;
        return text ? v.text() : std::string();
    }
    return {};
}

}  // namespace kelvara
