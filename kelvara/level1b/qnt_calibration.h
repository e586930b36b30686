#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>

#include "kelvara/levelfile/get_level1a_data.h"
#include "platform/runtime/value.h"

namespace kelvara {

// The level cells after calibration, in the calibration's result order.
struct QntCalibrationResult {
    platform::runtime::Value fulltagC, tagDatC, SensorC, FormatsC, ExtC, UnitsC, DatC,
        Instrument_TypeC, Gain_switchesC, Gain_switch_recsC, DccC, TDccC, ASensorC, ADatC;
};

// Converts every channel of every sensor of the Level 1a file's cells by its fit type into
// physical values. Per instrument it settles the dark mode (global AUTODARK, recorded as the
// ancillary entry "CALDARK"), the medium and shutter-dark offsets. A channel that cannot be
// calibrated is returned as NaN and reported on the console. The cells are taken over: a sensor's
// records are released as soon as its calibrated data replace them (when no one else holds them).
QntCalibrationResult qnt_calibration(GetLevel1aDataResult level1a);

// The instrument's first sensor named INTTIME (any case): the integration times OPTIC3 reads.
std::optional<std::size_t> integrationTimeSensor(const platform::runtime::Value& sensors);

// Per-sensor outputs of the optical calibration, one cell per channel.
struct SensorOutputs {
    platform::runtime::Value gain_switchesM, switch_rec_nrM, dccV, tdccV;
};

// The dark mode, bin count and medium state of the instrument being calibrated.
struct InstrumentState {
    std::string dcc_modeS;
    std::string instr_statusS;
    double dark_bins = std::numeric_limits<double>::quiet_NaN();
};

// qnt_calibration one sensor at a time, with the same console lines in the same order, for a
// caller that holds only the records of the sensor at hand. Instruments go in order: each starts
// with beginInstrument, then its sensors in order.
class SensorCalibration {
  public:
    // Reads the sensors, channels, units, fits, kinds and ancillary entries of the cells; their
    // records are handed to calibrate.
    explicit SensorCalibration(const GetLevel1aDataResult& level1a);
    // Settles instrument i's dark mode and medium; adds its "CALDARK" entry to ASensorC/ADatC.
    void beginInstrument(std::size_t i);
    // Calibrates sensor j of instrument i: `instrumentData` is the instrument's cell with the
    // sensor's records at j; they are replaced by the calibrated data. An OPTIC3 channel also
    // reads the instrument's INTTIME sensor from it (its records, or its data once calibrated).
    SensorOutputs calibrate(std::size_t i, std::size_t j, platform::runtime::Value& instrumentData);
    // Whether sensor j of instrument i is calibrated where its records lie when they come as one
    // records-by-channels double matrix (every channel's fit works on numbers alone); other
    // sensors given so are first split into one array per channel.
    bool calibratesRecordMatrix(std::size_t i, std::size_t j) const;

    // The units (a text conversion may change one) and ancillary entries as calibrated so far.
    platform::runtime::Value UnitsC, ASensorC, ADatC;

  private:
    platform::runtime::Value sensorC_, extC_, gainsC_, polyTypeC_, calCoefC_, instrumentTypeC_;
    double bins_ = 0;
    std::string autodark_;
    InstrumentState state_;
};

}  // namespace kelvara
