#include "obtain_vgroup_vdata.h"

#include <vector>

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/entrypoints.h"

namespace kelvara {

using platform::runtime::Args;
using platform::runtime::Results;
using platform::runtime::Value;

ObtainVgroupVdataResult obtain_vgroup_vdata(double file_id, const Value& refV) {
    ObtainVgroupVdataResult r;
    const std::int32_t maxsize = 3000;
    const hdf4::FileId file = hdf4::idFromNumber<hdf4::FileId>(file_id);
    const auto status = [](bool ok) { return ok ? 0.0 : -1.0; };
    r.DatC = Value::cellRow({Value()});
    r.SensorC = Value::cellRow({Value()});
    r.ExtC = Value::cellRow({Value()});
    for (std::size_t i = 0; i < refV.numel(); ++i) {
        const hdf4::VgroupId vg =
            hdf4::vAttach(file, static_cast<hdf4::Ref>(refV.number(i)), "r").valueOr({});
        const std::vector<hdf4::Ref> members = hdf4::vGetTagRefs(vg, maxsize).valueOr({}).refs;
        std::vector<Value> dat, sensors, ext;
        for (const hdf4::Ref member : members) {
            const hdf4::Result<hdf4::VdataId> attached = hdf4::vsAttach(file, member, "r");
            if (attached && hdf4::isChainPart(*attached)) {
                (void)hdf4::vsDetach(*attached);
                continue;
            }
            const hdf4::VdataId head = attached.valueOr({});
            const hdf4::Result<hdf4::VdataInquiry> inq = hdf4::vsInquire(head);
            r.status = status(inq.ok());
            std::string fields;
            std::vector<Value> data;
            {
                const hdf4::ChainedTable table(file, head);
                for (const hdf4::VdataId id : table.ids()) {
                    const bool isHead = id == head;
                    const std::int32_t n =
                        isHead ? (inq ? inq->records : -1) : hdf4::vsElts(id).valueOr(-1);
                    const std::vector<std::string> partFields =
                        isHead ? (inq ? inq->fields : std::vector<std::string>{})
                               : hdf4::vsGetFields(id).valueOr({});
                    for (std::size_t k = 0; k < partFields.size(); ++k)
                        fields += (k || !isHead ? "," : "") + partFields[k];
                    r.status = status(hdf4::vsSetFields(id, partFields).ok());
                    // Numbers come as doubles, text as it is.
                    hdf4::Result<std::vector<Value>> part = hdf4::vsRead(id, n, true);
                    if (!part) continue;
                    for (Value& f : *part) data.push_back(std::move(f));
                }
            }
            sensors.emplace_back(inq ? inq->name : std::string());
            ext.emplace_back(fields);
            dat.push_back(data.empty() ? Value() : Value::cellRow(std::move(data)));
            r.status = status(hdf4::vsDetach(head).ok());
        }
        r.status = status(hdf4::vDetach(vg).ok());
        if (dat.empty()) continue;
        r.DatC.setCell(i, Value::cellRow(std::move(dat)));
        r.SensorC.setCell(i, Value::cellRow(std::move(sensors)));
        r.ExtC.setCell(i, Value::cellRow(std::move(ext)));
    }
    return r;
}

namespace {
void registerObtainVgroupVdata() {
    platform::runtime::registerEntryPoint({
        "obtain_vgroup_vdata",
        [](int, const Args& args) -> Results {
            platform::runtime::checkArgumentCount(args.size(), 2, 2);
            ObtainVgroupVdataResult r = obtain_vgroup_vdata(args[0].scalarValue(), args[1]);
            return {r.DatC, r.SensorC, r.ExtC, Value(r.status)};
        },
        2,
        4,
    });
}
}  // namespace

// Puts this module's entry points into the table; called by the folder's registration.
namespace entries {
void obtain_vgroup_vdata() {
    registerObtainVgroupVdata();
}
}  // namespace entries

}  // namespace kelvara
