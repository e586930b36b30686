/*
 * Attaches the parts of a chained table through the gateway. The head's attribute lists the refs
 * of its parts; the constructor attaches these in order, and the destructor detaches them but not
 * the head.
 */
#include "vdata_chain.h"

#include "kelvara/stdfuncs/hdf_gateway.h"

namespace kelvara {

using platform::runtime::Value;

bool isChainPart(double vdataId) {
    const Results r = hdfvs(2, {"getclass", vdataId});
    // A failed getclass call counts as "not a part".
    return r[1].scalarValue() == 0 && r[0].text() == hdf4::kChainPartClass;
}

bool isChainPartRef(double fileId, double ref) {
    const double id = hdfvs(1, {"attach", fileId, ref, "r"})[0].scalarValue();
    if (id < 0) return false;
    const bool part = isChainPart(id);
    hdfvs(1, {"detach", id});
    return part;
}

ChainedTable::ChainedTable(double fileId, double headId) {
    ids_.push_back(headId);
    // The head is stored even when invalid, so ids() has at least one entry.
    if (headId < 0) return;
    const double idx =
        hdfvs(1, {"findattr", headId, -1.0, hdf4::kChainPartsAttribute})[0].scalarValue();
    if (idx < 0) return;
    const Results r = hdfvs(2, {"getattr", headId, -1.0, idx});
    if (r[1].scalarValue() != 0 || !r[0].isNumberLike()) return;
    for (double ref : r[0].numbers()) {
        const double id = hdfvs(1, {"attach", fileId, ref, "r"})[0].scalarValue();
        // Stops at the first part that cannot be attached, so ids_ holds an unbroken start of the
        // chain.
        if (id < 0) break;
        ids_.push_back(id);
    }
}

ChainedTable::~ChainedTable() {
    // Starts at 1 to spare the head. Exceptions are swallowed because a destructor must not let
    // them out.
    for (std::size_t i = 1; i < ids_.size(); ++i) {
        try {
            hdfvs(1, {"detach", ids_[i]});
        } catch (...) {
        }
    }
}

std::pair<std::string, double> ChainedTable::fieldsOf(double vdataId) {
    const Results r = hdfvs(2, {"getfields", vdataId});
    return {r[0].text(), r[1].scalarValue()};
}

}  // namespace kelvara
