/*
 * Holds one texture slot's frames and its texture-coordinate animation, and loads the frames
 * through the scene's texture cache. Load finds each named frame in the cache, or builds it from
 * an embedded image or from main storage and caches it; LoadWithColourFrom then merges another
 * map's colour into freshly loaded frames. The frame clock picks the current frame from the frame
 * speed. The transform clock drives UpdateTransform, which rebuilds the texture matrix. Changes
 * set m_bChanged, which MapVariableBinding::Update takes to decide whether to push new values to a
 * technique.
 */
#include "Engine/Map.h"

#include "Engine/GlobalTimer.h"
#include "Engine/MainStorage.h"
#include "Engine/SceneContext.h"
#include "Engine/SceneTextureCache.h"
#include "Log.h"
#include "PixelFormatConversion.h"

#include <cmath>

namespace {

// Shared by every Map: when set, Load lets it adjust each frame's requested width and height,
// keyed by the frame's unprefixed name, before the texture is created.
Map::CTextureSizeModifier* g_pSizeModifier = nullptr;

} // namespace

void Map::SetTextureSizeModifier(CTextureSizeModifier* modifier)
{
    g_pSizeModifier = modifier;
}

Map::CTextureSizeModifier* Map::GetTextureSizeModifier()
{
    return g_pSizeModifier;
}

Map::Map() : m_FrameClock(1.0f, 0.0f, GetGlobalTimer()), m_TransformClock(1.0f, 0.0f, GetGlobalTimer())
{
    D3DXMatrixIdentity(&m_Transform);
}

void Map::SetClockParent(CTimer* parent)
{
    // Both clocks are replaced with new ones at rate 1 under the given parent, so frame and
    // transform time follow that parent from now on.
    m_FrameClock = CLocalTimer(1.0f, 0.0f, parent);
    m_TransformClock = CLocalTimer(1.0f, 0.0f, parent);
}

unsigned Map::GetFrameIndex()
{
    // A fixed frame wins over animation and is returned without being checked against the frame
    // count; GetCurrentTexture then yields null for an index past the end.
    if (m_nFixedFrame >= 0)
        return static_cast<unsigned>(m_nFixedFrame);
    if (m_fFrameSpeed <= 0.0f || m_Frames.empty())
        return 0;
    const double t = m_FrameClock.GetTime();
    // Speed times clock time plus offset, truncated and wrapped by the frame count: at speed 10
    // and time 1.25, v is 12.5, index 12, and with 5 frames the result is 2.
    const double v = static_cast<double>(m_fFrameSpeed) * t + m_fFrameOffset;
    const auto index = static_cast<int32_t>(v);
    return static_cast<unsigned>(index) % static_cast<unsigned>(m_Frames.size());
}

void Map::SetFrameSpeed(float speed)
{
    // Clearing the offset and restarting the clock makes a new speed start again at frame 0
    // instead of jumping to wherever speed times the old time would land.
    m_fFrameOffset = 0.0f;
    m_FrameClock.SetTime(0.0f);
    m_fFrameSpeed = speed;
}

void Map::SetFrameTimeOffset(float t)
{
    // The clock is set to minus t, shifting frame time back by t seconds; the frame offset itself
    // is left as it is.
    m_FrameClock.SetTime(-t);
}

void Map::SetTransformAnimation(const TransformAnimation& animation, float startTime)
{
    m_bTransformAnimated = true;
    // The transform clock restarts at startTime, and the current pose and matrix stay at identity
    // until the next UpdateTransform.
    m_TransformClock.SetTime(startTime);
    m_Animation = animation;
    m_Current = TransformAnimation();
    D3DXMatrixIdentity(&m_Transform);
    m_bChanged = true;
}

void Map::SetTransformParameters(const MapExtraParameters& parameters)
{
    m_ExtraParameters = parameters;
    m_bExtraParametersSet = true;
}

