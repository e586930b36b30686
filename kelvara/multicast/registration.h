// Puts the multicast folder's entry points into the table. Called once at start-up, after
// the folders before it in the chain.
#pragma once

namespace kelvara {

void registerMulticast();

}  // namespace kelvara
