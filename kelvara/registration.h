// Puts the entry points of every folder built into the table, in chain order. The program and
// the tests that need the whole chain call it once before anything is called by name.
#pragma once

namespace kelvara {

void registerKelvara();

}  // namespace kelvara
