// Puts the level1a folder's entry points into the table. Called once at start-up, after
// the folders before it in the chain.
#pragma once

namespace kelvara {

void registerLevel1a();

}  // namespace kelvara
