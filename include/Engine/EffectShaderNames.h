// The names and texts of the shader elements of effect files: constant types, float4 literals,
// vertex element types and semantics, and compiler errors shown beside the source lines they
// point at. Pure conversions built once on first use; they never log.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <string>

// The constant type number (Float4 0, Matrix 1, MatrixArray 2, MatrixArray4x3 3, Float4Array 4)
// of a name compared without regard to case; -1 for any other name.
int ShaderConstantTypeFromName(const std::string& name);
// "(x, y, z, w)", spaces after the commas optional; false unless all four numbers read.
bool ParseVector4(const std::string& text, float values[4]);
// A D3DDECLTYPE or D3DDECLUSAGE by upper-cased name; on failure 0 with the names joined by ", "
// appended to description (passed in empty).
DWORD DeclTypeFromName(const std::string& name, std::string& description);
DWORD DeclUsageFromName(const std::string& name, std::string& description);
// Bytes of one element of a D3DDECLTYPE the names produce.
uint32_t DeclTypeSize(DWORD type);
// Every error line that names a position "(line,column):" followed by the source line it names
// and a caret under the column; other error lines are left out. A position outside the source
// shows the error line alone.
std::string FormatShaderErrors(const std::string& source, const std::string& errors);
