// The screenshot writer: the front buffer of one head as a JPEG file, used by the screenshot
// key and by the framework's testing mode. It owns nothing beyond one call; failures leave as
// exceptions carrying the message text, and catching them is the caller's job.
#pragma once

#include <d3d9.h>

#include <string>

// Saves the front buffer (of swap chain `adapter` in multi-head mode, else of swap chain 0)
// at the size of the adapter's display mode: to path when given, else to
// MakeScreenshotPath(baseName). Returns 0. Throws std::invalid_argument without a device and
// std::runtime_error when the surface, the copy or the file fails. renderedFrame, when given, is
// a system-memory copy of swap chain 0's frame last rendered: some drivers read the front buffer
// back all black, and a single-head shot saves the copy instead when every pixel read is black.
int Screenshot(UINT adapter, bool multiHead, IDirect3DDevice9* device, const char* baseName, const char* path,
               IDirect3DSurface9* renderedFrame = nullptr);

// Reads the same front buffer once and discards it, for drivers whose first front-buffer read
// of a device comes back black until the next present. Never throws; failures are left to the
// screenshot that follows.
void PrimeFrontBufferReads(UINT adapter, bool multiHead, IDirect3DDevice9* device);

// The first "<pictures folder>\<baseName> Screenshot <NN>.jpg" that does not exist, numbers
// 1 to 999 with at least two digits; number 999 when all exist. "C:\" stands in for the
// pictures folder when the system names none.
std::string MakeScreenshotPath(const char* baseName);
// The same in folder, which ends with its backslash.
std::string MakeScreenshotPathInFolder(const std::string& folder, const char* baseName);
