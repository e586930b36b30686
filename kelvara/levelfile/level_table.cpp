/*
 * Reads and writes the tables of HDF4 level files: vdatas, possibly chained over several parts,
 * gathered in vgroups, beside the file's own attributes. Reading goes from walkGroups over a
 * file's groups to forEachTable over a group's tables and on to readTable, which collects the
 * shape of all parts before it reads records. Writing goes through TableGroupWriter for the group
 * and writeTable for each table in it. OnFailure runs through nearly all of it: Stop returns the
 * first failure at once, while CarryOn leaves a gap in the result and goes on. Attached ids sit in
 * owning objects, so early returns detach them.
 */
#include "kelvara/levelfile/level_table.h"

#include <algorithm>

#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"

namespace kelvara::levelfile {

// The first error call leaves the function, so the second is reached only with an identifier.
void StepErrors::raise(const hdf4::Status& failure) const {
    const std::string message = prefix + failure.message();
    if (identifier.empty()) platform::runtime::error(message);
    platform::runtime::error(identifier, message);
}

std::string Table::fieldList() const {
    std::string list;
    for (std::size_t k = 0; k < fields.size(); ++k) list += (k ? "," : "") + fields[k];
    return list;
}

// Gives an empty text when units were not read, when the field has none, or when its unit is not
// text, so callers need not tell these apart.
std::string Table::unitText(std::size_t k) const {
    return k < units.size() && units[k] && units[k]->isText() ? units[k]->text() : std::string();
}

// Splits a table into date tag, time tag, optional depth and a matrix of the remaining channels.
// With five columns, a marked depth and 100 rows, column 2 becomes the depth and columns 3 and 4
// become a 100 by 2 matrix.
TagSplit splitTags(const Table& table, const TagSplitOptions& options) {
    const std::vector<Value>& columns = table.columns;
    // The floor of 2 holds whatever the options say, because columns 0 and 1 are read without a
    // further check.
    if (columns.size() < std::max<std::size_t>(options.minimumFields, 2))
        platform::runtime::indexOutOfRange();
    // With textAsCodes a column that is not double, text included, is turned into doubles first;
    // otherwise it is used as it is.
    const auto numeric = [&options](const Value& v) {
        return options.textAsCodes && !v.isDouble() ? v.cast(platform::runtime::ClassId::Double)
                                                    : v;
    };
    const auto asColumn = [&numeric](const Value& v) {
        const Value x = numeric(v);
        const auto n = x.numbers();
        return Value::column(std::vector<double>(n.begin(), n.end()));
    };
    bool marked = false;
    switch (options.depth) {
        // Here only the third field counts, and its whole name must match. The two list searches
        // below accept the word anywhere in the joined names, even as part of a longer name,
        // though the depth is still taken from the third column.
        case DepthMark::ThirdFieldNamedDepth:
            marked =
                table.fields.size() > 2 && platform::runtime::strcmpiText(table.fields[2], "Depth");
            break;
        case DepthMark::ListMentionsDepthAnyCase:
            marked = platform::runtime::upper(table.fieldList()).find("DEPTH") != std::string::npos;
            break;
        case DepthMark::ListMentionsDepthExactCase:
            marked = table.fieldList().find("Depth") != std::string::npos;
            break;
    }
    TagSplit r;
    r.datetag = asColumn(columns[0]);
    r.timetag2 = asColumn(columns[1]);
    if (marked) {
        // A marked table with only two columns either fails or keeps an unset depth, as
        // depthNeedsField says. In the second case the channel matrix is left unset too, since no
        // column reaches index 3.
        if (columns.size() > 2)
            r.depth = asColumn(columns[2]);
        else if (options.depthNeedsField)
            platform::runtime::indexOutOfRange();
        r.firstChannel = 3;
    }
    const std::size_t rows = r.datetag.numel();
    // The channels are appended one whole column after another, which is the order the matrix
    // takes its values in. Each must have as many numbers as the date tag, or the later columns
    // would shift.
    if (columns.size() > r.firstChannel) {
        std::vector<double> values;
        values.reserve(rows * (columns.size() - r.firstChannel));
        for (std::size_t k = r.firstChannel; k < columns.size(); ++k) {
            const Value channel = numeric(columns[k]);
            const auto c = channel.numbers();
            if (c.size() != rows)
                platform::runtime::dimensionMismatch(platform::runtime::Mismatch::concatenation);
            values.insert(values.end(), c.begin(), c.end());
        }
        r.data = Value::matrix(rows, columns.size() - r.firstChannel, std::move(values));
    }
    return r;
}

namespace {

// Keeps the first failure; tells the caller whether to go on.
struct Steps {
    OnFailure onFailure;
    hdf4::Status first;
    // The result means "go on", not "succeeded": under CarryOn it is true after a failure as well,
    // and the failure stays recorded in first.
    bool note(const hdf4::Status& s) {
        first.add(s);
        return s || onFailure == OnFailure::CarryOn;
    }
    // Gives nothing on failure under either policy, so a caller that must end under Stop has to
    // ask stopped() afterwards.
    template <class T>
    std::optional<T> take(hdf4::Result<T> r) {
        if (!r) {
            first.add(r.status());
            return std::nullopt;
        }
        return std::move(r.value());
    }
    bool stopped() const { return !first && onFailure == OnFailure::Stop; }
};

// Every attribute of field `position` (named `name`) of part `id`, up to the first index the
// library has none of.
std::optional<std::vector<FieldAttribute>> readFieldAttributes(hdf4::VdataId id,
                                                               std::int32_t position,
                                                               const std::string& name,
                                                               FieldLookup lookup, Steps& steps) {
    std::int32_t field = position;
    // By name, the library is asked for the index within this part; a field it cannot find gives
    // no attribute list at all, which differs from an empty list.
    if (lookup == FieldLookup::ByName) {
        const std::optional<std::int32_t> index = steps.take(hdf4::vsFIndex(id, name));
        if (!index) return std::nullopt;
        field = *index;
    }
    std::vector<FieldAttribute> out;
    for (std::int32_t k = 0;; ++k) {
        hdf4::Result<hdf4::AttributeInfo> info = hdf4::vsAttrInfo(id, field, k);
        // Running past the last attribute is how the loop ends, so this failure is not recorded in
        // steps.
        if (!info) break;
        // An attribute whose value cannot be read keeps its name and gets no value. Under Stop the
        // loop then ends, and readFields sees the recorded failure.
        out.push_back({std::move(info->name), steps.take(hdf4::vsGetAttr(id, field, k))});
        if (steps.stopped()) break;
    }
    return out;
}

// Appends the fields of part `id` to the table with what the options ask of each; false when a
// failure stops the read.
bool readFields(hdf4::VdataId id, const std::vector<std::string>& fields,
                const ReadOptions& options, Steps& steps, Table& t) {
    for (std::size_t k = 0; k < fields.size(); ++k) {
        // The library counts fields within one part, so this index starts at 0 again for each
        // part, while t.fields runs on across all of them.
        const auto field = static_cast<std::int32_t>(k);
        t.fields.push_back(fields[k]);
        if (options.unitNames) {
            // The first attribute of a field is taken as its unit. A field without one is normal,
            // so the failure is not recorded, but an empty entry is still pushed to keep unitNames
            // in step with fields.
            const hdf4::Result<hdf4::AttributeInfo> info = hdf4::vsAttrInfo(id, field, 0);
            t.unitNames.push_back(info ? std::optional<std::string>(info->name) : std::nullopt);
        }
        if (options.units) {
            hdf4::Result<Value> unit = hdf4::vsGetAttr(id, field, 0);
            t.units.push_back(unit ? std::optional<Value>(std::move(*unit)) : std::nullopt);
        }
        if (options.fieldAttributes) {
            t.fieldAttributes.push_back(
                readFieldAttributes(id, field, fields[k], options.fieldLookup, steps));
            if (steps.stopped()) return false;
        }
    }
    return true;
}

}  // namespace

// Works in two passes: the first gathers name, fields, counts and attributes of all parts, the
// second reads the records. Under Stop any recorded failure discards the table; under CarryOn the
// table comes back with what could be read, and the failures are not passed on.
hdf4::Result<Table> readTable(hdf4::FileId file, hdf4::VdataId head, const ReadOptions& options) {
    Steps steps{options.onFailure, {}};
    Table t;
    if (auto name = steps.take(hdf4::vsGetName(head))) t.name = std::move(*name);
    if (steps.stopped()) return steps.first;
    // Attribute counts are summed over the parts and lowered by one for a chained table: a head
    // with 3 attributes and one part with 2 come to 4.
    const bool chained = options.attributeCount && !hdf4::chainPartRefs(head).valueOr({}).empty();
    const hdf4::ChainedTable table(file, head);

    // Every part's fields, record count and attributes first, so a reader taking blocks knows
    // the table's shape before any record arrives.
    struct Part {
        hdf4::VdataId id;
        std::vector<std::string> fields;
        std::int32_t records = 0;
        std::size_t first = 0;  // of the part's fields in the table
    };
    std::vector<Part> parts;
    for (const hdf4::VdataId id : table.ids()) {
        std::vector<std::string> fields =
            steps.take(hdf4::vsGetFields(id)).value_or(std::vector<std::string>{});
        if (steps.stopped()) return steps.first;
        // A part dropped here is not compared with the head's record count and takes up no column
        // positions.
        if (fields.empty() && options.skipPartsWithoutFields) continue;
        const std::optional<std::int32_t> n = steps.take(hdf4::vsElts(id));
        if (steps.stopped()) return steps.first;
        const std::int32_t records = n.value_or(0);
        // The head sets the count that the other parts are measured against, so it has to come
        // before them in ids(). A differing part is only flagged through partsAgree and is still
        // read.
        if (id == head)
            t.records = records;
        else if (records != t.records)
            t.partsAgree = false;
        if (options.attributeCount) {
            t.attributeCount += steps.take(hdf4::vsNAttrs(id)).value_or(0);
            if (steps.stopped()) return steps.first;
        }
        // The part's columns start where the fields so far end: parts of 3 and 2 fields get 0 and
        // 3.
        const std::size_t first = t.fields.size();
        if (!readFields(id, fields, options, steps, t)) return steps.first;
        parts.push_back({id, std::move(fields), records, first});
    }
    if (chained) --t.attributeCount;
    // Without records the result is the shape alone, and columns stays empty.
    if (!options.records) return t;

    const RecordBlocks* blocks = options.blocks;
    if (blocks) {
        // The taker sees the finished shape but no columns; with blocks the records go to take()
        // and never into the table.
        if (blocks->begin) blocks->begin(t);
    } else {
        t.columns.resize(t.fields.size());
    }
    for (const Part& part : parts) {
        if (part.records <= 0 && options.skipPartsWithoutRecords) continue;
        // The library reads only the fields selected beforehand, in that order, so the selection
        // must come before the inquiry-sized reads below.
        if (!steps.note(hdf4::vsSetFields(part.id, part.fields))) return steps.first;
        std::int32_t block = part.records;
        if (blocks && !part.fields.empty()) {
            // A table stored field by field is read whole by the library anyway.
            const std::optional<hdf4::VdataInquiry> inq = steps.take(hdf4::vsInquire(part.id));
            if (steps.stopped()) return steps.first;
            // The block is as many records as fit the byte budget, counting 8 bytes a field, but
            // at least one and at most the part's own. With 1048576 bytes and 16 fields a record
            // takes 128 bytes and a block holds 8192 records. If the inquiry fails while carrying
            // on, the part is read in one piece.
            if (inq && inq->interlace != hdf4::Interlace::No)
                block = static_cast<std::int32_t>(std::clamp<std::size_t>(
                    blocks->bytes / (part.fields.size() * sizeof(double)), 1,
                    static_cast<std::size_t>(std::max(part.records, 1))));
        }
        std::int32_t done = 0;
        // The body runs at least once, so a part without records that was not skipped still gives
        // its empty columns or one empty block.
        do {
            // The last block is cut to what is left: 10000 records in blocks of 8192 are read as
            // 8192 and then 1808. Each read continues where the one before ended, so nothing may
            // move the position in between.
            const std::int32_t want = std::min(block, part.records - done);
            std::vector<Value> columns =
                steps.take(hdf4::vsRead(part.id, want, options.numbersAsDouble))
                    .value_or(std::vector<Value>{});
            if (steps.stopped()) return steps.first;
            if (blocks) {
                blocks->take({part.first, static_cast<std::size_t>(done),
                              static_cast<std::size_t>(std::max(want, 0)), part.fields, columns});
            } else {
                // Both bounds matter: a failed read that was carried past gives no columns, and
                // the table's columns then stay as empty values.
                for (std::size_t k = 0; k < part.fields.size() && k < columns.size(); ++k)
                    t.columns[part.first + k] = std::move(columns[k]);
            }
            done += std::max(want, 1);
        } while (blocks && done < part.records);
    }
    return t;
}

hdf4::Result<Table> readTable(hdf4::FileId file, hdf4::Ref ref, const ReadOptions& options) {
    hdf4::Result<hdf4::VdataId> id = hdf4::vsAttach(file, ref, "r");
    if (!id) return id.status();
    hdf4::Vdata head(*id);
    hdf4::Result<Table> t = readTable(file, head.id(), options);
    // A failed detach is reported only when the read succeeded, so the read's own failure is not
    // replaced.
    if (hdf4::Status s = head.detach(); !s && t) return s;
    return t;
}

// Reads a whole table straight into one matrix of doubles, or gives nothing when any part does not
// fit: no fields, another record count, or a failed or short read. Parts of 3 and 2 fields with
// 100 records give 500 numbers and a 100 by 5 matrix.
std::optional<Value> readTableMatrix(hdf4::FileId file, hdf4::VdataId head) {
    const hdf4::Result<hdf4::VdataInquiry> inq = hdf4::vsInquire(head);
    if (!inq || inq->records <= 0) return std::nullopt;
    const hdf4::ChainedTable table(file, head);
    std::vector<std::vector<std::string>> parts;
    std::size_t fields = 0;
    for (const hdf4::VdataId id : table.ids()) {
        // The head's fields are already known from the inquiry, so only the other parts are asked
        // for theirs.
        parts.push_back(id == head ? inq->fields : hdf4::vsGetFields(id).valueOr({}));
        fields += parts.back().size();
    }
    const auto records = static_cast<std::size_t>(inq->records);
    std::vector<double> numbers;
    numbers.reserve(records * fields);
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const hdf4::VdataId id = table.ids()[p];
        // An unreadable count becomes -1, which cannot equal the head's count, known to be above
        // zero here. All parts must agree, because the matrix has a single row count.
        if (parts[p].empty() || hdf4::vsElts(id).valueOr(-1) != inq->records) return std::nullopt;
        if (!hdf4::vsSetFields(id, parts[p]).ok()) return std::nullopt;
        // The numbers are appended after those of earlier parts. The check below covers a failed
        // call, a call that gave no count, and a count short of the one asked for.
        const auto read = hdf4::vsReadNumbers(id, inq->records, numbers);
        if (!read || !*read || **read != inq->records) return std::nullopt;
    }
    return Value::matrix(records, fields, std::move(numbers));
}

