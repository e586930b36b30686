#include "obtain_vgroup_vdata.h"

#include <vector>

#include "kelvara/levelfile/vdata_chain.h"
#include "kelvara/stdfuncs/hdf_gateway.h"

namespace kelvara {

using platform::runtime::ClassId;
using platform::runtime::Value;

ObtainVgroupVdataResult obtain_vgroup_vdata(double file_id, const Value& refV) {
    ObtainVgroupVdataResult r;
    const double maxsize = 3000;
    r.DatC = Value::cellRow({Value()});
    r.SensorC = Value::cellRow({Value()});
    r.ExtC = Value::cellRow({Value()});
    for (std::size_t i = 0; i < refV.numel(); ++i) {
        const Value vgroup_id = hdfv(1, {"attach", file_id, refV.number(i), "r"})[0];
        const Results tr = hdfv(3, {"gettagrefs", vgroup_id, maxsize});
        const double count2 = tr[2].scalarValue();
        const std::size_t members =
            count2 < 1 ? 0 : std::min(static_cast<std::size_t>(count2), tr[1].numel());
        std::vector<Value> dat, sensors, ext;
        for (std::size_t j = 0; j < members; ++j) {
            const double vdata_id =
                hdfvs(1, {"attach", file_id, tr[1].number(j), "r"})[0].scalarValue();
            if (vdata_id >= 0 && isChainPart(vdata_id)) {
                hdfvs(1, {"detach", vdata_id});
                continue;
            }
            const Results inq = hdfvs(6, {"inquire", vdata_id});
            r.status = inq[5].scalarValue();
            Value vdata_name = inq[4];
            std::string fields;
            std::vector<Value> data;
            {
                ChainedTable table(file_id, vdata_id);
                for (double id : table.ids()) {
                    const Value n = id == vdata_id ? inq[0] : hdfvs(1, {"elts", id})[0];
                    const std::string partFields =
                        id == vdata_id ? inq[2].text() : ChainedTable::fieldsOf(id).first;
                    if (id != vdata_id) fields += ',';
                    fields += partFields;
                    r.status = hdfvs(1, {"setfields", id, Value(partFields)})[0].scalarValue();
                    const Results rd = hdfvs(2, {"read", id, n});
                    const Value& part = rd[0];
                    if (!part.isCell()) continue;
                    for (std::size_t k = 0; k < part.numel(); ++k) {
                        const Value& f = part.cellAt(k);
                        const bool keep = f.isChar() || f.isDouble();
                        data.push_back(keep ? f : f.cast(ClassId::Double));
                    }
                }
            }
            sensors.push_back(vdata_name);
            ext.emplace_back(fields);
            dat.push_back(data.empty() ? Value() : Value::cellRow(std::move(data)));
            r.status = hdfvs(1, {"detach", vdata_id})[0].scalarValue();
        }
        r.status = hdfv(1, {"detach", vgroup_id})[0].scalarValue();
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