void Map::AddFrame(IDirect3DTexture9* texture)
{
    m_Frames.push_back(texture);
    m_bChanged = true;
}

DWORD Map::GetTransformFlags() const
{
    return (m_Frames.empty() || !m_bTransformAnimated) ? 0 : 2;
}

IDirect3DBaseTexture9* Map::GetCurrentTexture()
{
    const unsigned index = GetFrameIndex();
    return index < m_Frames.size() ? m_Frames[index] : nullptr;
}

void Map::UpdateTransform()
{
    if (m_Frames.empty() || !m_bTransformAnimated)
        return;
    // Rotation and scroll grow with transform time, while scale and rotation centre stay fixed:
    // with RotZ 0.5 and t 2 the angle is 1 radian, and with x 0.25 the scroll is 0.5.
    const auto t = static_cast<float>(m_TransformClock.GetTime());
    const float angle = t * m_Animation.RotZ;
    m_Current = {angle, m_Animation.RotCenterX, m_Animation.RotCenterY, t * m_Animation.x, t * m_Animation.y,
                 m_Animation.ScalingX, m_Animation.ScalingY};
    const D3DXVECTOR3 scaling(m_fScaleU * m_Animation.ScalingX, m_fScaleV * m_Animation.ScalingY, 0.0f);
    const D3DXVECTOR3 centre(m_Animation.RotCenterX, m_Animation.RotCenterY, 0.0f);
    const D3DXQUATERNION rotation(0.0f, 0.0f, std::sin(angle / 2.0f), std::cos(angle / 2.0f));
    const D3DXVECTOR3 translation(m_fOffsetU + m_Current.x, m_fOffsetV + m_Current.y, 0.0f);
    D3DXMatrixTransformation(&m_Transform, nullptr, nullptr, &scaling, &centre, &rotation, &translation);
    // D3DXMatrixTransformation leaves translation in the fourth row; copying it into the third row
    // lets a two-component texture coordinate, whose implied third component is 1, pick up the
    // scroll.
    m_Transform._31 = m_Transform._41;
    m_Transform._32 = m_Transform._42;
    m_bChanged = true;
}

void Map::Load(const TextureMapEntry& entry, const TextureImages& images, ISceneContext& scene,
               const std::string& prefix)
{
    m_bChanged = true;
    m_Name = entry.textures.empty() ? std::string("Unloaded") : prefix + entry.textures.front();
    const int typeId = GetTypeId();
    m_nAddressModeBits = static_cast<WORD>(entry.addressModes & 0xFFFF);
    // U mode is bits 2-3 and V mode bits 4-5 of the entry's address bits, each plus 1: address
    // bits 0x14 give U 2 and V 2.
    m_nAddressU = ((m_nAddressModeBits >> 2) & 3) + 1;
    m_nAddressV = ((m_nAddressModeBits >> 4) & 3) + 1;
    m_nTexCoordChannel = static_cast<WORD>(entry.texCoordChannel & 0xFFFF);

    SceneTextureCache& cache = scene.GetTextureCache();
    const auto frameCount = static_cast<UINT>(entry.textures.size());
    // Frames are appended to m_Frames, which Load never clears. A frame whose texture can't be
    // found or created is skipped, so the list can be shorter than the entry's texture count.
    for (UINT i = 0; i < frameCount; ++i) {
        const std::string& name = entry.textures[i];
        const std::string full = prefix + name;
        UINT width = entry.width > 0 ? static_cast<UINT>(entry.width) : 0;
        UINT height = entry.height > 0 ? static_cast<UINT>(entry.height) : 0;
        if (g_pSizeModifier)
            g_pSizeModifier->ModifySize(name.c_str(), &width, &height);

        // The cache key is the prefixed name plus this map's type id, so the same file loaded
        // under another colour source or type gets its own texture.
        IDirect3DTexture9* texture = cache.Find(full, typeId);
        if (texture) {
            // m_bNewlyLoaded is rewritten for each frame, so after the loop it describes only the
            // last frame handled.
            m_bNewlyLoaded = false;
        } else {
            TextureLoadInfo info;
            info.width = width;
            info.height = height;
            info.name = name;
            info.frameCount = frameCount;
            info.frameIndex = i;
            info.skipLevels = TextureSkipLevels(entry.width, width);

            ImageData image;
            Storage::CMainStorage* storage = nullptr;
            Storage::IStorageFile* file = nullptr;
            // Images embedded with the scene are looked up by the unprefixed name before main
            // storage is tried.
            const auto embedded = images.find(name);
            if (embedded != images.end()) {
                image = embedded->second;
            } else {
                storage = Storage::GetMainStorage();
                file = storage->OpenFile(name);
                if (file) {
                    image.size = file->GetSize();
                    image.data = static_cast<const unsigned char*>(file->GetData(file->GetSize()));
                    if (!image.data)
                        image.size = 0;
                } else {
                    LogPrintf(&g_Log, "FAILED to find and load texture: %s\n", name.c_str());
                }
            }
            if (image.size != 0) {
                texture = CreateTexture(scene.GetDevice(), image, info);
                if (texture)
                    cache.Add(full, typeId, texture);
            }
            m_bNewlyLoaded = true;
            // The file's data is released only after CreateTexture has used it.
            if (file) {
                file->ReleaseData();
                storage->CloseFile(file);
            }
        }
        if (texture)
            m_Frames.push_back(texture);
        // After the first frame, TakeCachedEnvironment can end the load so the remaining frames
        // are not loaded.
        if (i == 0 && TakeCachedEnvironment(full))
            break;
    }
}

