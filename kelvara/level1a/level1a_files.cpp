#include "level1a_files.h"

#include <fstream>

#include "platform/runtime/atomic_file.h"
#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/globals.h"

namespace kelvara::level1a {

namespace fs = std::filesystem;
using platform::runtime::Value;

std::string elementText(const Value& v) {
    if (v.isChar()) return v.text();
    if (v.isNumberLike() && !v.isEmpty()) return platform::runtime::num2str(v.number(0));
    return {};
}

std::vector<std::string> elementTexts(const Value& list) {
    std::vector<std::string> out;
    if (!list.isCell()) return out;
    out.reserve(list.numel());
    for (std::size_t k = 0; k < list.numel(); ++k) out.push_back(elementText(list.cellAt(k)));
    return out;
}

FileBytes::FileBytes(std::size_t size)
    : buffer_(std::make_unique_for_overwrite<char[]>(size)), size_(size) {}

std::optional<FileBytes> readWholeFile(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return std::nullopt;
    // Read, not mapped: a mapping would crash the run if another program truncated the file
    // meanwhile (copying a raw file over it does), where a read only sees the bytes once.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0) return std::nullopt;
    FileBytes bytes(static_cast<std::size_t>(size));
    in.read(bytes.buffer(), size);
    if (in.gcount() != size) return std::nullopt;
    return bytes;
}

bool writeFileAtomically(const fs::path& path, const std::vector<std::string_view>& parts,
                         platform::runtime::AtomicFile::Existing existing) {
    try {
        platform::runtime::AtomicFile file(path);
        for (const auto& p : parts)
            if (!file.write(p)) return false;
        return file.keep(existing);
    } catch (const platform::runtime::RuntimeError&) {
        return false;
    }
}

std::string lastComponent(const std::string& directory) {
    fs::path p(directory);
    if (!p.has_filename() && p.has_parent_path()) p = p.parent_path();
    return p.filename().string();
}

bool dynamicFiles() {
    const Value& v = platform::runtime::getGlobal("DYNAMIC_FILES");
    return v.isNumberLike() && !v.isEmpty() && v.number(0) != 0;
}

InstrumentContext tablesFromArguments(const std::vector<Value>& args, std::size_t first) {
    InstrumentContext t;
    for (auto* table : {&t.SensorC, &t.ExtC, &t.UnitsC, &t.BytesC, &t.TypesC, &t.GainsC,
                        &t.PolyTypeC, &t.CalCoefC, &t.DelimitersC, &t.configC})
        *table = args.at(first++);
    return t;
}

}  // namespace kelvara::level1a
