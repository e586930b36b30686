#include "kelvara/calfiles/registration.h"

#include <memory>

#include "kelvara/calfiles/read_qnt_calfiles.h"
#include "kelvara/levelfile/level_step.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
void get_default_header();
void get_optical_sensors();
void my_textread();
void parsetdfframe();
void read_calfile();
void read_qnt_calfiles();
void read_tdfile();
void string_token();
void trans_dat();
void unique_singlev_cellstr();
}  // namespace entries

void registerCalfiles() {
    entries::get_default_header();
    entries::get_optical_sensors();
    entries::my_textread();
    entries::parsetdfframe();
    entries::read_calfile();
    entries::read_qnt_calfiles();
    entries::read_tdfile();
    entries::string_token();
    entries::trans_dat();
    entries::unique_singlev_cellstr();
    // The chain reads the context of a run through this.
    installContextReader([](const std::string& folder, const std::string& fileName) {
        return std::make_shared<const InstrumentContext>(read_qnt_calfiles(folder, fileName));
    });
}

}  // namespace kelvara
