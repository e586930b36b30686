// Instrument sets for tests, written as the level files' lists.
#pragma once

#include <utility>

#include "kelvara/level1b/instrument_set.h"

namespace kelvara::testing {

// The set of the lists, refused as the Level 1b reader's lists are when their lengths disagree.
inline InstrumentSet setOf(InstrumentLists lists) {
    return InstrumentSet::fromLists(std::move(lists));
}

// Lists a test builds and compares, handed to a stage that reads a set as the set of them.
struct SetLists : InstrumentLists {
    operator InstrumentSet() const { return setOf(*this); }
};

// A set's lists, for comparing what a stage left.
inline InstrumentLists listsOf(const InstrumentSet& set) {
    return set.lists();
}

}  // namespace kelvara::testing
