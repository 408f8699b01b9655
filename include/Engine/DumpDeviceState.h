// Snapshot of the device's fixed-function state for inspecting one draw call offline: text
// files of render and texture-stage states, cached matrices, material and shaders, and the
// bound textures as BMP pictures. It only reads the device; failures are skipped silently.
#pragma once

#include <string>

// Writes the snapshot into the directory (created when missing; earlier files overwritten).
// Nothing is written for a null or empty directory name.
void DumpDeviceState(const char* directory);

// "%s_Mesh%02u_Pass%02u" with the object name stripped of path separators, ":" and "..", so
// that the directory always lies inside the current directory.
std::string DumpDirectoryName(const char* objectName, unsigned meshIndex, unsigned passIndex);