std::optional<Value> readTableMatrix(hdf4::FileId file, hdf4::Ref ref) {
    hdf4::Result<hdf4::VdataId> id = hdf4::vsAttach(file, ref, "r");
    // A table that cannot be attached gives the same empty answer as one that does not fit a
    // matrix, so the reason is lost to the caller.
    if (!id) return std::nullopt;
    hdf4::Vdata head(*id);
    return readTableMatrix(file, head.id());
}

hdf4::Result<std::vector<hdf4::Ref>> groupVdataMembers(hdf4::VgroupId group) {
    const hdf4::Result<std::int32_t> count = hdf4::vNTagRefs(group);
    if (!count) return count.status();
    const hdf4::Result<hdf4::TagRefs> members = hdf4::vGetTagRefs(group, *count);
    if (!members) return members.status();
    std::vector<hdf4::Ref> refs;
    // Members of other kinds, such as nested groups, are left out. A ref for which the library
    // gave no tag is kept as a vdata.
    for (std::size_t k = 0; k < members->refs.size(); ++k)
        if (k >= members->tags.size() || members->tags[k] == kVdataTag)
            refs.push_back(members->refs[k]);
    return refs;
}

hdf4::Result<std::vector<hdf4::Ref>> groupTables(hdf4::FileId file, hdf4::VgroupId group) {
    hdf4::Result<std::vector<hdf4::Ref>> members = groupVdataMembers(group);
    if (!members) return members.status();
    std::vector<hdf4::Ref> refs;
    for (const hdf4::Ref ref : *members)
        if (!hdf4::isChainPartRef(file, ref)) refs.push_back(ref);
    return refs;
}

