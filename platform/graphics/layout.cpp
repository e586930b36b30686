// The layout-file loader: validates a whole file before anything is created, then builds the
// object tree in file order.
#include "platform/graphics/layout.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "platform/graphics/detail.h"
#include "platform/graphics/errors.h"
#include "platform/runtime/errors.h"

namespace platform::graphics {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// Finds a layout file, checks its JSON and turns it into live graphics objects. loadLayout
// resolves the name to a path, parses the text and hands the document to a Loader, which walks the
// tree twice. The first walk validates the nodes without creating anything; the second builds
// them, parents before children. Both convert values through the same functions, so a value is
// read in the same way when checked and when applied. Creation callbacks are held back until the
// whole tree stands. The search folders are one process-wide list, replaced as a whole by
// setLayoutSearchPath.
std::vector<fs::path>& searchPath() {
    static std::vector<fs::path> p;
    return p;
}

std::vector<fs::path> foldersToSearch() {
    std::vector<fs::path> out;
    if (const char* env = std::getenv("KELVARA_LAYOUT_PATH")) {
        std::string cur;
        for (const char* c = env;; ++c) {
            // The closing zero is treated like a separator so that the last folder is stored too.
            // Empty pieces are dropped: "/a::/b" gives "/a" and "/b".
            if (*c == ':' || *c == '\0') {
                if (!cur.empty()) out.emplace_back(cur);
                cur.clear();
                if (*c == '\0') break;
            } else {
                cur += *c;
            }
        }
    }
    for (const auto& p : searchPath()) out.push_back(p);
    // The current folder comes last, so a layout of the same name in a configured folder is
    // preferred.
    out.emplace_back(fs::current_path());
    return out;
}

class Loader {
  public:
    Loader(std::string file, const Value& overrides)
        : file_(std::move(file)), overrides_(overrides) {}

    [[noreturn]] void fail(const std::string& where, const std::string& what) const {
        badLayout(file_, where, what);
    }

    void validateDocument(const json& doc) {
        if (!doc.is_object()) fail("", "the file must hold one JSON object");
        for (const auto& [k, v] : doc.items())
            if (k != "format" && k != "version" && k != "function" && k != "objects")
                fail("", "unknown key '" + k + "'");
        if (!doc.contains("format") || doc["format"] != "kelvara-layout")
            fail("format", "must be \"kelvara-layout\"");
        if (!doc.contains("version") || doc["version"] != 1) fail("version", "must be 1");
        if (doc.contains("function")) {
            if (!doc["function"].is_string()) fail("function", "must be a text");
            // This must be stored before the nodes are validated, because callbackValue falls back
            // on it for bindings that name no function of their own.
            function_ = doc["function"].get<std::string>();
        }
        if (!doc.contains("objects") || !doc["objects"].is_array() || doc["objects"].empty())
            fail("objects", "must be a non-empty list of objects");
        // The place grows with the nesting, for example "objects[0].children[2].properties.Tag",
        // so an error message leads straight to the faulty entry. The parent type "root" lets only
        // figures pass at the top level.
        for (std::size_t i = 0; i < doc["objects"].size(); ++i)
            validateNode(doc["objects"][i], "objects[" + std::to_string(i) + "]", "root");
    }

    void validateNode(const json& node, const std::string& where, const std::string& parentType) {
        if (!node.is_object()) fail(where, "an object must be a JSON object");
        for (const auto& [k, v] : node.items())
            if (k != "type" && k != "properties" && k != "appdata" && k != "children")
                fail(where, "unknown key '" + k + "'");
        if (!node.contains("type") || !node["type"].is_string()) fail(where, "\"type\" is missing");
        const std::string type = runtime::lowerAscii(node["type"].get<std::string>());
        if (!detail::isKnownType(type)) fail(where, "unknown object type '" + type + "'");
        if (!detail::allowedParent(type, parentType))
            fail(where, "a " + type + " cannot be placed in a " + parentType);
        if (node.contains("properties")) {
            if (!node["properties"].is_object())
                fail(where + ".properties", "must be a JSON object");
            for (const auto& [name, value] : node["properties"].items()) {
                const std::string at = where + ".properties." + name;
                // Names may differ in letter case or be shortened to a unique prefix, so "vis" is
                // accepted for "Visible". An empty result means that the name is unknown or fits
                // several properties.
                const std::string canonical = detail::canonicalProperty(type, name);
                if (canonical.empty()) fail(at, "a " + type + " has no such property");
                if (canonical == "Parent") fail(at, "the parent is given by the nesting");
                try {
                    detail::checkValue(type, canonical, toValue(value, type, canonical, at));
                } catch (const runtime::RuntimeError& e) {
                    fail(at, e.message());
                }
            }
        }
        if (node.contains("appdata")) {
            if (!node["appdata"].is_object()) fail(where + ".appdata", "must be a JSON object");
            for (const auto& [k, v] : node["appdata"].items())
                toValue(v, "", "", where + ".appdata." + k);
        }
        if (node.contains("children")) {
            if (!node["children"].is_array()) fail(where + ".children", "must be a list");
            for (std::size_t i = 0; i < node["children"].size(); ++i)
                validateNode(node["children"][i], where + ".children[" + std::to_string(i) + "]",
                             type);
        }
    }

