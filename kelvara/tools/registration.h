// Puts the tools folder's entry points into the table. Called once at start-up, after
// the folders before it in the chain.
#pragma once

namespace kelvara {

void registerTools();

}  // namespace kelvara