// Hands each table's head to visit in the group's order. The vdata is attached only for the length
// of the visit, so visit must not keep its id.
hdf4::Status forEachTable(hdf4::FileId file, hdf4::VgroupId group, OnFailure onFailure,
                          const std::function<hdf4::Status(hdf4::Ref, hdf4::VdataId)>& visit) {
    const bool carryOn = onFailure == OnFailure::CarryOn;
    hdf4::Result<std::vector<hdf4::Ref>> refs = groupVdataMembers(group);
    // Carrying on, a group whose members cannot be listed counts as one without tables.
    if (!refs) return carryOn ? hdf4::Status() : refs.status();
    // Each member is attached once, so a chain's parts are told apart as they are visited.
    for (const hdf4::Ref ref : *refs) {
        hdf4::Result<hdf4::VdataId> id = hdf4::vsAttach(file, ref, "r");
        if (!id) {
            if (carryOn) continue;
            return id.status();
        }
        hdf4::Vdata vdata(*id);
        // A part is reached through its head when that is read, so visiting it here as well would
        // give its fields twice.
        if (hdf4::isChainPart(vdata.id())) continue;
        // A failure of visit ends the walk even when carrying on; a visitor that wants to go on
        // has to return success.
        if (hdf4::Status s = visit(ref, vdata.id()); !s) return s;
        if (hdf4::Status s = vdata.detach(); !s && !carryOn) return s;
    }
    return {};
}

