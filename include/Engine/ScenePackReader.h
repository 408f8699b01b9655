// The reading path of scene packs: one ScenePack::Scene message per file, parsed from the
// main storage through a zero-copy stream, and the verbatim colour and matrix copies the
// readers share. It builds no scene objects and keeps no parsed message.
#pragma once

#include "Engine/MaterialDescription.h"
#include "Scene.pb.h"

#include <d3dx9.h>

#include <string>

// The largest pack the parser accepts, in bytes (640 MiB).
constexpr int kScenePackBytesLimit = 671088640;

// Opens the path through the main storage and parses it into message (cleared first).
// False without a log line when the storage cannot open the path; false with
// "FAILED to parse scene file: %s\n" when the parse fails, the message then holding what
// was read. The file is closed again in either case.
bool ParseScenePack(const std::string& path, ScenePack::Scene& message);

// The number of items a scene load reports progress for: images, materials, geometry
// objects, cameras and lights.
unsigned ScenePackItemCount(const ScenePack::Scene& message);

D3DXCOLOR ColorFromMessage(const ScenePack::Color& message);
// A pack material in the plain form a Material is built from: colours, flags, its texture maps
// in pack order and its metadata text.
MaterialDescription MaterialDescriptionFromMessage(const ScenePack::Material& message);
// The 16 values copied verbatim; a matrix of another size gives identity (readers refuse
// such matrices before they get here, see MatrixMessageError).
D3DXMATRIX MatrixFromMessage(const ScenePack::Matrix& message);
// Why a matrix message cannot be read; empty when it can.
std::string MatrixMessageError(const ScenePack::Matrix& message);

// The gate of every pack reader: true when reason is empty; otherwise logs
// "Scene pack %s: %s \"%s\" refused: %s\n" and returns false, and the caller skips the item.
bool AcceptPackItem(const std::string& path, const char* kind, const std::string& name, const std::string& reason);
