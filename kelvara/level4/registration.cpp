#include "kelvara/level4/registration.h"

#include "kelvara/level4/masterlevel4.h"
#include "kelvara/levelfile/level_step.h"

namespace kelvara {

// Defined by each module, next to its entry points.
namespace entries {
// Optical models, tables and the light-field products.
void read_fit();
void austpetz();
void invert_morel();
void load_et_irradiance();
void profilerregression();
void energyflux();
void photosyntheticradiation();
// Water properties and scattering.
void waterproperties();
void waterscattering();
// Surface radiances and reflectances, the surface table.
void waterleavingradiance();
void reflectancesurface();
void remotesensingreflectancesurface();
void surface_l4_write_ascii();
// Chlorophyll estimates and reflectance profiles.
void seabamoc2pigmentsurface();
void gordonpigmentsurface();
void morelpigmentprofile();
void remotesensingreflectanceprofile();
void reflectanceprofile();
// The step: surface values and the driver.
void propogatesurfacedata();
void masterlevel4();
}  // namespace entries

void registerLevel4() {
    // Optical models, tables and the light-field products.
    entries::read_fit();
    entries::austpetz();
    entries::invert_morel();
    entries::load_et_irradiance();
    entries::profilerregression();
    entries::energyflux();
    entries::photosyntheticradiation();
    // Water properties and scattering.
    entries::waterproperties();
    entries::waterscattering();
    // Surface radiances and reflectances, the surface table.
    entries::waterleavingradiance();
    entries::reflectancesurface();
    entries::remotesensingreflectancesurface();
    entries::surface_l4_write_ascii();
    // Chlorophyll estimates and reflectance profiles.
    entries::seabamoc2pigmentsurface();
    entries::gordonpigmentsurface();
    entries::morelpigmentprofile();
    entries::remotesensingreflectanceprofile();
    entries::reflectanceprofile();
    // The step: surface values and the driver.
    entries::propogatesurfacedata();
    entries::masterlevel4();
    // The step, called by the chain.
    installLevelStep("masterlevel4", [](const LevelStepInput& in) -> LevelStepResult {
        StepFiles files = stepFiles(in, "masterlevel4", "kelvara:level4:argument");
        return masterlevel4(files, in.options);
    });
}

}  // namespace kelvara
