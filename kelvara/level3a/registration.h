// Puts the level3a folder's entry points into the table. Called once at start-up, after
// the folders before it in the chain.
#pragma once

namespace kelvara {

void registerLevel3a();

}  // namespace kelvara
