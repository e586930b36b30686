// Puts the editors folder's entry points into the table. Called once at start-up, after
// the folders before it in the chain.
#pragma once

namespace kelvara {

void registerEditors();

}  // namespace kelvara
