/*
 * Reads sensor streams and labels out of instrument records, and manages the vgroup that a product
 * writes its tables into. A ProductGroup starts from a file identifier or from a caller's vgroup
 * record and puts off all file work: open() makes or adopts the vgroup, the write methods add
 * tables, and close() or handBack() ends its use. It remembers whether the vgroup was adopted,
 * since only an interface it started itself is ended here. The remaining functions split surface
 * field names, choose the irradiances that go with a radiance, and register surface products as
 * entry points.
 */
#include "kelvara/level4/sensor_streams.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kelvara/levelfile/generatefields.h"
#include "kelvara/levelfile/opennewvgroup.h"
#include "kelvara/levelfile/writevdatatable.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "kelvara/stdfuncs/strread.h"
#include "platform/runtime/ascii_case.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/entrypoints.h"
#include "platform/runtime/errors.h"

namespace kelvara::level4 {

namespace {

// For a string of blanks only, find_last_not_of returns npos, and npos + 1 wraps to 0, so the
// whole string is erased.
std::string withoutPadding(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

}  // namespace

std::vector<std::string> streamNames(const Value& Instrument, std::size_t element) {
    return channelLabels(streamField(Instrument, element, "vdataNames"));
}

// A field that does not exist reads as empty, while an `Instrument` that is no struct is an error.
// The result is a reference, so `Instrument` must outlive its use.
const Value& streamField(const Value& Instrument, std::size_t element, const std::string& name) {
    if (!Instrument.isStruct()) platform::runtime::notAStruct();
    return Instrument.hasField(name) ? Instrument.field(name, element)
                                     : platform::runtime::emptyValue();
}

// The name must be listed with exactly this spelling, and its data must hold something; a listed
// stream without samples does not count.
bool hasStream(const Value& Instrument, std::size_t element, const std::string& name) {
    const std::vector<std::string> names = streamNames(Instrument, element);
    return std::find(names.begin(), names.end(), name) != names.end() &&
           !streamField(Instrument, element, name + "_data").isEmpty();
}

// Accepts a cell of texts, a char matrix with one label per row, or numbers, which are turned into
// text; other kinds give no labels.
std::vector<std::string> channelLabels(const Value& labels) {
    std::vector<std::string> out;
    if (labels.isEmpty()) return out;
    if (labels.isCell()) {
        for (std::size_t k = 0; k < labels.numel(); ++k)
            out.push_back(platform::runtime::textOf(labels.cellAt(k)));
    } else if (labels.isChar()) {
        // Rows of a char matrix share one length, so shorter labels carry trailing blanks that
        // must go before names are compared.
        for (const std::string& row : labels.rowTexts()) out.push_back(withoutPadding(row));
    } else if (labels.isNumberLike()) {
        for (double d : labels.numbers()) out.push_back(platform::runtime::num2str(d));
    }
    return out;
}

bool isType(const Value& type, const char* wanted) {
    return platform::runtime::equalsIgnoringCase(platform::runtime::textOf(type), wanted);
}

// Compares with the first column and returns the first that differs in length. For no columns the
// loop does not run, so front() is not called on an empty vector.
const TableColumn* unequalColumn(const std::vector<TableColumn>& columns) {
    for (const TableColumn& c : columns)
        if (c.values.numel() != columns.front().values.numel()) return &c;
    return nullptr;
}

ProductGroup::ProductGroup(hdf4::FileId file, std::string name,
                           levelfile::FileAttributes attributes)
    : file_(file), name_(std::move(name)), attributes_(std::move(attributes)) {}

// Keeps the identifier as an unread value; open() converts it, so an unusable one matters only
// once the group is to be opened.
ProductGroup::ProductGroup(const Value& idHdf, std::string name,
                           levelfile::FileAttributes attributes)
    : idHdf_(idHdf), name_(std::move(name)), attributes_(std::move(attributes)) {}

ProductGroup ProductGroup::forIdentifier(const Value& idHdf, std::string name,
                                         levelfile::FileAttributes attributes) {
    return ProductGroup(idHdf, std::move(name), std::move(attributes));
}

// The tag sets this constructor apart from the one that takes a file identifier, which is a Value
// too.
ProductGroup::ProductGroup(RecordTag, const Value& Vgroup) : record_(Vgroup) {}

ProductGroup ProductGroup::fromRecord(const Value& Vgroup) {
    return ProductGroup(RecordTag{}, Vgroup);
}

namespace {

// A vgroup record names an attached vgroup once its identifier is set.
bool holdsVgroup(const Value& Vgroup) {
    return Vgroup.isStruct() && Vgroup.hasField("idVgroup") && !Vgroup.field("idVgroup").isEmpty();
}

}  // namespace

// A record not yet taken over counts as open if it already names a vgroup.
bool ProductGroup::isOpen() const {
    return group_.has_value() || (record_ && holdsVgroup(*record_));
}

// Takes over the caller's record at the first open or write. The exchange empties record_, so
// later calls return at once.
void ProductGroup::takeRecord() {
    if (!record_) return;
    const Value Vgroup = *std::exchange(record_, std::nullopt);
    file_ = fileArgument(Vgroup.field("idHdf"));
    if (holdsVgroup(Vgroup)) {
        group_.emplace(levelfile::TableGroupWriter::adopt(
            file_, hdf4::idFromNumber<hdf4::VgroupId>(Vgroup.field("idVgroup").scalarValue()),
            levelfile::OnFailure::CarryOn));
        // Marks the vgroup as the caller's: close() then leaves the interface running, and
        // handBack() leaves the record's identifier alone.
        adopted_ = true;
        return;
    }
    // The vgroup it describes is read only when it is to be made.
    describing_ = Vgroup;
    // Lets write() store tables in the file without a vgroup as long as open() has not made one.
    outsideVgroup_ = true;
}

// Safe to repeat: once a vgroup is held, it returns true without touching the file. After a failed
// attempt, the name, attributes and file identifier already read are kept for the next one.
bool ProductGroup::open() {
    takeRecord();
    if (group_) return true;
    if (describing_) {
        DescribedVgroup described = describedVgroup(*std::exchange(describing_, std::nullopt));
        name_ = std::move(described.name);
        attributes_ = std::move(described.attributes);
    }
    if (idHdf_) file_ = fileArgument(*std::exchange(idHdf_, std::nullopt));
    NewVgroup opened = openNewVgroup(file_, name_, attributes_);
    if (opened.group) {
        group_.emplace(std::move(*opened.group));
        return true;
    }
    // Without a group close() does nothing, so an interface that was started before the failure
    // has to be ended here.
    if (opened.interfaceStarted) (void)hdf4::vEnd(file_);
    return false;
}

levelfile::TableSpec unitsTable(const std::string& name, const std::vector<std::string>& fields,
                                const std::vector<std::string>& units) {
    levelfile::TableSpec table;
    table.name = name;
    // Fields beyond the HDF4 limit are dropped, so the table can have fewer fields than the caller
    // passed.
    for (std::size_t k = 0; k < fields.size() && k < HDF4_MAX_FIELDS; ++k)
        table.fields.push_back({fields[k], hdf4::NumberType::Float64, 1, {}});
    // Each unit carries the index of its field, so both lists must be in the same order.
    for (std::size_t k = 0; k < units.size(); ++k)
        table.attributes.push_back({static_cast<std::int32_t>(k), "Units", Value(units[k])});
    return table;
}

bool ProductGroup::write(const levelfile::TableSpec& table, const std::vector<Value>& columns) {
    takeRecord();
    // Without a vgroup, a table is accepted only for a group that came from a caller's record;
    // otherwise open() must have succeeded first.
    if (!group_ && !outsideVgroup_) return false;
    return writeTableCarryingOn(file_, group_ ? &*group_ : nullptr, table, columns);
}

bool ProductGroup::writeTable(const std::string& name, const std::vector<TableColumn>& columns) {
    std::vector<std::string> fields, units;
    std::vector<Value> data;
    for (const TableColumn& c : columns) {
        fields.push_back(c.name);
        units.push_back(c.unit);
    }
    const levelfile::TableSpec table = unitsTable(name, fields, units);
    // Runs over the table's fields and not over `columns`, so the data matches the fields left
    // after the limit.
    for (std::size_t k = 0; k < table.fields.size(); ++k) {
        const auto v = columns[k].values.numbers();
        data.push_back(Value::row(std::vector<double>(v.begin(), v.end())));
    }
    return write(table, data);
}

// Writes one record with a scalar field per wavelength. Values missing at the end become NaN, so
// the table keeps a field for every wavelength.
void ProductGroup::writeSpectrum(const std::string& name, const std::vector<double>& wavelengths,
                                 const std::vector<double>& values, const char* unit) {
    if (wavelengths.empty()) return;  // no field, no table
    // The field names come back as one comma-separated text and are split into one name per
    // wavelength.
    const std::vector<std::string> fields =
        strread(generatefields(Value::row(wavelengths)).text(), ",");
    std::vector<TableColumn> columns;
    for (std::size_t c = 0; c < wavelengths.size(); ++c)
        columns.push_back({c < fields.size() ? fields[c] : std::string(), unit,
                           Value(c < values.size() ? values[c] : NAN)});
    (void)writeTable(name, columns);
}

void ProductGroup::close() {
    if (!group_) return;
    (void)group_->close();
    group_.reset();
    // The interface is ended only after the vgroup is closed, and the flag is reset for a later
    // open.
    if (!std::exchange(adopted_, false)) (void)hdf4::vEnd(file_);
}

// Gives the vgroup up without calling close(), so the caller can use its identifier. A vgroup made
// here has its identifier set in the record; if none was opened, the record returns unchanged.
Value ProductGroup::handBack(Value Vgroup) {
    if (!group_) return Vgroup;
    const hdf4::VgroupId id = group_->release();
    group_.reset();
    if (!std::exchange(adopted_, false))
        Vgroup.setField("idVgroup", Value(static_cast<double>(id.value)));
    return Vgroup;
}

Value ProductGroup::descriptor() const {
    return Value::record(
        {{"idHdf", Value(static_cast<double>(file_.value))},
         {"idVgroup", group_ ? Value(static_cast<double>(group_->id().value)) : Value()},
         {"name", Value(name_)}});
}

const std::vector<std::string> radiance_surface_sensors = {"LU_downcast_data_surf",
                                                           "LS_downcast_data_surf", "LS_data_surf"};

// Four words mean that a cast is present: "LU_downcast_data_surf" gives "LU" and "_downcast",
// while the three words of "LS_data_surf" give an empty cast.
SurfaceFieldName splitSurfaceField(const std::string& name) {
    const std::vector<std::string> words = strread(name, "_");
    return {words.empty() ? name : words[0], words.size() == 4 ? "_" + words[1] : std::string()};
}

// An LU radiance is paired with ED first and then ES, other radiances with ES alone: "LS" without
// a cast gives just "ES_data_surf".
std::vector<std::string> surfaceIrradianceFields(const SurfaceFieldName& radiance) {
    std::vector<std::string> fields;
    if (platform::runtime::startsWithIgnoringCase(radiance.sensor, "LU"))
        fields.push_back("ED" + radiance.cast + "_data_surf");
    fields.push_back("ES" + radiance.cast + "_data_surf");
    return fields;
}

hdf4::FileId fileArgument(const Value& idHdf) {
    return hdf4::idFromNumber<hdf4::FileId>(idHdf.scalarValue());
}

// The entry point keeps both pointers, so `group` must point to text that lives as long as the
// registration, and a lambda passed as `product` must capture nothing.
void registerSurfaceProduct(const std::string& name, const char* group,
                            Products (*product)(const Products&, ProductGroup&)) {
    using platform::runtime::Args;
    using platform::runtime::Results;
    platform::runtime::registerEntryPoint({
        name,
        [product, group](int, const Args& a) -> Results {
            if (a.size() < 1) platform::runtime::undefinedError("Products");
            // The file identifier is required only when there are products to work on.
            if (a.size() < 2 && !a[0].isEmpty()) platform::runtime::undefinedError("idHdf");
            ProductGroup written =
                ProductGroup::forIdentifier(a.size() > 1 ? a[1] : Value(), group);
            // An empty record gives itself back, whatever its class: there is nothing to add to.
            if (a[0].isEmpty()) return {a[0]};
            return {product(Products::fromValue(a[0]), written).toValue()};
        },
        2,
        1,
    });
}

}  // namespace kelvara::level4