namespace {

// Every group of the file (a vgroup that belongs to no other) in the file's order, attached and
// named, handed to `visit`, whose failure ends the walk. Carrying on, a group that cannot be
// attached or named is passed over; a file whose groups cannot be listed is a failure.
hdf4::Status walkGroups(
    hdf4::FileId file, bool carryOn,
    const std::function<hdf4::Status(hdf4::Ref, std::string, hdf4::Vgroup)>& visit) {
    hdf4::Result<std::vector<hdf4::Ref>> lone = hdf4::vLone(file);
    if (!lone) return lone.status();
    for (const hdf4::Ref ref : *lone) {
        hdf4::Result<hdf4::VgroupId> id = hdf4::vAttach(file, ref, "r");
        if (!id) {
            if (carryOn) continue;
            return id.status();
        }
        hdf4::Vgroup group(*id);
        hdf4::Result<std::string> name = hdf4::vGetName(group.id());
        if (!name) {
            if (carryOn) continue;
            return name.status();
        }
        // The visitor takes over the attached group: it may keep it, as openGroups does, or let it
        // go, which detaches it.
        if (hdf4::Status s = visit(ref, std::move(*name), std::move(group)); !s) return s;
    }
    return {};
}

}  // namespace

hdf4::Result<std::vector<OpenGroup>> openGroups(
    hdf4::FileId file, const std::function<bool(const std::string&)>& wanted, OnFailure onFailure) {
    std::vector<OpenGroup> out;
    const hdf4::Status s =
        walkGroups(file, onFailure == OnFailure::CarryOn,
                   [&](hdf4::Ref ref, std::string name, hdf4::Vgroup group) {
                       // Wanted groups stay attached inside the result, so they must be let go
                       // before the file is closed. An unwanted one is detached when this call
                       // ends.
                       if (wanted(name)) out.push_back({ref, std::move(name), std::move(group)});
                       return hdf4::Status();
                   });
    // Carrying on, a file whose groups cannot be listed has none.
    if (!s && onFailure == OnFailure::Stop) return s;
    return out;
}

