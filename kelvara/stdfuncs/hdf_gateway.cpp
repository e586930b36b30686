/*
 * Runs level-file routines that a caller names by text. hdf() takes an interface name and a
 * routine word, picks that interface's table, looks up the word and hands the matching handler a
 * Call, whose accessors check and convert the remaining arguments. Failures take two roads: a bad
 * argument, interface or word raises an error, while a refused library call comes back as -1 among
 * the outputs. Handlers return their full list of outputs and hdf() cuts it to the number asked
 * for. The tables are constant and no open file is remembered here: identifiers travel to and from
 * the caller as plain numbers.
 */
#include "hdf_gateway.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kelvara/stdfuncs/hdf4file.h"
#include "platform/runtime/errors.h"

// The by-name words are an adapter over the typed level-file API: each word parses its
// arguments, calls one typed function and turns its result into the gateway's values (-1 for a
// library failure).

namespace kelvara {

using platform::runtime::error;
using platform::runtime::Value;
namespace h4 = hdf4;

namespace {

// One by-name call as the handlers see it. Positions passed to the accessors count from 0 after
// the selector and the word, while messages count from 1. `args` is a reference, so the argument
// list must outlive the Call.
struct Call {
    std::string iface;
    std::string word;
    const Args& args;  // the routine's arguments, after the selector and the word

