// The options dump: library-description files, optimisation switches and warning states, one per
// line, written to "CurrentOptions.txt" in the current folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/runtime/atomic_file.h"
#include "platform/runtime/errors.h"
#include "qvcompile/zcl_objects.h"

namespace qvcompile::automation {

namespace {

constexpr char kDumpFile[] = "CurrentOptions.txt";
constexpr char kOpenFailed[] = "Could not open the text file to output the data";

// The file is text written on Windows: every line ends with CR LF.
template <class... Args>
void line(std::string& out, const char* format, Args... args) {
    int n = std::snprintf(nullptr, 0, format, args...);
    if (n <= 0) return;
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.pop_back();
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
}

// Whether an existing file of that name may be written over: not when its owner made it
// read-only (no write permission for anyone; this holds even for a process that could override
// it), nor when this process may not open it for writing. The dump then fails as the open of the
// file would, and leaves it as it is.
bool mayWriteOver(const char* name) {
    struct stat st {};
    if (::stat(name, &st) != 0) return errno == ENOENT;
    if (!S_ISREG(st.st_mode)) return true;  // not a file: the replacement itself fails
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    const int fd = ::open(name, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

HRESULT writeCurrentOptions(qvcompile::ZCLOptions& options, BSTR* fileName,
                            void (*report)(std::string_view message)) {
    if (!fileName) return platform::com::E_INVALIDARG;
    *fileName = platform::com::bstrFromUtf8(kDumpFile);

    std::string text;
    qvcompile::ZCLZlb_Path& zlb = options.zlbPath();
    std::int32_t count = 0;
    zlb.get_Count(&count);
    line(text, "ZLb files (%d)...\n", count);
    zlb.Reset();
    for (std::int32_t i = 0; i < count; ++i) {
        Text name;
        std::int32_t fetched = 0;
        zlb.Next(&name, &fetched);
        std::string narrow = fetched == 1 ? platform::com::utf8FromUtf16(name) : std::string();
        line(text, "\t%s (%d)\n", narrow.c_str(), i);
    }
    line(text, "\n");

    qvcompile::ZCLOptimization& optimization = options.optimization();
    const auto& optimNames = qvcompile::ZCLOptimization::kDumpNames;
    line(text, "Optimization flags (%d)\n", static_cast<int>(optimNames.size()));
    for (std::size_t i = 0; i < optimNames.size(); ++i) {
        std::int32_t value = 0;
        optimization.value(static_cast<std::int32_t>(i), &value);
        line(text, "\t%s %d\n", std::string(optimNames[i]).c_str(), value);
    }
    line(text, "\n");
    line(text, "Include Dirs:\n");
    line(text, "Warning Statuses\n==============\n");
    qvcompile::ZCLCompilerWarning& warnings = options.warnings();
    const auto& warningList = qvcompile::ZCLCompilerWarning::kWarnings;
    for (std::size_t i = 0; i < warningList.size(); ++i) {
        std::int32_t value = 0;
        warnings.getWarning(static_cast<std::int32_t>(i), &value);
        line(text, "\twarning(%d) %s:%d\n", static_cast<int>(i),
             std::string(warningList[i].name).c_str(), value);
    }

    try {
        if (mayWriteOver(kDumpFile)) {
            platform::runtime::AtomicFile file{std::filesystem::path(kDumpFile)};
            if (file.write(text) && file.keep()) return platform::com::S_OK;
        }
    } catch (const platform::runtime::RuntimeError&) {
    }
    report(kOpenFailed);
    return platform::com::E_FAIL;
}

}  // namespace qvcompile::automation