hdf4::Result<std::vector<GroupAttribute>> readGroupAttributes(hdf4::VgroupId group,
                                                              OnFailure onFailure) {
    const hdf4::Result<std::int32_t> count = hdf4::vNAttrs(group);
    // Without a count there is nothing to loop over, so this failure is returned under CarryOn as
    // well.
    if (!count) return count.status();
    Steps steps{onFailure, {}};
    std::vector<GroupAttribute> out;
    for (std::int32_t k = 0; k < *count; ++k) {
        // The entry is added before anything is read, so entry k stays attribute k even if its
        // name or value fails while carrying on.
        GroupAttribute& a = out.emplace_back();
        if (std::optional<hdf4::AttributeInfo> info = steps.take(hdf4::vAttrInfo(group, k)))
            a.name = std::move(info->name);
        if (steps.stopped()) return steps.first;
        a.value = steps.take(hdf4::vGetAttr(group, k));
        if (steps.stopped()) return steps.first;
    }
    return out;
}

namespace {

// The heads of the tables of `group` with their names, as `filter` says to carry on.
hdf4::Result<std::vector<TableHead>> listTables(hdf4::FileId file, hdf4::VgroupId group,
                                                bool carryOn, bool withFields) {
    std::vector<TableHead> out;
    const hdf4::Status s = forEachTable(file, group, carryOn ? OnFailure::CarryOn : OnFailure::Stop,
                                        [&](hdf4::Ref ref, hdf4::VdataId vdata) -> hdf4::Status {
                                            hdf4::Result<std::string> name = hdf4::vsGetName(vdata);
                                            if (!name && !carryOn) return name.status();
                                            // Carrying on, the table is listed even without a
                                            // readable name, class or fields; its ref is then what
                                            // identifies it.
                                            TableHead& head = out.emplace_back();
                                            head.ref = ref;
                                            if (name) head.name = std::move(*name);
                                            if (!withFields) return {};
                                            hdf4::Result<std::string> cls = hdf4::vsGetClass(vdata);
                                            if (!cls && !carryOn) return cls.status();
                                            if (cls) head.cls = std::move(*cls);
                                            hdf4::Result<std::vector<std::string>> fields =
                                                hdf4::vsGetFields(vdata);
                                            if (!fields && !carryOn) return fields.status();
                                            if (fields) head.fields = std::move(*fields);
                                            return {};
                                        });
    if (!s) return s;
    return out;
}

}  // namespace

