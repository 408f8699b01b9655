/*
 * Tests for CManagedTexture and the video memory account kept by the manager. A managed texture
 * makes its device texture on the first GetTexture call and keeps it for later calls. After a
 * failed creation it tries again on the next call. Across a device reset, a default-pool texture
 * is dropped and made again, while a managed-pool one is kept. The account grows by each texture's
 * size when it is made and shrinks when the texture is dropped or released. The last test feeds
 * the CResourceManager singleton textures of three kinds and checks the total it sums.
 */
#include "Engine/VideoMemorySize.h"
#include "Log.h"
#include "ManagedTexture.h"
#include "ResourceManager.h"
#include "TestDevice.h"

#include <gtest/gtest.h>

namespace {

using Call = RecordingDevice::Call;

class ManagedTextures : public DeviceTest
{
};

TEST_F(ManagedTextures, TextureIsMadeOnFirstUseOnly)
{
    auto* texture = new CManagedTexture(64, 32, 5, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    // A new object starts at a count of zero: after this single AddRef, the final Release returns
    // 0.
    texture->AddRef();
    EXPECT_EQ(texture->CurrentTexture(), nullptr);
    EXPECT_EQ(Count(Call::CreateTexture), 0u);

    // The account is read before the first GetTexture, so the check below measures this texture
    // alone: 64 × 32 × 4 = 8192 bytes for its one level.
    const DWORD before = Manager().GetVideoMemoryAccount().createdTextures;
    IDirect3DTexture9* created = texture->GetTexture();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(texture->GetLastResult(), D3D_OK);
    EXPECT_EQ(created->GetLevelCount(), 1u);
    D3DSURFACE_DESC desc;
    created->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 64u);
    EXPECT_EQ(desc.Height, 32u);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(desc.Usage, DWORD(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(Manager().GetVideoMemoryAccount().createdTextures, before + 64 * 32 * 4);

    // A second call returns the same pointer, and CreateTexture is still counted once, so the
    // texture is kept rather than remade.
    EXPECT_EQ(texture->GetTexture(), created);
    EXPECT_EQ(Count(Call::CreateTexture), 1u);
    EXPECT_EQ(texture->Release(), 0);
}

TEST_F(ManagedTextures, DefaultPoolTextureIsDroppedAroundAResetManagedOneKept)
{
    auto* target = new CManagedTexture(32, 32, 1, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    auto* kept = new CManagedTexture(16, 16, 1, D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED);
    target->AddRef();
    kept->AddRef();
    ASSERT_NE(target->GetTexture(), nullptr);
    IDirect3DTexture9* keptTexture = kept->GetTexture();
    ASSERT_NE(keptTexture, nullptr);
    // This snapshot is taken with both textures made, so after the reset only the default-pool
    // target's 32 × 32 × 4 = 4096 bytes are missing from it.
    const DeviceStateManager::VideoMemoryAccount beforeReset = Manager().GetVideoMemoryAccount();

    ASSERT_TRUE(ResetThroughManager());
    EXPECT_EQ(target->CurrentTexture(), nullptr);
    EXPECT_EQ(kept->CurrentTexture(), keptTexture);
    EXPECT_EQ(Manager().GetVideoMemoryAccount().createdTextures, beforeReset.createdTextures - 32 * 32 * 4);

    // The dropped texture is remade on demand with its first description, which brings the account
    // back to the snapshot.
    IDirect3DTexture9* again = target->GetTexture();
    ASSERT_NE(again, nullptr);
    D3DSURFACE_DESC desc;
    again->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(Manager().GetVideoMemoryAccount().createdTextures, beforeReset.createdTextures);
    EXPECT_EQ(Manager().GetVideoMemoryAccount().total, beforeReset.total);

    // Letting go of a texture takes it out of the account too.
    kept->Release();
    // 16 × 16 × 4 = 1024 bytes leave the account when the managed texture is released.
    EXPECT_EQ(Manager().GetVideoMemoryAccount().createdTextures, beforeReset.createdTextures - 16 * 16 * 4);
    target->Release();
}

TEST_F(ManagedTextures, FailedCreationIsKeptAndTriedAgain)
{
    auto* texture = new CManagedTexture(16, 16, 1, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    texture->AddRef();
    // Only the next CreateTexture fails, so the first GetTexture returns null and records the
    // error. The second call retries and succeeds, so a failure is not cached.
    Device().ScriptResult(Call::CreateTexture, D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(texture->GetTexture(), nullptr);
    EXPECT_EQ(texture->GetLastResult(), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_NE(texture->GetTexture(), nullptr);
    EXPECT_EQ(texture->GetLastResult(), D3D_OK);
    texture->Release();
}

TEST_F(ManagedTextures, LastReferenceDeletesTheObject)
{
    // The manager counts the object from construction on, not from first use.
    const size_t objects = Manager().GetDeviceObjectCount();
    auto* texture = new CManagedTexture(8, 8, 1, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    EXPECT_EQ(Manager().GetDeviceObjectCount(), objects + 1);
    texture->AddRef();
    texture->AddRef();
    IDirect3DTexture9* created = texture->GetTexture();
    // The extra reference keeps the device texture alive past the wrapper; its Release returning 0
    // at the end shows the wrapper gave up its own reference when deleted.
    created->AddRef();
    EXPECT_EQ(texture->Release(), 1);
    EXPECT_EQ(Manager().GetDeviceObjectCount(), objects + 1);
    EXPECT_EQ(texture->Release(), 0);
    EXPECT_EQ(Manager().GetDeviceObjectCount(), objects);
    EXPECT_EQ(created->Release(), 0u);
}

TEST_F(ManagedTextures, AccountSumsTwoDimensionalAndCubeTextures)
{
    CResourceManager* account = CResourceManager::GetInstance();
    EXPECT_EQ(CResourceManager::GetInstance(), account);
    const DWORD before = account->GetTotal();

    IDirect3DTexture9* plain = nullptr;
    ASSERT_EQ(Real()->CreateTexture(64, 64, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &plain, nullptr), D3D_OK);
    account->AddTexture("plain", plain);
    // Every mip level is summed: 16384 bytes for 64 × 64 plus 4096 bytes for 32 × 32.
    EXPECT_EQ(account->GetTotal(), before + 64 * 64 * 4 + 32 * 32 * 4);

    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(Real()->CreateCubeTexture(16, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    account->AddTexture("cube", cube);
    // A cube texture counts six faces: 6 × 16 × 16 × 2 = 3072 bytes in R5G6B5.
    EXPECT_EQ(account->GetTotal(), before + 64 * 64 * 4 + 32 * 32 * 4 + 6 * 16 * 16 * 2);

    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(Real()->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
    LogWatch log;
    // A volume texture is not counted; it is only logged with its resource type, and the total
    // stays the same.
    account->AddTexture("volume", volume);
    EXPECT_EQ(log.Messages().front(), "CResourceManager: unknown texture type: 4");
    EXPECT_EQ(account->GetTotal(), before + 64 * 64 * 4 + 32 * 32 * 4 + 6 * 16 * 16 * 2);

    volume->Release();
    cube->Release();
    plain->Release();
}

} // namespace
