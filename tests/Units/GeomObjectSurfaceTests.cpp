// Nets over geometry objects of the scene: generation by ray casts into the object as the
// world matrix places it, and the fingerprint of its meshes' own vertex positions.
#include "Engine/GeomObject.h"
#include "GeomObjectSurface.h"
#include "GeomTestScene.h"
#include "RegularNet.h"
#include "SceneTestDevice.h"
#include "TriangleSurface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A 10 × 10 square without texture coordinates whose corner (+5, +5) is raised to height 2.
ScenePack::Mesh RaisedSquare()
{
    ScenePack::Mesh mesh = SquareMesh(10.0f, 0.0f, "", false);
    std::string bytes = mesh.vertices();
    const float raised = 2.0f;
    std::memcpy(&bytes[(2 * 6 + 2) * sizeof(float)], &raised, sizeof(raised));
    mesh.set_vertices(bytes);
    return mesh;
}

} // namespace

TEST(GeomObjectSurface, NetsFollowTheObjectInTheWorldAndHashItsOwnPositions)
{
    GeomTestScene scene(&BindSceneTestDevice());
    GeomObject* ground = new GeomObject(GeomMessage("Ground", D3DXVECTOR3(5, 5, 1), {RaisedSquare()}), scene);
    ASSERT_TRUE(scene.AddObject(ground));
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    ground->UpdateTransform(identity);

    GeomObjectSurface surface(ground);
    RegularNet net;
    ASSERT_TRUE(net.Generate(&surface, 10, 10));
    EXPECT_EQ(net.GetGrid().GetNodeCount(), 121);
    EXPECT_FLOAT_EQ(net.GetGrid().GetOriginX(), 0.0f);
    EXPECT_FLOAT_EQ(net.GetMaxY(), 10.0f);
    // Triangles (0, 1, 2) and (0, 2, 3) over the world square: z = 1 + 0.2 × min(x, y).
    EXPECT_NEAR(net.GetNode(3, 7)->z, 1.6f, 1e-4f);
    EXPECT_NEAR(net.GetNode(8, 2)->z, 1.4f, 1e-4f);
    EXPECT_NEAR(net.GetStoredHeight(), 3.0f, 1e-4f);

    TriangleSurface same;
    same.AddMesh({{5, 5, 2}, {-5, -5, 0}, {5, -5, 0}, {-5, 5, 0}}, {});
    const NetHash hash = NetHash::Of(&surface);
    EXPECT_TRUE(hash == NetHash::Of(&same)) << "object-space positions, in any order";
    float raised = 2.0f;
    uint32_t bits;
    std::memcpy(&bits, &raised, sizeof(bits));
    EXPECT_EQ(hash.h2, 0xCCCCCCCCu ^ bits);

    GeomObject* pair =
        new GeomObject(GeomMessage("Pair", D3DXVECTOR3(0, 0, 0), {RaisedSquare(), RaisedSquare()}), scene);
    ASSERT_TRUE(scene.AddObject(pair));
    const GeomObjectSurface pairSurface(pair);
    const NetHash zero = NetHash::Of(&pairSurface);
    EXPECT_EQ(zero.h0 | zero.h1 | zero.h2, 0u);
}
