#pragma once

#include <string>
#include <vector>

#include "kelvara/level4/products.h"
#include "platform/runtime/value.h"

namespace kelvara {

// The Level 4 surface table "<directory>/Ascii Files/<ascii_fname>": the header tags as
// "name : value" lines (FILE_CREATION_TIME the time of writing), an empty line, then one block
// of label, wavelength and value lines per surface product in `products`, over the wavelengths
// of the first instrument's ES, LU_downcast, ED_downcast, EV or LS table. Negative and NaN values,
// and values a product lacks, are written as 0; where the first-row LU (ED) attenuation was
// negative or NaN the LU (ED) based surface values are 0 too. False, after a console line naming
// the file and why, when it is not written.
[[nodiscard]] bool surface_l4_write_ascii(const std::string& directory,
                                          const std::string& ascii_fname,
                                          const platform::runtime::Value& Instrument,
                                          const Products& products,
                                          const std::vector<std::string>& header_attribute_names,
                                          const std::vector<std::string>& header_attribute_values);
// The same with the header lists as the Level 4 step holds them: cells of texts or numbers (a
// number written as num2str writes it).
[[nodiscard]] bool surface_l4_write_ascii(const std::string& directory,
                                          const std::string& ascii_fname,
                                          const platform::runtime::Value& Instrument,
                                          const Products& products,
                                          const platform::runtime::Value& header_attribute_names,
                                          const platform::runtime::Value& header_attribute_values);

}  // namespace kelvara
