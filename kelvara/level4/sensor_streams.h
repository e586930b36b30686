// Sensor streams of the Level 4 instrument records: each instrument element lists its tables in
// `vdataNames` and holds, per table N, the fields N_data, N_datetag, N_timetag2, N_depth and
// N_wavelengths.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kelvara/level4/products.h"
#include "kelvara/levelfile/level_table.h"
#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/value.h"

namespace kelvara::level4 {

using platform::runtime::Value;

// The table names of instrument `element` (a cell row of texts, or a char matrix).
std::vector<std::string> streamNames(const Value& Instrument, std::size_t element);
// The field `name` of instrument `element`, or the empty value when the record lacks it.
const Value& streamField(const Value& Instrument, std::size_t element, const std::string& name);
// True when `name` is one of the instrument's tables, exactly, and its "_data" is not empty.
bool hasStream(const Value& Instrument, std::size_t element, const std::string& name);
// Channel labels as texts: the rows of a char matrix without their padding, a cell's texts, or
// numbers written as num2str writes them.
std::vector<std::string> channelLabels(const Value& labels);
// Case-blind comparison of a text with an instrument type.
bool isType(const Value& type, const char* wanted);

// One field of a table to write: its name, its "Units" text and its values (any shape).
struct TableColumn {
    std::string name;
    std::string unit;
    Value values;
};
// The first column whose number of values differs from the first column's; nullptr when the
// table is rectangular.
const TableColumn* unequalColumn(const std::vector<TableColumn>& columns);

// A vgroup of the Level 4 file that a product writes its tables into: opened, with the file's
// vgroup interface, by the first table that needs it, and closed, with the interface, by close()
// or on leaving. A table is written as far as the library lets it: the product is not told what
// failed, only whether all went well.
class ProductGroup {
  public:
    ProductGroup(hdf4::FileId file, std::string name, levelfile::FileAttributes attributes = {});
    // For a by-name entry: the identifier its caller handed over becomes the file when the vgroup
    // is first opened (a caller with nothing to write needs none).
    static ProductGroup forIdentifier(const Value& idHdf, std::string name,
                                      levelfile::FileAttributes attributes = {});
    // For a by-name entry handed a vgroup record (idHdf, idVgroup, name, attributes): the tables
    // go into the record's vgroup when it holds one; else into the vgroup it describes once
    // open() made it, and before that outside any vgroup, as the words write them. handBack()
    // returns the record.
    static ProductGroup fromRecord(const Value& Vgroup);
    ProductGroup(const ProductGroup&) = delete;
    ProductGroup& operator=(const ProductGroup&) = delete;
    ~ProductGroup() { close(); }

    // Open already or now; false when the vgroup could not be made (the opener printed why).
    bool open();
    bool isOpen() const;
    // Writes the table `name` into the open vgroup: every field with one attribute "Units", each
    // column as one field of as many records as it has values. False when a call failed.
    bool writeTable(const std::string& name, const std::vector<TableColumn>& columns);
    // Writes a table of its own spec, one column per field.
    bool write(const levelfile::TableSpec& table, const std::vector<Value>& columns);
    // Writes the one-record spectrum table `name`: one field per wavelength, named as
    // generatefields names them, each with the "Units" `unit`; a wavelength without a value gets
    // NaN. No wavelengths, no table.
    void writeSpectrum(const std::string& name, const std::vector<double>& wavelengths,
                       const std::vector<double>& values, const char* unit);
    void close();
    // The record (idHdf, idVgroup, name) through which the by-name words hand an open vgroup on.
    Value descriptor() const;
    // The record `Vgroup` for a by-name caller, with the identifier of the vgroup opened here; the
    // vgroup stays attached and the interface started, for the caller to close.
    Value handBack(Value Vgroup);

  private:
    ProductGroup(const Value& idHdf, std::string name, levelfile::FileAttributes attributes);
    struct RecordTag {};
    ProductGroup(RecordTag, const Value& Vgroup);
    hdf4::FileId file_;
    std::optional<Value> idHdf_;       // not yet turned into file_
    std::optional<Value> record_;      // a by-name caller's vgroup record, not yet read
    std::optional<Value> describing_;  // a record without a vgroup, describing the one to make
    std::string name_;
    levelfile::FileAttributes attributes_;
    std::optional<levelfile::TableGroupWriter> group_;
    bool adopted_ = false;        // group_ is the caller's
    bool outsideVgroup_ = false;  // a record without a vgroup: tables go outside any
    // Reads a by-name caller's record, once: its file, and its vgroup or the one it describes.
    void takeRecord();
};

// The table the words write for these fields (the first HDF4_MAX_FIELDS, each a double of order
// 1), with "Units" k set on field k after the name (a unit beyond the fields finds none).
levelfile::TableSpec unitsTable(const std::string& name, const std::vector<std::string>& fields,
                                const std::vector<std::string>& units);

// The surface radiance fields of `Products` that the surface products carry through the interface,
// in the order they take them.
extern const std::vector<std::string> radiance_surface_sensors;
// A surface field's optical sensor (its first word) and cast part ("_" and its second word when
// the name has four words: "LU_downcast_data_surf").
struct SurfaceFieldName {
    std::string sensor;
    std::string cast;
};
SurfaceFieldName splitSurfaceField(const std::string& name);
// The irradiance fields a surface radiance is paired with: ED then ES for LU, ES for LS.
std::vector<std::string> surfaceIrradianceFields(const SurfaceFieldName& radiance);
// The open file an identifier that crossed the by-name interface names.
hdf4::FileId fileArgument(const Value& idHdf);
// Registers a product called as Products = product(Products, idHdf): two inputs, one output; the
// product writes into the vgroup `group` of that file. An empty Products needs no file and comes
// back as it went.
void registerSurfaceProduct(const std::string& name, const char* group,
                            Products (*product)(const Products&, ProductGroup&));

}  // namespace kelvara::level4
