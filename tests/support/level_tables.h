// Tables of a level file read back through our typed HDF4 layer.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "kelvara/stdfuncs/hdf4file.h"
#include "tests/support/value_lists.h"

namespace kelvara::testing {

// A table of a level file as our typed reader sees it: field names and one column per field.
struct TableColumns {
    std::vector<std::string> fields;
    std::vector<std::vector<double>> columns;
};

// The first table named `table` in the file or, given `group`, the one among the members of the
// lone vgroup of that name (several groups may hold tables of one name); nothing when there is
// none.
inline TableColumns readTable(const std::filesystem::path& file, const std::string& table,
                              const std::string& group = {}) {
    namespace h = kelvara::hdf4;
    TableColumns t;
    h::Result<h::File> f = h::File::open(file);
    if (!f) return t;
    h::Ref ref = 0;
    if (group.empty()) {
        ref = h::vsFind(f->id(), table).valueOr(0);
    } else {
        for (h::Ref g : h::vLone(f->id()).valueOr({})) {
            h::Result<h::Vgroup> vg = f->attachVgroup(g);
            if (!vg || h::vGetName(vg->id()).valueOr("") != group) continue;
            const h::Result<std::int32_t> n = h::vNTagRefs(vg->id());
            const h::TagRefs members = h::vGetTagRefs(vg->id(), n.valueOr(0)).valueOr({});
            for (h::Ref m : members.refs) {
                if (!h::vIsVs(vg->id(), m).valueOr(false)) continue;
                h::Result<h::Vdata> vd = f->attachVdata(m);
                if (vd && h::vsGetName(vd->id()).valueOr("") == table) ref = m;
                if (ref > 0) break;
            }
            if (ref > 0) break;
        }
    }
    if (ref > 0) {
        h::Result<h::Vdata> vd = f->attachVdata(ref);
        const h::Result<h::VdataInquiry> inq = h::vsInquire(vd->id());
        if (vd && inq && h::vsSetFields(vd->id(), inq->fields).ok()) {
            t.fields = inq->fields;
            for (const auto& v : h::vsRead(vd->id(), inq->records).valueOr({}))
                t.columns.push_back(nums(v));
        }
    }
    (void)f->commit();
    return t;
}

}  // namespace kelvara::testing