hdf4::Result<std::vector<Group>> listGroups(hdf4::FileId file, const GroupFilter& filter) {
    const bool carryOn = filter.onFailure == OnFailure::CarryOn;
    std::vector<Group> out;
    const auto visit = [&](hdf4::Ref ref, std::string name, hdf4::Vgroup vgroup) -> hdf4::Status {
        Group g;
        g.ref = ref;
        g.name = std::move(name);
        // A class the library cannot give is none.
        if (hdf4::Result<std::string> cls = hdf4::vGetClass(vgroup.id())) g.cls = std::move(*cls);
        // This class test, which ignores case, comes before the name test, so filter.wanted is not
        // asked about such a group.
        if (!filter.attributeGroup && platform::runtime::strcmpiText(g.cls, "CDF0.0")) return {};
        // A filter without a predicate wants all groups. With others set, an unwanted group is
        // still listed, but with its ref, name and class alone.
        g.wanted = !filter.wanted || filter.wanted(g.name);
        if (!g.wanted && !filter.others) return {};
        if (g.wanted && filter.attributes) {
            // Attributes may have a policy of their own. With Stop here and CarryOn for the
            // listing, one unreadable attribute leaves the group with no attributes, yet the group
            // is still listed.
            hdf4::Result<std::vector<GroupAttribute>> a = readGroupAttributes(
                vgroup.id(), filter.onAttributeFailure.value_or(filter.onFailure));
            if (a)
                g.attributes = std::move(*a);
            else if (!carryOn)
                return a.status();
        }
        if (g.wanted && filter.members) {
            hdf4::Result<std::int32_t> count = hdf4::vNTagRefs(vgroup.id());
            // A failed count is passed on as the failure of the members, so one test below covers
            // both calls.
            hdf4::Result<hdf4::TagRefs> members =
                count ? hdf4::vGetTagRefs(vgroup.id(), *count) : count.status();
            if (members)
                g.members = std::move(*members);
            else if (!carryOn)
                return members.status();
        }
        if (g.wanted && filter.tables) {
            hdf4::Result<std::vector<TableHead>> t =
                listTables(file, vgroup.id(), carryOn, filter.tableFields);
            // No carryOn test is needed, because listTables has already applied it to the
            // library's failures.
            if (!t) return t.status();
            g.tables = std::move(*t);
        }
        // Detaching here rather than in the destructor lets a failure be returned; everything
        // needed from the group has been read by now.
        if (hdf4::Status s = vgroup.detach(); !s && !carryOn) return s;
        out.push_back(std::move(g));
        return {};
    };
    if (hdf4::Status s = walkGroups(file, carryOn, visit); !s) return s;
    return out;
}

// Builds one spec per name, all of the same type. The units may be fewer than the names or hold
// empty texts: names Depth and ED with the single unit m give Depth an attribute called unitName
// and ED none.
std::vector<hdf4::FieldSpec> fieldSpecs(const std::vector<std::string>& names,
                                        const std::vector<std::string>& units,
                                        const std::string& unitName, hdf4::NumberType type) {
    std::vector<hdf4::FieldSpec> specs(names.size());
    for (std::size_t k = 0; k < names.size(); ++k) {
        specs[k].name = names[k];
        specs[k].type = type;
        if (k < units.size() && !units[k].empty())
            specs[k].attributes.emplace_back(unitName, Value(units[k]));
    }
    return specs;
}

namespace {

// Defines and selects the fields and sets their own attributes.
bool defineFields(hdf4::VdataId vs, const std::vector<hdf4::FieldSpec>& fields, Steps& steps) {
    // The order is fixed: fields are defined, then selected, and only then given attributes, since
    // index k counts within the selection.
    std::vector<std::string> names;
    for (const hdf4::FieldSpec& f : fields) {
        names.push_back(f.name);
        if (f.type == kUnknownType) {
            // A type with no number type to define it is recorded as a failure without calling the
            // library. Carrying on, the remaining fields are still defined.
            if (!steps.note(hdf4::Status::failure(hdf4::fileName(hdf4::fileOf(vs)),
                                                  "VSfdefine of " + f.name + " (unknown type)")))
                return false;
            continue;
        }
        if (!steps.note(hdf4::vsFDefine(vs, f.name, f.type, f.order))) return false;
    }
    if (!steps.note(hdf4::vsSetFields(vs, names))) return false;
    for (std::size_t k = 0; k < fields.size(); ++k)
        for (const auto& [name, value] : fields[k].attributes)
            if (!steps.note(hdf4::vsSetAttr(vs, static_cast<std::int32_t>(k), name, value)))
                return false;
    return true;
}

// Only the first column is looked at; it stands for the row count of all.
bool hasRecords(const std::vector<Value>& columns) {
    return !columns.empty() && !columns[0].isEmpty();
}
bool hasRecords(std::span<const hdf4::Column> columns) {
    return !columns.empty() && columns[0].count != 0;
}

template <class Columns>
hdf4::Status writeTableOf(hdf4::FileId file, const hdf4::Vgroup* group, const TableSpec& table,
                          const Columns& columns, OnFailure onFailure, bool* created) {
    // The ref -1 asks for a new vdata, which exists in the file from here on. That is why created
    // is set now: it stays true even when a later step fails.
    hdf4::Result<hdf4::VdataId> id = hdf4::vsAttach(file, -1, "w");
    if (created) *created = id.ok();
    if (!id) return id.status();
    hdf4::Vdata vdata(*id);  // detached on every way out
    Steps steps{onFailure, {}};
    // The steps sit in a lambda so that a return at any of them still reaches the detach below,
    // whose own failure has to be added to the result.
    auto all = [&] {
        // With keepEmpty, a table without fields gets no field definition and one without rows
        // gets no write, but name, class, attributes and group membership are still set. Without
        // keepEmpty both are attempted regardless.
        const bool fields = !table.keepEmpty || !table.fields.empty();
        if (fields && !defineFields(vdata.id(), table.fields, steps)) return;
        if (!steps.note(hdf4::vsSetName(vdata.id(), table.name))) return;
        if (!table.cls.empty() && !steps.note(hdf4::vsSetClass(vdata.id(), table.cls))) return;
        for (const IndexedAttribute& a : table.attributes)
            if (!steps.note(vdata.setAttr(a.field, a.name, a.value))) return;
        // The storage layout must be chosen before the first record is written. Stored field by
        // field, the table is later read by readTable in one piece.
        if (!steps.note(vdata.setInterlace(hdf4::Interlace::No))) return;
        const bool records = !table.keepEmpty || (fields && hasRecords(columns));
        if (records && !steps.note(vdata.write(columns))) return;
        // Joining the group comes last, so under Stop a table that failed earlier is in the file
        // but not in the group.
        if (group && !steps.note(group->insert(vdata))) return;
    };
    all();
    steps.first.add(vdata.detach());
    return steps.first;
}

}  // namespace