void Map::LoadWithColourFrom(const TextureMapEntry& entry, const TextureImages& images, ISceneContext& scene,
                             Map* colourSource)
{
    if (!colourSource) {
        Load(entry, images, scene, std::string());
        return;
    }
    // Prefixing with the colour source's name gives the merged result its own cache entry, apart
    // from the plain alpha texture and from merges with other sources.
    Load(entry, images, scene, colourSource->GetName());
    // Only a freshly created last frame is merged; one found in the cache is the texture object
    // merged when it was first created under this key.
    if (m_bNewlyLoaded)
        CombineColourFrom(colourSource);
}

void Map::CombineColourFrom(Map* source)
{
    // Frames pair up by index, so the whole merge is skipped unless both maps hold the same
    // nonzero number of frames.
    if (!source || source->m_Frames.size() != m_Frames.size() || m_Frames.empty())
        return;
    for (std::size_t i = 0; i < m_Frames.size(); ++i) {
        IDirect3DTexture9* target = m_Frames[i];
        IDirect3DTexture9* colour = source->m_Frames[i];
        // On failure, the log line names both maps and adds whichever of mip level count or
        // top-level size differs.
        if (CopyTextureConverted(target, colour))
            continue;
        LogPrintf(&g_Log, "Can't combine two textures: '%s' and '%s'. ", m_Name.c_str(), source->m_Name.c_str());
        if (target && colour) {
            if (target->GetLevelCount() != colour->GetLevelCount())
                LogPrintf(&g_Log, "There are have different mipmap levels: %u and %u. ",
                          static_cast<unsigned>(target->GetLevelCount()),
                          static_cast<unsigned>(colour->GetLevelCount()));
            D3DSURFACE_DESC a;
            D3DSURFACE_DESC b;
            if (SUCCEEDED(target->GetLevelDesc(0, &a)) && SUCCEEDED(colour->GetLevelDesc(0, &b)) &&
                (a.Width != b.Width || a.Height != b.Height))
                LogPrintf(&g_Log, "There are have different sizes: (%u, %u) and (%u, %u).",
                          static_cast<unsigned>(a.Width), static_cast<unsigned>(a.Height),
                          static_cast<unsigned>(b.Width), static_cast<unsigned>(b.Height));
        }
        LogPrintf(&g_Log, "\n");
    }
}