    // Must not return: access() ends in a call to it without a return value, and the other
    // accessors go on to use what they have just checked.
    [[noreturn]] void fail(const std::string& what) const {
        error("Zorvat:hdf:badArgument", "HDF4 " + iface + " \"" + word + "\": " + what);
    }
    // Takes a count, not a position, so an accessor for position i asks for i + 1. Only a shortage
    // is refused; surplus arguments are ignored.
    void need(std::size_t n) const {
        if (args.size() < n)
            fail("expects " + std::to_string(n) + " argument" + (n == 1 ? "" : "s") + ", got " +
                 std::to_string(args.size()) + ".");
    }
    double num(std::size_t i) const {
        need(i + 1);
        const Value& v = args[i];
        // The empty test protects the [0] below. A longer array passes, and its first element is
        // used.
        if (!v.isNumberLike() || v.isEmpty())
            fail("argument " + std::to_string(i + 1) + " must be a number.");
        return v.numbers()[0];
    }
    std::int32_t id(std::size_t i) const {
        const double d = num(i);
        // The range is tested before the cast because converting a double that does not fit an
        // int32 is undefined. Writing it as a negated "in range" also catches NaN, which fails
        // both comparisons. 2.5 is in range but casts to 2 and is refused as unequal; -1 passes,
        // as words need it for "create new" or "first".
        if (!(d >= -2147483648.0 && d <= 2147483647.0) ||
            d != static_cast<double>(static_cast<std::int32_t>(d)))
            fail("argument " + std::to_string(i + 1) + " must be a whole number.");
        return static_cast<std::int32_t>(d);
    }
    // The kind of identifier comes from the word being run, not from the number: the same 5 can
    // become a FileId or a VdataId.
    h4::FileId file(std::size_t i) const { return {id(i)}; }
    h4::SdId sd(std::size_t i) const { return {id(i)}; }
    h4::VgroupId vgroup(std::size_t i) const { return {id(i)}; }
    h4::VdataId vdata(std::size_t i) const { return {id(i)}; }
    std::string text(std::size_t i) const {
        need(i + 1);
        const Value& v = args[i];
        // An empty double array is let through beside char arrays, so a caller's [] can stand for
        // no text. Any other non-char value is refused.
        if (!v.isChar() && !(v.isEmpty() && v.isDouble()))
            fail("argument " + std::to_string(i + 1) + " must be a text.");
        return v.text();
    }
    // Hands back a reference into the argument list, not a copy.
    const Value& value(std::size_t i) const {
        need(i + 1);
        return args[i];
    }
    // Case is ignored here. "w" means writing, not creating; a new file needs "create". The attach
    // words do not come through here: they pass their access text on as it stands.
    h4::Access access(std::size_t i) const {
        std::string a = text(i);
        std::transform(a.begin(), a.end(), a.begin(),
                       [](unsigned char ch) { return std::tolower(ch); });
        if (a == "read" || a == "r") return h4::Access::Read;
        if (a == "create") return h4::Access::Create;
        if (a == "write" || a == "w" || a == "rdwr") return h4::Access::Write;
        fail("unknown access mode \"" + a + "\".");
    }
};

Value num(double d) {
    return Value(d);
}
// Reduces a Status to 0 or -1; the file, routine and cause it carries do not reach the caller.
Value status(const h4::Status& s) {
    return num(s.ok() ? 0 : -1);
}
// Keeps a valid 0 apart from a failure: "find" gives 0 when no vdata has the name and -1 when the
// lookup itself failed.
template <class T>
Value numberOr(const h4::Result<T>& r) {
    return num(r ? static_cast<double>(*r) : -1.0);
}
// Failure yields as many outputs as success, so a caller asking for both gets them either way and
// tells the cases apart by the second.
Results textWithStatus(const h4::Result<std::string>& r) {
    if (!r) return {Value(""), num(-1)};
    return {Value(*r), num(0)};
}
Results valueWithStatus(const h4::Result<Value>& r) {
    if (!r) return {Value(), num(-1)};
    return {*r, num(0)};
}
// Widens the first n entries to a row of doubles. n must not exceed refs.size(), since the range
// is copied unchecked.
Value refRow(const std::vector<std::int32_t>& refs, std::size_t n) {
    return Value::row(std::vector<double>(refs.begin(), refs.begin() + static_cast<long>(n)));
}
Results attributeInfo(const h4::Result<h4::AttributeInfo>& r, bool withSize) {
    Results out;
    if (!r)
        out = {Value(""), num(-1), num(-1), num(-1), num(-1)};
    else
        out = {Value(r->name), num(r->type), num(r->count), num(r->size), num(0)};
    // Index 3 is the size. Removing it moves the status up to fourth place, giving name, type,
    // count, status for the SD form.
    if (!withSize) out.erase(out.begin() + 3);
    return out;
}
std::string joinNames(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? "," : "") + names[i];
    return out;
}
// Undoes joinNames for names without commas. Nothing is trimmed or dropped: "a, b" gives "a" and "
// b", "a,,b" has an empty middle name, and an empty list gives one empty name rather than none.
std::vector<std::string> splitNames(const std::string& list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        // For "lat,lon" the first pass finds the comma at 3 and takes 3 characters; the second
        // starts at 4, finds none, and npos as the length takes the rest.
        out.push_back(list.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

using Handler = Results (*)(const Call&);
using WordTable = std::unordered_map<std::string_view, Handler>;

// ---------------------------------------------------------------------------------------------
// H, SD and ZL.

const WordTable kHWords = {
    {"open",
     [](const Call& c) -> Results {
         // The third argument is optional and counts as 0 when absent. Clamping comes before the
         // cast so a large number still fits: 40000 becomes 32767, and 16.7 is cut to 16.
         const int ndds =
             c.args.size() > 2 ? static_cast<int>(std::clamp(c.num(2), 0.0, 32767.0)) : 0;
         const auto fid = h4::openFile(c.text(0), c.access(1), ndds);
         return {num(fid ? fid->value : -1)};
     }},
    {"close", [](const Call& c) -> Results { return {status(h4::closeFile(c.file(0)))}; }},
};

const WordTable kSdWords = {
    {"start",
     [](const Call& c) -> Results {
         // Starts from a path rather than a file id, and yields an identifier of its own that
         // "end" must be given.
         const auto sd = h4::sdStart(c.text(0), c.access(1));
         return {num(sd ? sd->value : -1)};
     }},
    {"end", [](const Call& c) -> Results { return {status(h4::sdEnd(c.sd(0)))}; }},
    {"attrinfo",
     [](const Call& c) { return attributeInfo(h4::sdAttrInfo(c.sd(0), c.id(1)), false); }},
    {"readattr", [](const Call& c) { return valueWithStatus(h4::sdReadAttr(c.sd(0), c.id(1))); }},
    {"setattr",
     [](const Call& c) -> Results {
         return {status(h4::sdSetAttr(c.sd(0), c.text(1), c.value(2)))};
     }},
};

const WordTable kZlWords = {
    {"closeall",
     [](const Call&) -> Results {
         // With no outputs to give, a call that asks for one ends in tooManyOutputs, after the
         // files have been abandoned.
         h4::abandonAll();
         return {};
     }},
};

// ---------------------------------------------------------------------------------------------
// V.

const WordTable kVWords = {
    {"start", [](const Call& c) -> Results { return {status(h4::vStart(c.file(0)))}; }},
    {"end", [](const Call& c) -> Results { return {status(h4::vEnd(c.file(0)))}; }},
    {"lone",
     [](const Call& c) -> Results {
         const auto refs = h4::vLone(c.file(0));
         if (!refs) return {Value(), num(-1)};
         // Room for no more references than there are, whatever the caller asks for.
         const auto room = static_cast<std::size_t>(
             std::clamp<std::int32_t>(c.id(1), 0, static_cast<std::int32_t>(refs->size())));
         // The second output is the full count even when the row is cut: with 5 lone vgroups and a
         // request for 3, the row holds 3 references and the count is 5. Asking for 0 thus gives
         // just the count.
         return {refRow(*refs, room), num(static_cast<double>(refs->size()))};
     }},
    {"attach",
     [](const Call& c) -> Results {
         const auto vg = h4::vAttach(c.file(0), c.id(1), c.text(2));
         return {num(vg ? vg->value : -1)};
     }},
    {"detach", [](const Call& c) -> Results { return {status(h4::vDetach(c.vgroup(0)))}; }},
    {"getname", [](const Call& c) { return textWithStatus(h4::vGetName(c.vgroup(0))); }},
    {"getclass", [](const Call& c) { return textWithStatus(h4::vGetClass(c.vgroup(0))); }},
    {"setname",
     [](const Call& c) -> Results { return {status(h4::vSetName(c.vgroup(0), c.text(1)))}; }},
    {"setclass",
     [](const Call& c) -> Results { return {status(h4::vSetClass(c.vgroup(0), c.text(1)))}; }},
    {"findclass",
     [](const Call& c) -> Results { return {numberOr(h4::vFindClass(c.file(0), c.text(1)))}; }},
    {"ntagrefs", [](const Call& c) -> Results { return {numberOr(h4::vNTagRefs(c.vgroup(0)))}; }},
    {"gettagrefs",
     [](const Call& c) -> Results {
         const auto tr = h4::vGetTagRefs(c.vgroup(0), c.id(1));
         if (!tr) return {Value(), Value(), num(-1)};
         // The count comes from the references and is applied to the tags too, so both lists must
         // have the same length.
         const std::size_t n = tr->refs.size();
         return {refRow(tr->tags, n), refRow(tr->refs, n), num(static_cast<double>(n))};
     }},
    {"isvs",
     [](const Call& c) -> Results {
         const auto r = h4::vIsVs(c.vgroup(0), c.id(1));
         // Three outcomes: 1 for a vdata, 0 for something else, -1 when the question could not be
         // answered.
         return {num(r ? (*r ? 1 : 0) : -1)};
     }},
    {"insert",
     [](const Call& c) -> Results { return {numberOr(h4::vInsert(c.vgroup(0), c.vdata(1)))}; }},
    {"nattrs", [](const Call& c) -> Results { return {numberOr(h4::vNAttrs(c.vgroup(0)))}; }},
    {"attrinfo",
     [](const Call& c) { return attributeInfo(h4::vAttrInfo(c.vgroup(0), c.id(1)), true); }},
    {"getattr", [](const Call& c) { return valueWithStatus(h4::vGetAttr(c.vgroup(0), c.id(1))); }},
    {"setattr",
     [](const Call& c) -> Results {
         return {status(h4::vSetAttr(c.vgroup(0), c.text(1), c.value(2)))};
     }},
};

// ---------------------------------------------------------------------------------------------
// VS.

Results vsSetInterlace(const Call& c) {
    // Compared as typed: hdf() lowers the case of the routine word only, so "FULL" is refused
    // here.
    const std::string mode = c.text(1);
    if (mode != "no" && mode != "full") c.fail("unknown interlace mode \"" + mode + "\".");
    return {status(
        h4::vsSetInterlace(c.vdata(0), mode == "no" ? h4::Interlace::No : h4::Interlace::Full))};
}

Results vsFDefine(const Call& c) {
    const std::string typeName = c.text(2);
    const auto type = h4::numberTypeFromName(typeName);
    // An unknown type name is the caller's mistake and raises an error, before the library is
    // asked to define anything.
    if (!type) c.fail("unknown data type \"" + typeName + "\".");
    return {status(h4::vsFDefine(c.vdata(0), c.text(1), *type, c.id(3)))};
}

Results vsWrite(const Call& c) {
    const Value& data = c.value(1);
    if (!data.isCell()) c.fail("the records must be a cell array with one element per field.");
    std::vector<Value> fields;
    fields.reserve(data.numel());
    // Elements are taken in linear order, so a row and a column of cells do the same. That order
    // must match the fields selected by "setfields".
    for (std::size_t k = 0; k < data.numel(); ++k) fields.push_back(data.cellAt(k));
    return {numberOr(h4::vsWrite(c.vdata(0), fields))};
}

Results vsRead(const Call& c) {
    auto r = h4::vsRead(c.vdata(0), c.id(1));
    if (!r) return {Value(), num(-1)};
    // Each field comes back as an order-by-records array, so the columns of the first one count
    // the records: a field of order 2 over 100 records is 2 by 100 and gives 100. This must be
    // read before the next line moves the arrays away.
    const double n = r->empty() ? 0.0 : static_cast<double>(r->front().cols());
    return {Value::cellRow(std::move(*r)), num(n)};
}

Results vsInquire(const Call& c) {
    const auto q = h4::vsInquire(c.vdata(0));
    // Keeps the six places of the successful answer, with the status last.
    if (!q) return {num(-1), num(-1), Value(""), num(-1), Value(""), num(-1)};
    return {num(q->records),
            Value(q->interlace == h4::Interlace::No ? "no" : "full"),
            Value(joinNames(q->fields)),
            num(q->recordSize),
            Value(q->name),
            num(0)};
}

const WordTable kVsWords = {
    {"attach",
     [](const Call& c) -> Results {
         const auto vs = h4::vsAttach(c.file(0), c.id(1), c.text(2));
         return {num(vs ? vs->value : -1)};
     }},
    {"detach", [](const Call& c) -> Results { return {status(h4::vsDetach(c.vdata(0)))}; }},
    {"getname", [](const Call& c) { return textWithStatus(h4::vsGetName(c.vdata(0))); }},
    {"getclass", [](const Call& c) { return textWithStatus(h4::vsGetClass(c.vdata(0))); }},
    {"setname",
     [](const Call& c) -> Results { return {status(h4::vsSetName(c.vdata(0), c.text(1)))}; }},
    {"setclass",
     [](const Call& c) -> Results { return {status(h4::vsSetClass(c.vdata(0), c.text(1)))}; }},
    {"getfields",
     [](const Call& c) -> Results {
         const auto f = h4::vsGetFields(c.vdata(0));
         if (!f) return {Value(""), num(-1)};
         // Unlike "getname", the second output on success is the number of fields, not 0; a caller
         // should test for -1.
         return {Value(joinNames(*f)), num(static_cast<double>(f->size()))};
     }},
    {"setfields",
     [](const Call& c) -> Results {
         return {status(h4::vsSetFields(c.vdata(0), splitNames(c.text(1))))};
     }},
    {"fdefine", vsFDefine},
    {"setinterlace", vsSetInterlace},
    {"write", vsWrite},
    {"read", vsRead},
    {"elts", [](const Call& c) -> Results { return {numberOr(h4::vsElts(c.vdata(0)))}; }},
    {"inquire", vsInquire},
    {"findex",
     [](const Call& c) -> Results {
         const auto idx = h4::vsFIndex(c.vdata(0), c.text(1));
         if (!idx) return {num(-1), num(-1)};
         return {num(*idx), num(0)};
     }},
    {"find", [](const Call& c) -> Results { return {numberOr(h4::vsFind(c.file(0), c.text(1)))}; }},
    {"getid", [](const Call& c) -> Results { return {numberOr(h4::vsGetId(c.file(0), c.id(1)))}; }},
    {"queryref", [](const Call& c) -> Results { return {numberOr(h4::vsQueryRef(c.vdata(0)))}; }},
    {"findattr",
     [](const Call& c) -> Results {
         return {numberOr(h4::vsFindAttr(c.vdata(0), c.id(1), c.text(2)))};
     }},
    {"nattrs", [](const Call& c) -> Results { return {numberOr(h4::vsNAttrs(c.vdata(0)))}; }},
    {"attrinfo",
     [](const Call& c) {
         return attributeInfo(h4::vsAttrInfo(c.vdata(0), c.id(1), c.id(2)), true);
     }},
    {"getattr",
     [](const Call& c) { return valueWithStatus(h4::vsGetAttr(c.vdata(0), c.id(1), c.id(2))); }},
    {"setattr",
     [](const Call& c) -> Results {
         // A field index of -1 addresses the table's own attributes instead of a field's.
         return {status(h4::vsSetAttr(c.vdata(0), c.id(1), c.text(2), c.value(3)))};
     }},
};

// Interface names must match exactly, so "vs" finds nothing although routine words may be in any
// case. Returns null for an unknown name, which hdf() turns into an error.
const WordTable* wordsOf(const std::string& iface) {
    static const std::unordered_map<std::string_view, const WordTable*> kInterfaces = {
        {"H", &kHWords}, {"SD", &kSdWords}, {"V", &kVWords}, {"VS", &kVsWords}, {"ZL", &kZlWords},
    };
    auto it = kInterfaces.find(iface);
    return it != kInterfaces.end() ? it->second : nullptr;
}

}  // namespace

Results hdf(int nargout, const Args& args) {
    if (args.size() < 2 || !args[0].isText() || !args[1].isText())
        error("Zorvat:hdf:badArgument",
              "HDF4 gateway: an interface name and a routine name are required.");
    // A named copy, because the Call keeps a reference to it until the handler is done.
    const Args rest(args.begin() + 2, args.end());
    std::string word = args[1].text();
    // The tables hold lower-case words only. The lambda takes unsigned char because tolower is
    // undefined for negative values other than EOF.
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char ch) { return std::tolower(ch); });
    const Call c{args[0].text(), word, rest};
    const WordTable* words = wordsOf(c.iface);
    if (!words)
        error("Zorvat:hdf:badArgument", "HDF4 gateway: unknown interface \"" + c.iface + "\".");
    auto handler = words->find(c.word);
    if (handler == words->end()) c.fail("unsupported routine.");
    Results r = handler->second(c);
    // With no output count the whole list goes back.
    if (nargout <= 0) return r;
    // How many outputs a word has is known only from its result, so this test comes after the
    // library work is done.
    if (static_cast<std::size_t>(nargout) > r.size()) platform::runtime::tooManyOutputs();
    // Cuts from the end, where the status usually stands: "inquire" gives six values, and a caller
    // asking for two gets the record count and the interlace but no status.
    r.resize(static_cast<std::size_t>(nargout));
    return r;
}

int hdfOpenIdentifierCount() {
    return h4::openIdentifierCount();
}

// Abandons rather than closes: whatever is still attached is detached, and a file being created is
// dropped instead of taking its name. NaN or a number outside int32 fails the range test and is
// ignored without an error.
void hdfCloseFile(double fileId) {
    if (fileId >= -2147483648.0 && fileId <= 2147483647.0)
        h4::abandonFile(h4::FileId{static_cast<std::int32_t>(fileId)});
}

}  // namespace kelvara