hdf4::Status writeTable(hdf4::FileId file, const hdf4::Vgroup* group, const TableSpec& table,
                        const std::vector<Value>& columns, OnFailure onFailure, bool* created) {
    return writeTableOf(file, group, table, columns, onFailure, created);
}

hdf4::Status writeTable(hdf4::FileId file, const hdf4::Vgroup* group, const TableSpec& table,
                        std::span<const hdf4::Column> columns, OnFailure onFailure, bool* created) {
    return writeTableOf(file, group, table, columns, onFailure, created);
}

hdf4::Result<TableGroupWriter> TableGroupWriter::create(hdf4::FileId file, const std::string& name,
                                                        const Options& options) {
    if (options.startInterface)
        if (hdf4::Status s = hdf4::vStart(file); !s) return s;
    hdf4::Result<hdf4::VgroupId> id = hdf4::vAttach(file, -1, "w");
    if (!id) {
        // No writer exists yet to end the interface, so it is done by hand here; the attach
        // failure is the one reported.
        if (options.startInterface) (void)hdf4::vEnd(file);
        return id.status();
    }
    // From here the writer owns the group and the duty to end the interface, so the early return
    // below cleans up through its destructor.
    TableGroupWriter writer(file, hdf4::Vgroup(*id), options.startInterface, options.onFailure);
    Steps steps{options.onFailure, {}};
    auto all = [&] {
        for (const auto& [attribute, value] : options.attributes)
            if (!steps.note(writer.group_->setAttr(attribute, value))) return;
        if (!name.empty() && !steps.note(hdf4::vSetName(*id, name))) return;
        if (!options.cls.empty()) (void)steps.note(hdf4::vSetClass(*id, options.cls));
    };
    all();
    // Carrying on, the caller is not told that an attribute or the name could not be set.
    if (!steps.first && options.onFailure == OnFailure::Stop) return steps.first;
    return writer;
}

TableGroupWriter::TableGroupWriter(TableGroupWriter&& other) noexcept
    : file_(other.file_),
      group_(std::move(other.group_)),
      endInterface_(std::exchange(other.endInterface_, false)),
      onFailure_(other.onFailure_) {
    // Moving an optional leaves the source engaged, so it is emptied by hand; otherwise the
    // destructor of the source would call close() on a group it no longer owns.
    other.group_.reset();
}

TableGroupWriter::~TableGroupWriter() {
    if (group_) (void)close();
}

// The group is detached before the interface ends, as the library requires. Both duties are
// cleared as they are done, so a second call does nothing and returns success. Call it explicitly
// to learn of a failure, which the destructor drops.
hdf4::Status TableGroupWriter::close() {
    hdf4::Status s;
    if (group_) {
        s.add(group_->detach());
        group_.reset();
    }
    if (std::exchange(endInterface_, false)) s.add(hdf4::vEnd(file_));
    return s;
}

// Hands the attached group to the caller, who must detach it and, if create() started the
// interface, end that too. After close() the id returned is a default one.
hdf4::VgroupId TableGroupWriter::release() {
    const hdf4::VgroupId id = group_ ? group_->release() : hdf4::VgroupId{};
    group_.reset();
    endInterface_ = false;
    return id;
}

