// The expressions that name tuning paths for RemoveLinks: built from literal paths, with every
// character that has a meaning in an expression escaped. It touches no tuning state.
#pragma once

#include <string>
#include <vector>

namespace TuningControl {

// An expression that matches exactly the given paths, each as it is written, and nothing else:
// "^(?:A\.x|B\+)$" for "A.x" and "B+".
std::string ExactPathsExpression(const std::vector<std::string>& paths);

} // namespace TuningControl
