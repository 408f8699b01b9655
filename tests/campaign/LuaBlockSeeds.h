// The lua_blocks reader's own seeds beside the shipped meta effect and its module: small effect
// texts whose blocks crashed the player, hung it or kept it busy for minutes, and the module
// files they require. Each text is read as the meta effect in place of the shipped one;
// nothing here runs them.
#pragma once

#include "Mutator.h"

#include <vector>

// The shipped seeds followed by these; none when the shipped ones are missing.
std::vector<Mutator::Seed> WithLuaBlockSeeds(std::vector<Mutator::Seed> shipped);
// An input made from one of these seeds, as an input of the meta effect (seed 0); any other
// input unchanged.
Mutator::Input AsMetaEffectInput(const Mutator::Input& input, const std::vector<Mutator::Seed>& seeds);
