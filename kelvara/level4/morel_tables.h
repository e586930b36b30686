// The coefficient tables of the Morel 2001 model, checked where they are loaded.
#pragma once

#include <string>
#include <vector>

namespace kelvara {

struct MorelTable {
    enum class State { Loaded, Missing, Damaged };
    State state = State::Missing;
    std::vector<double> wavelengths;  // nm, 350, 351, ... when loaded
    std::vector<double> values;       // the coefficient at each
    bool loaded() const { return state == State::Loaded; }
};

// Loads one of "MOR2001KW.FIT", "MOR2001CHI.FIT" and "MOR2001EPS.FIT" from the Kelvara directory
// as read_fit reads it, and checks it has the shape of the published tables: heading lines, then
// rows of exactly a wavelength and a value (blank lines aside), the wavelengths from 350 nm in
// 1 nm steps, to 700 nm for Kw and to at least 520 nm (the last row the inversion reads) for chi
// and e, never past 700 nm, every value positive and finite. A missing table gives read_fit's
// line; a damaged one the line "load_morel_table: <path> is damaged: <what is wrong>", is named
// among the run's refused tables and loads nothing.
MorelTable load_morel_table(const std::string& file_name);

}  // namespace kelvara
