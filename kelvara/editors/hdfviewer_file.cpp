#include "kelvara/editors/hdfviewer_file.h"

#include "platform/runtime/builtins_text.h"
#include "platform/runtime/errors.h"

namespace kelvara::hdfviewer_detail {

namespace rt = platform::runtime;

bool isAllowableVgroup(std::string_view name) {
    for (const char* g : kAllowableVgroups)
        if (rt::strcmpiText(name, g)) return true;
    return false;
}

Value ViewerFile::toValue() const {
    return Value();
}

std::optional<ViewerFile> ViewerFile::fromValue(const Value&) {
    return std::nullopt;
}

std::string ViewerFile::levelText() const {
    return rt::textOf(fileLevel);
}

ReadVdataResult localReadVdata(hdf4::FileId, hdf4::VdataId) {
    rt::error("localReadVdata is not available yet");
}

ViewerFile readViewerFile(const std::string&, const std::string&,
                          const std::function<void(double)>&) {
    rt::error("readViewerFile is not available yet");
}

void localInitializeFileStructure(const Value&, const std::string&) {
    rt::error("localInitializeFileStructure is not available yet");
}

std::string viewerFilePath(const std::string& file_name) {
    return file_name;
}

std::optional<ViewerFile> viewerFile(const Value&) {
    return std::nullopt;
}

double viewerFigure(const Value& handles) {
    return handles.field("hdfViewer").scalarValue();
}

void registerViewerFileLocals() {}

}  // namespace kelvara::hdfviewer_detail
