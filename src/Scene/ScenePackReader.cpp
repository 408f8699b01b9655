/*
 * Reads a scene pack file from main storage into a ScenePack::Scene message, then turns its parts
 * into engine values: colours, material descriptions and matrices. Counting and checking helpers
 * let a loader judge items: a non-empty reason string refuses an item and is logged.
 */
#include "Engine/ScenePackReader.h"

#include "Engine/MainStorage.h"
#include "Engine/StorageFileInputStream.h"
#include "Log.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

bool ParseScenePack(const std::string& path, ScenePack::Scene& message)
{
    // Cleared first, so a file that fails to open returns an empty message.
    message.Clear();
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->OpenFile(path);
    if (!file)
        return false;
    // The parse is bounded by the file itself: a length field cannot make the parser reserve
    // more than the bytes that follow it could fill.
    const uint32_t size = file->GetSize();
    bool parsed;
    {
        StorageFileInputStream input(file);
        // The stream limit is the smaller of the file size and kScenePackBytesLimit; a file larger
        // than the limit fails even when the bounded parse succeeds.
        const int bound = static_cast<int>(std::min<uint64_t>(size, kScenePackBytesLimit));
        parsed = message.ParseFromBoundedZeroCopyStream(&input, bound) && size <= kScenePackBytesLimit;
    }
    if (!parsed)
        LogPrintf(&g_Log, "FAILED to parse scene file: %s\n", path.c_str());
    // The stream's scope has ended by now, and the file is closed on success and failure alike.
    storage->CloseFile(file);
    return parsed;
}

unsigned ScenePackItemCount(const ScenePack::Scene& message)
{
    // Counts every texture image, material, geometry object, camera and light in the pack.
    return static_cast<unsigned>(message.textureimage_size() + message.material_size() + message.geomobject_size() +
                                 message.camera_size() + message.light_size());
}

D3DXCOLOR ColorFromMessage(const ScenePack::Color& message)
{
    return D3DXCOLOR(message.r(), message.g(), message.b(), message.a());
}

MaterialDescription MaterialDescriptionFromMessage(const ScenePack::Material& message)
{
    auto colour = [](const ScenePack::Color& source) {
        const D3DXCOLOR value = ColorFromMessage(source);
        return D3DCOLORVALUE{value.r, value.g, value.b, value.a};
    };
    MaterialDescription description;
    description.name = message.name();
    description.colours.Diffuse = colour(message.diffuse());
    description.colours.Ambient = colour(message.ambient());
    description.colours.Specular = colour(message.specular());
    description.colours.Emissive = colour(message.emissive());
    description.colours.Power = message.power();
    // Absent fields read as off: twoSided is 1 only when the flag is present and true, and
    // alphaRef is 0 when missing.
    description.twoSided = message.has_twosided() && message.twosided() ? 1 : 0;
    description.alphaRef = message.has_alpharef() ? message.alpharef() : 0;
    for (const ScenePack::TextureMap& map : message.texturemap()) {
        MaterialTextureMap entry;
        entry.typeName = map.typename_();
        entry.entry.addressModes = map.addressmodes();
        entry.entry.texCoordChannel = map.texcoordchannel();
        entry.entry.width = map.width();
        entry.entry.height = map.height();
        entry.entry.textures.assign(map.texture().begin(), map.texture().end());
        description.maps.push_back(entry);
    }
    description.hasMetadata = message.has_metadata();
    description.metadata = message.metadata();
    return description;
}

D3DXMATRIX MatrixFromMessage(const ScenePack::Matrix& message)
{
    D3DXMATRIX matrix;
    D3DXMatrixIdentity(&matrix);
    // Any other count keeps the identity, so a message with 12 values yields identity rather than
    // a partial copy.
    if (message.values_size() == 16)
        std::memcpy(static_cast<float*>(matrix), message.values().data(), 16 * sizeof(float));
    return matrix;
}

std::string MatrixMessageError(const ScenePack::Matrix& message)
{
    if (message.values_size() == 16)
        return std::string();
    // For example, 12 values give "a matrix holds 12 values, not 16"; an empty string means the
    // matrix is usable.
    return "a matrix holds " + std::to_string(message.values_size()) + " values, not 16";
}

bool AcceptPackItem(const std::string& path, const char* kind, const std::string& name, const std::string& reason)
{
    // An empty reason accepts the item; otherwise the refusal is logged with path, kind and name.
    if (reason.empty())
        return true;
    LogPrintf(&g_Log, "Scene pack %s: %s \"%s\" refused: %s\n", path.c_str(), kind, name.c_str(), reason.c_str());
    return false;
}