namespace {

// Runs `read` over the SD interface of the file at `path` and ends it: `read`'s failure, else a
// failed start, else a failed end unless carrying on.
hdf4::Status withFileAttributes(const std::filesystem::path& path, OnFailure onFailure,
                                const std::function<hdf4::Status(hdf4::SdId)>& read) {
    const hdf4::Result<hdf4::SdId> sd = hdf4::sdStart(path.string(), hdf4::Access::Read);
    if (!sd) return sd.status();
    hdf4::Status status = read(*sd);
    // The interface is ended under both policies; only the reporting of a failed end depends on
    // onFailure.
    if (hdf4::Status s = hdf4::sdEnd(*sd); onFailure == OnFailure::Stop) status.add(s);
    return status;
}

}  // namespace

hdf4::Result<FileAttributes> readFileAttributes(const std::filesystem::path& path,
                                                OnFailure onFailure, UnreadableValue unreadable) {
    FileAttributes attributes;
    const hdf4::Status status = withFileAttributes(path, onFailure, [&](hdf4::SdId sd) {
        for (std::int32_t index = 0;; ++index) {
            hdf4::Result<hdf4::AttributeInfo> info = hdf4::sdAttrInfo(sd, index);
            // The first index without an attribute ends the list and is no failure, so a file with
            // none gives an empty list.
            if (!info) break;
            hdf4::Result<Value> value = hdf4::sdReadAttr(sd, index);
            // With five attributes of which index 2 cannot be read, Ends gives the first two,
            // while the other choice gives all five with an empty value at index 2.
            if (!value && unreadable == UnreadableValue::Ends) break;
            attributes.emplace_back(std::move(info->name), value ? std::move(*value) : Value());
        }
        return hdf4::Status();
    });
    if (!status) return status;
    return attributes;
}

// Looks for the first attribute whose name matches and reads only that one's value. No match is a
// success with an empty optional, which differs from a match whose value could not be read and is
// given as an empty Value.
hdf4::Result<std::optional<Value>> readFileAttribute(
    const std::filesystem::path& path, const std::function<bool(std::string_view)>& matches,
    OnFailure onFailure, UnreadableValue unreadable) {
    std::optional<Value> found;
    const hdf4::Status status = withFileAttributes(path, onFailure, [&](hdf4::SdId sd) {
        for (std::int32_t index = 0;; ++index) {
            const hdf4::Result<hdf4::AttributeInfo> info = hdf4::sdAttrInfo(sd, index);
            if (!info) break;
            if (!matches(info->name)) continue;
            hdf4::Result<Value> value = hdf4::sdReadAttr(sd, index);
            // Unlike in readFileAttributes, Ends makes an unreadable value a failure here, since
            // there is no earlier part of a list to return.
            if (!value && unreadable == UnreadableValue::Ends) return value.status();
            found = value ? std::move(*value) : Value();
            break;
        }
        return hdf4::Status();
    });
    if (!status) return status;
    return found;
}

hdf4::Result<LevelFile> LevelFile::open(const std::filesystem::path& path) {
    hdf4::Result<hdf4::File> file = hdf4::File::open(path);
    if (!file) return file.status();
    return LevelFile(std::move(*file));
}

hdf4::Result<LevelFile> LevelFile::create(const std::filesystem::path& path) {
    hdf4::Result<hdf4::File> file = hdf4::File::create(path);
    if (!file) return file.status();
    return LevelFile(std::move(*file));
}

hdf4::Result<std::vector<GroupInfo>> LevelFile::groups() const {
    std::vector<GroupInfo> out;
    const hdf4::Status s =
        walkGroups(file_.id(), false, [&](hdf4::Ref ref, std::string name, hdf4::Vgroup group) {
            out.push_back({ref, std::move(name)});
            // The detach status is the visitor's result, so a group that cannot be detached ends
            // the listing with a failure.
            return group.detach();
        });
    if (!s) return s;
    return out;
}

// Reads all tables of one group or none: the first failure in any of them discards those already
// read, whatever policy the options give for steps within a table.
hdf4::Result<std::vector<Table>> LevelFile::readGroup(hdf4::Ref ref,
                                                      const ReadOptions& options) const {
    hdf4::Result<hdf4::VgroupId> id = hdf4::vAttach(file_.id(), ref, "r");
    if (!id) return id.status();
    hdf4::Vgroup group(*id);
    std::vector<Table> tables;
    const hdf4::Status read =
        forEachTable(file_.id(), group.id(), OnFailure::Stop, [&](hdf4::Ref, hdf4::VdataId head) {
            hdf4::Result<Table> t = levelfile::readTable(file_.id(), head, options);
            if (!t) return t.status();
            tables.push_back(std::move(*t));
            return hdf4::Status();
        });
    if (!read) return read;
    // Detached by hand so that a failure is returned; on the earlier return the group's destructor
    // does it without a report.
    if (hdf4::Status s = group.detach(); !s) return s;
    return tables;
}

}  // namespace kelvara::levelfile
