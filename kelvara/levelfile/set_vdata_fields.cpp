/*
 * Sets up the fields of an attached vdata in the order the library needs: every field is defined,
 * the whole list is selected, then each field is looked up by name so that its attributes can be
 * set. A failed definition or lookup is remembered while the loop goes on, whereas a failed
 * selection or attribute ends the call. The typed overload does the work; the one with a numeric
 * id converts it and serves the registered entry point.
 */
#include "set_vdata_fields.h"

#include "kelvara/levelfile/look_fc.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/print.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::printLine;
using platform::runtime::Results;
using platform::runtime::Value;

std::string attributeValueText(const Value& v) {
    if (v.isChar()) return v.text();
    if (v.isNumberLike()) {
        // num2str gives one text row per matrix row, and the report keeps just the first: for [1
        // 2; 3 4] it shows the row of 1 and 2.
        const Value t = platform::runtime::num2str(v);
        return t.rows() > 1 ? t.rowText(0) : t.text();
    }
    return std::string();
}

double set_vdata_fields(hdf4::VdataId vdata, const Value& VD_FieldNameC, const Value& typeC,
                        const Value& sizeC, const Value& fieldAttrNameC, const Value& fieldAttrDatC,
                        hdf4::Status* libraryFailure) {
    // Hands each status, good ones included, to the caller's collector if there is one, and
    // returns it as a bool so that a library call can stand inside a condition.
    const auto note = [&](const hdf4::Status& s) {
        if (libraryFailure) libraryFailure->add(s);
        return s.ok();
    };
    Value names = VD_FieldNameC;
    // Only a text is split at commas. A cell is taken as it is, so an empty cell skips both loops
    // and leaves the verdict to vsSetFields.
    if (!names.isCell()) {
        if (names.isChar()) names = look_fc(names, {Value(",")}).out_cell;
        if (!names.isCell() || names.isEmpty()) {
            printLine("set_vdata_fields: ERROR! check the fields");
            return -1;
        }
    }
    bool failed = false;
    const std::size_t n = names.numel();
    std::vector<std::string> defined(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::string name = names.cellAt(i).text();
        if (name.find_first_not_of(' ') == std::string::npos) name = "NONE";
        // Keeps the name after the "NONE" replacement, since selection and lookup must use the
        // name the field was defined under.
        defined[i] = name;
        const auto type = hdf4::numberTypeFromName(typeC.cellAt(i).text());
        const Value& order = sizeC.cellAt(i);
        // The tests run left to right, so *type and numbers()[0] are read only once they exist. An
        // unknown type or an empty order skips the library call and leaves no status in
        // libraryFailure. The cast cuts fractions: an order of 2.7 becomes 2.
        const bool ok = type && order.isNumberLike() && !order.isEmpty() &&
                        note(hdf4::vsFDefine(vdata, name, *type,
                                             static_cast<std::int32_t>(order.numbers()[0])));
        failed = failed || !ok;
    }
    if (!note(hdf4::vsSetFields(vdata, defined))) {
        printLine("set_vdata_fields: ERROR! check the fields");
        return -1;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const hdf4::Result<std::int32_t> index = hdf4::vsFIndex(vdata, defined[i]);
        if (!index) {
            note(index.status());
            printLine("set_vdata_fileds: WARNING!!! can't find field: " + defined[i]);
            failed = true;
            continue;
        }
        // Tested after the lookup, so a missing field is reported even when no attributes were
        // given.
        if (fieldAttrNameC.isEmpty()) continue;
        const Value& attrNames = fieldAttrNameC.cellAt(i);
        const Value& attrValues = fieldAttrDatC.cellAt(i);
        for (std::size_t k = 0; k < attrNames.numel(); ++k) {
            const Value& an = attrNames.isCell() ? attrNames.cellAt(k) : attrNames;
            const Value& av = attrValues.isCell() ? attrValues.cellAt(k) : attrValues;
            // A value the library cannot store (an empty one) is reported like a refused call,
            // but it is no failure of the library.
            if (!hdf4::canBeAttribute(av) || !note(hdf4::vsSetAttr(vdata, *index, an.text(), av))) {
                printLine("set_vdata_fileds: WARNING!!! problem in setting attributes");
                printLine(an.text() + attributeValueText(av));
                // Unlike a missing field, this stops everything: attributes already set stay, and
                // the fields after this one are not visited.
                return -1;
            }
        }
    }
    return failed ? -1 : 0;
}

double set_vdata_fields(double vdata_id, const Value& VD_FieldNameC, const Value& typeC,
                        const Value& sizeC, const Value& fieldAttrNameC,
                        const Value& fieldAttrDatC) {
    return set_vdata_fields(hdf4::idFromNumber<hdf4::VdataId>(vdata_id), VD_FieldNameC, typeC,
                            sizeC, fieldAttrNameC, fieldAttrDatC);
}

namespace {
void registerSetVdataFields() {
    platform::runtime::registerEntryPoint({
        "set_vdata_fields",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 6, 6);
            return {Value(set_vdata_fields(args[0].scalarValue(), args[1], args[2], args[3],
                                           args[4], args[5]))};
        },
        6,
        1,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void set_vdata_fields() {
    registerSetVdataFields();
}
}  // namespace entries

}  // namespace kelvara