    Value toValue(const json& v, const std::string& type, const std::string& prop,
                  const std::string& at) const {
        // Application data comes here with an empty type and is never taken for a callback, so an
        // object in it becomes a plain record.
        if (!type.empty() && detail::isCallbackProperty(type, prop)) return callbackValue(v, at);
        return plainValue(v, at);
    }

    Value callbackValue(const json& v, const std::string& at) const {
        if (v.is_string() || v.is_null()) return plainValue(v, at);
        if (v.is_object()) {
            for (const auto& [k, x] : v.items())
                if (k != "function" && k != "callback")
                    fail(at, "unknown key '" + k + "' in a callback binding");
            if (!v.contains("callback") || !v["callback"].is_string())
                fail(at, "a callback binding needs \"callback\": the callback's name");
            std::string fn = function_;
            if (v.contains("function")) {
                if (!v["function"].is_string()) fail(at, "\"function\" must be a text");
                // A function named in the binding itself takes precedence over the one given for
                // the whole file.
                fn = v["function"].get<std::string>();
            }
            if (fn.empty())
                fail(at, "the binding names no function and the file gives no \"function\"");
            return callbackBinding(fn, v["callback"].get<std::string>());
        }
        // The list is kept as a cell even if it holds only texts, since dispatch takes its first
        // cell as the function and the others as arguments. Without the flag, ["f", "x"] would
        // become a column of texts.
        if (v.is_array() && !v.empty() && v[0].is_string()) return plainValue(v, at, true);
        fail(at,
             "a callback is a text, a binding {\"callback\": ...} or a list [function, "
             "arguments...]");
    }

    Value plainValue(const json& v, const std::string& at, bool forceCell = false) const {
        if (v.is_null()) return Value();
        if (v.is_boolean()) return Value::logical(v.get<bool>());
        if (v.is_number()) return Value(v.get<double>());
        if (v.is_string()) return Value(v.get<std::string>());
        if (v.is_object()) {
            Value rec = Value::record();
            for (const auto& [k, x] : v.items()) rec.setField(k, plainValue(x, at + "." + k));
            return rec;
        }
        // Lists: numbers give a row, lists of equally long number lists a matrix, texts a cell
        // column, anything else a cell row.
        if (v.empty()) return forceCell ? Value::cell(0, 0) : Value();
        // One pass rules out the shapes that do not fit. [[1,2],[3,4]] stays a candidate for a
        // matrix; [[1,2],[3]] does not, as the lengths differ, and ends as a cell row holding two
        // number rows.
        bool numbers = !forceCell, texts = !forceCell, rows = !forceCell;
        std::size_t width = v[0].is_array() ? v[0].size() : 0;
        for (const auto& x : v) {
            numbers = numbers && x.is_number();
            texts = texts && x.is_string();
            rows = rows && x.is_array() && x.size() == width && width > 0 &&
                   std::all_of(x.begin(), x.end(), [](const json& y) { return y.is_number(); });
        }
        if (numbers) {
            std::vector<double> d;
            for (const auto& x : v) d.push_back(x.get<double>());
            return Value::row(std::move(d));
        }
        if (texts) {
            std::vector<std::string> t;
            for (const auto& x : v) t.push_back(x.get<std::string>());
            return Value::cellstrColumn(t);
        }
        if (rows) {
            const std::size_t n = v.size();
            std::vector<double> d(n * width);
            // The matrix data is laid out column by column, while the file lists rows.
            // [[1,2,3],[4,5,6]] is stored as 1, 4, 2, 5, 3, 6.
            for (std::size_t r = 0; r < n; ++r)
                for (std::size_t c = 0; c < width; ++c) d[c * n + r] = v[r][c].get<double>();
            return Value::matrix(n, width, std::move(d));
        }
        std::vector<Value> cells;
        for (std::size_t i = 0; i < v.size(); ++i)
            cells.push_back(plainValue(v[i], at + "[" + std::to_string(i) + "]"));
        return Value::cellRow(std::move(cells));
    }

