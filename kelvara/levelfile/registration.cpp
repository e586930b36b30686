/*
 * Gathers the entry points of the folder's modules behind one call. Each module defines a function
 * in the entries namespace that puts its own words into the runtime's table, and registerLevelfile
 * runs them one after another.
 */
#include "kelvara/levelfile/registration.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
// These names repeat those of the modules' own functions in kelvara, such as opennewvgroup; the
// inner namespace keeps the two apart.
void convertserialdate();
void create_vdata();
void extract_sensor_dat();
void fixunderscore();
void formattimetag2();
void fpolyval();
void generatefields();
void generateserialdate();
void get_level1a_data();
void get_level1b_data();
void get_lone_groups_info();
void look_fc();
void median_not_nan();
void obtain_vdata_attributes();
void obtain_vgroup_attributes();
void obtain_vgroup_vdata();
void obtain_vgroups_header_inf();
void open_vgroup();
void opennewvgroup();
void radiancewavelengthmatch();
void set_vdata_fields();
void strm2cellv();
void writevdatatable();
}  // namespace entries

// A new module needs both a declaration above and a call here: without the call its words never
// reach the table through this function, and nothing fails at build time to show it.
void registerLevelfile() {
    entries::convertserialdate();
    entries::create_vdata();
    entries::extract_sensor_dat();
    entries::fixunderscore();
    entries::formattimetag2();
    entries::fpolyval();
    entries::generatefields();
    entries::generateserialdate();
    entries::get_level1a_data();
    entries::get_level1b_data();
    entries::get_lone_groups_info();
    entries::look_fc();
    entries::median_not_nan();
    entries::obtain_vdata_attributes();
    entries::obtain_vgroup_attributes();
    entries::obtain_vgroup_vdata();
    entries::obtain_vgroups_header_inf();
    entries::open_vgroup();
    entries::opennewvgroup();
    entries::radiancewavelengthmatch();
    entries::set_vdata_fields();
    entries::strm2cellv();
    entries::writevdatatable();
}

}  // namespace kelvara
