// TechniqueVariable: one entry of a technique's variable table, the shared variable its passes
// read and the tuning values (one per vector component, any may be empty) that feed it. It only
// names them; linking the tuning values is the technique's work.
#pragma once

#include "Engine/EffectVariable.h"

#include <memory>
#include <string>
#include <unordered_map>

struct TechniqueVariable
{
    std::shared_ptr<EffectVariable> variable;
    // Tuning paths for x, y, z and w.
    std::string tuningNames[4];
};

// A technique's variables by name.
using TechniqueVariableTable = std::unordered_map<std::string, TechniqueVariable>;