    // Builds one object and its subtree; collects objects for their creation callbacks.
    double build(const json& node, double parent, bool topLevel, Value* stored) {
        const std::string type = runtime::lowerAscii(node["type"].get<std::string>());
        PropertyList pairs;
        if (node.contains("properties"))
            for (const auto& [name, value] : node["properties"].items())
                pairs.emplace_back(detail::canonicalProperty(type, name),
                                   toValue(value, type, detail::canonicalProperty(type, name), ""));
        if (topLevel && stored) {
            *stored = Value::record();
            for (const auto& field : propertyList(overrides_)) {
                const std::string canonical = detail::canonicalProperty(type, field.first);
                // An override that this object type does not know is skipped silently and gets no
                // field in the stored record.
                if (canonical.empty()) continue;
                Value fileValue;
                bool given = false;
                for (auto& p : pairs)
                    if (p.first == canonical) {
                        // The two values trade places: the file's value goes into the stored
                        // record, and the override goes into the list the object is created from.
                        fileValue = p.second;
                        p.second = field.second;
                        given = true;
                    }
                if (!given) {
                    // If the file is silent about a property, a figure reports the root's default,
                    // such as "DefaultFigureVisible", which is the value it would have had without
                    // the override. Other types report an empty value.
                    fileValue = type == "figure"
                                    ? get(kRoot, "Default" + std::string("Figure") + canonical)
                                    : Value();
                    pairs.emplace_back(canonical, field.second);
                }
                stored->setField(field.first, fileValue);
            }
        }
        // The last argument suppresses "CreateFcn" here; load runs these callbacks later, when
        // siblings and children can be found as well.
        const double h = detail::createUnder(type, parent, pairs, false);
        created_.push_back(h);
        if (node.contains("appdata"))
            for (const auto& [k, v] : node["appdata"].items()) setappdata(h, k, plainValue(v, ""));
        if (node.contains("children"))
            for (const auto& child : node["children"]) build(child, h, false, nullptr);
        return h;
    }

    LoadedLayout load(const json& doc) {
        validateDocument(doc);
        LoadedLayout out;
        try {
            for (const auto& node : doc["objects"]) {
                Value stored;
                out.handles.push_back(build(node, kRoot, true, &stored));
                out.storedValues.push_back(stored);
            }
        } catch (const runtime::RuntimeError& e) {
            if (!created_.empty()) deleteObjects(out.handles);
            if (!created_.empty() && isHandle(created_.front())) deleteObject(created_.front());
            fail("", e.message());
        }
        // Callbacks run in creation order, parents first. One of them may delete objects that come
        // later in the list; runCallback ignores handles that no longer exist.
        for (double h : created_) runCallback(h, "CreateFcn");
        return out;
    }

  private:
    std::string file_;
    Value overrides_;
    std::string function_;
    std::vector<double> created_;
};

}  // namespace

void setLayoutSearchPath(std::vector<fs::path> folders) {
    searchPath() = std::move(folders);
}

const std::vector<fs::path>& layoutSearchPath() {
    return searchPath();
}

namespace {
// The file as written, else a file of the folder whose name differs only in letter case, as
// the file system the layouts were named on found it.
std::optional<fs::path> findInFolder(const fs::path& dir, const fs::path& name) {
    std::error_code ec;
    if (fs::is_regular_file(dir / name, ec)) return dir / name;
    // A path without a folder part has to be listed as ".", because an empty path cannot be
    // iterated. If the folder cannot be opened, the error code makes the loop end at once, and the
    // file counts as not found here.
    const fs::path folder = dir.empty() ? fs::path(".") : dir;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (runtime::equalsIgnoringCase(e.path().filename().string(), name.string()) &&
            e.is_regular_file(ec))
            return e.path();
    return std::nullopt;
}
}  // namespace

fs::path resolveLayout(const std::string& fileName) {
    const fs::path p(fileName);
    if (p.has_parent_path()) {
        // A name with a folder is looked up there alone; the search path plays no part.
        if (auto found = findInFolder(p.parent_path(), p.filename())) return *found;
        layoutNotFound(fileName);
    }
    std::string searched;
    for (const auto& dir : foldersToSearch()) {
        if (auto found = findInFolder(dir, p)) return *found;
        searched += (searched.empty() ? "" : "; ") + dir.string();
    }
    layoutNotFound(fileName, searched);
}

LoadedLayout loadLayout(const std::string& fileName, const Value& overrides) {
    const fs::path path = resolveLayout(fileName);
    std::ifstream in(path, std::ios::binary);
    if (!in) layoutUnreadable(path.string());
    std::stringstream text;
    text << in.rdbuf();
    json doc;
    try {
        doc = json::parse(text.str());
    } catch (const json::parse_error& e) {
        layoutNotJson(path.string(), e.what());
    }
    // The loader gets the resolved path rather than the requested name, so its messages show which
    // of several possible files was read.
    Loader loader(path.string(), overrides);
    return loader.load(doc);
}

}  // namespace platform::graphics
