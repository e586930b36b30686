#pragma once

#include "platform/runtime/value.h"

namespace kelvara {

struct DefaultHeader {
    platform::runtime::Value TagC;     // the twelve tag names, a row list
    platform::runtime::Value TagDatC;  // "missing" for every tag
};

// The header tags a raw file without a usable header gets.
DefaultHeader get_default_header();

}  // namespace kelvara
