#include "kelvara/level2s/registration.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
void get_profiler_optical_data();
void get_reference_optical_data();
void set_seabass_endtime();
void localExtractWavelengths();
void RenameAncillaryFields();
void writelevel2s_seabass_files();
void writelevel2s_ascii_files();
}  // namespace entries

void registerLevel2s() {
    entries::get_profiler_optical_data();
    entries::get_reference_optical_data();
    entries::set_seabass_endtime();
    entries::localExtractWavelengths();
    entries::RenameAncillaryFields();
    entries::writelevel2s_seabass_files();
    entries::writelevel2s_ascii_files();
}

}  // namespace kelvara
