/*
 * Keeps one process-wide table of callable functions and calls them by name. Registration fills a
 * global list, with an index from name to position, and separate maps for functions local to a
 * module. feval looks in the module's map first, then in the global list, and hands what it finds
 * to callChecked, which checks argument and output counts around the call.
 */
#include "entrypoints.h"

#include <map>

#include "errors.h"

namespace platform::runtime {

namespace {
struct Table {
    std::vector<EntryPoint> entries;
    std::map<std::string, std::size_t, std::less<>> index;
    std::map<std::string, std::map<std::string, EntryPoint, std::less<>>, std::less<>> locals;
};
Table& table() {
    static Table t;
    return t;
}

// A count of 0 or more is exact; a negative one ends in a variable list.
bool exceeds(int declared, std::size_t actual) {
    return declared >= 0 && actual > static_cast<std::size_t>(declared);
}
}  // namespace

void registerEntryPoint(EntryPoint ep) {
    if (ep.file.empty()) ep.file = ep.name;
    auto& t = table();
    auto it = t.index.find(ep.name);
    if (it != t.index.end()) {
        // A second registration under the same name takes over the old position, so the index
        // stays right.
        t.entries[it->second] = std::move(ep);
        return;
    }
    // The index entry comes first: size() is then the new entry's position, and ep.name has not
    // been moved from yet.
    t.index.emplace(ep.name, t.entries.size());
    t.entries.push_back(std::move(ep));
}

void registerLocalFunction(std::string_view module, EntryPoint ep) {
    if (ep.file.empty()) ep.file = std::string(module) + "/" + ep.name;
    auto& m = table().locals[std::string(module)];
    m.insert_or_assign(ep.name, std::move(ep));
}

void unregisterEntryPoint(std::string_view name) {
    auto& t = table();
    auto it = t.index.find(name);
    if (it == t.index.end()) return;
    const std::size_t at = it->second;
    t.entries.erase(t.entries.begin() + static_cast<std::ptrdiff_t>(at));
    t.index.erase(it);
    // Erasing shifts later entries down by one, so their positions must follow: with position 1 of
    // 0..2 removed, 2 becomes 1.
    for (auto& [k, i] : t.index)
        if (i > at) --i;
}

// The pointer leads into the vector, so it holds only until the next registerEntryPoint or
// unregisterEntryPoint, which may move entries.
const EntryPoint* findEntryPoint(std::string_view name) {
    auto& t = table();
    auto it = t.index.find(name);
    return it == t.index.end() ? nullptr : &t.entries[it->second];
}

const EntryPoint* findLocalFunction(std::string_view module, std::string_view name) {
    auto& locals = table().locals;
    auto m = locals.find(module);
    if (m == locals.end()) return nullptr;
    auto it = m->second.find(name);
    return it == m->second.end() ? nullptr : &it->second;
}

std::vector<std::string> entryPointNames() {
    std::vector<std::string> out;
    for (const auto& e : table().entries) out.push_back(e.name);
    return out;
}

std::string argumentCountMessage(const EntryPoint& ep, bool isInput) {
    return "Run-time Error: File: " + ep.file + " Line: " + std::to_string(ep.line) +
           " Column: 1 The function \"" + ep.file +
           "\" was called with more than the declared number of " +
           (isInput ? "inputs (" + std::to_string(ep.nin) : "outputs (" + std::to_string(ep.nout)) +
           ").";
}

// Before the call only too many inputs or outputs are refused; a function declaring two inputs but
// given one still runs.
Results callChecked(const EntryPoint& ep, int nargout, const Args& args) {
    if (exceeds(ep.nin, args.size())) throw RuntimeError(argumentCountMessage(ep, true));
    if (nargout > 0 && exceeds(ep.nout, static_cast<std::size_t>(nargout)))
        throw RuntimeError(argumentCountMessage(ep, false));
    Results out = ep.fn(nargout, args);
    // A function may return fewer results than it declares, so they are counted again after the
    // call.
    if (out.size() < static_cast<std::size_t>(nargout)) tooManyOutputs();
    return out;
}

Results feval(std::string_view name, int nargout, const Args& args, std::string_view module) {
    const EntryPoint* ep = module.empty() ? nullptr : findLocalFunction(module, name);
    if (!ep) ep = findEntryPoint(name);
    if (!ep) undefinedError(std::string(name));
    return callChecked(*ep, nargout, args);
}

void checkArgumentCount(std::size_t nargs, std::size_t minArgs, std::size_t maxArgs) {
    if (nargs < minArgs) notEnoughInputs();
    if (nargs > maxArgs) tooManyInputs();
}

void tooManyOutputs() {
    throw RuntimeError("Too many output arguments.", "Zorvat:TooManyOutputs");
}

}  // namespace platform::runtime
