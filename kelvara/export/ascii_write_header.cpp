/*
 * Writes an export header by pairing tags with values by index, then appends the three
 * caller-supplied lines below an empty one.
 */
#include "kelvara/export/ascii_write_header.h"

#include "kelvara/export/set_seabass_headers.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/file_names.h"

namespace kelvara {

using platform::runtime::Value;

void ascii_write_header(std::ostream& out, const Value& fulltagC, const Value& tagDatC,
                        const std::string& fields, const std::string& units,
                        const std::string& wl_line, const Value& /*mc_flag*/,
                        const std::string& Level_string, const HeaderClock& clock) {
    for (std::size_t i = 0; i < fulltagC.numel(); ++i) {
        const std::string tag = headerText(fulltagC.cellAt(i));
        std::string value;
        if (tag == "PROCESSING_LEVEL") {
            value = Level_string;
        } else if (tag == "FILE_CREATION_TIME") {
            value = platform::runtime::dateText(clock());
        } else if (tag.empty()) {
            // An empty tag writes no line, and the value at its index is not looked up.
            continue;
        } else {
            // Checked only for ordinary tags, so tagDatC may be shorter where the remaining tags
            // are empty or filled in above.
            if (i >= tagDatC.numel()) platform::runtime::indexOutOfRange();
            value = headerText(tagDatC.cellAt(i));
        }
        out << tag << " : " << value << '\n';
    }
    out << '\n' << fields << '\n' << units << '\n' << wl_line << '\n';
}

}  // namespace kelvara
