// The names effect files give Direct3D 9 states and their values ("ColorOp", "Modulate2x",
// "True", "-0.00001"), turned into the numbers a pass sends. Fixed tables, each built once on
// first use; they never log: a failure is a description of what would have been accepted.
#pragma once

#include <windows.h>

#include <map>
#include <string>

// Upper-case name to number, in ascending byte order of the names.
using NamedValueTable = std::map<std::string, DWORD>;

// Every function below reports failure by appending to description, which the caller passes in
// empty: success is exactly an empty description afterwards (0 is a valid result).

// The state's number; an unknown name gives 0 and the table's names joined by ", ". Names are
// compared without regard to case; white space around a name is not removed.
DWORD TextureStageStateFromName(const std::string& name, std::string& description);
DWORD SamplerStateFromName(const std::string& name, std::string& description);
DWORD RenderStateFromName(const std::string& name, std::string& description);
DWORD TransformFromName(const std::string& name, std::string& description);

// The value text of a state, converted by that state's rule (a value-name table, an integer,
// a float's bit pattern, TRUE/FALSE, or a texture-coordinate index); a state no name produces
// takes 0. On failure 0 and the rule's description.
DWORD TextureStageStateValue(DWORD state, const std::string& value, std::string& description);
DWORD SamplerStateValue(DWORD state, const std::string& value, std::string& description);
DWORD RenderStateValue(const std::string& value, DWORD state, std::string& description);

// The number of an upper-case key; when absent 0, with all keys joined by ", ".
DWORD FindNamedValue(const NamedValueTable& table, const std::string& key, std::string& description);
