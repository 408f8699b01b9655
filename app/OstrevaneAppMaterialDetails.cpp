// The scene's material details: shader-2.0 bump materials with their tuning links, the
// environment-specular kinds and the lamp glass drawn after the scene, the animated texture
// objects, the smoke plumes on their own material copies and the additive flames.
#include "OstrevaneApp.h"

#include "BoundedExpression.h"
#include "Engine/EnvironmentMap.h"
#include "Engine/GeomObject.h"
#include "Engine/GeomObjectPart.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/MaxNoiseModifier.h"
#include "Engine/Mesh.h"
#include "Engine/RenderQueue.h"
#include "Engine/Scene.h"
#include "Engine/Technique.h"
#include "Log.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

// The group of the lamp glass: after the ordinary blended parts.
constexpr int kLampGlassGroup = 200100;

// std::rand() divided by 32767; it sets the random spreads for smoke seeds and flame timing.
float RandomFraction()
{
    return static_cast<float>(std::rand()) / 32767.0f;
}

// Every geometry object of the scene whose whole name matches, in name order.
std::vector<GeomObject*> GeomObjectsNamed(Scene* scene, const std::string& expression)
{
    std::vector<GeomObject*> objects;
    scene->ForEachObjectMatching(expression, [&objects](Object* object) {
        if (object && object->GetType() == Object::TypeGeometry)
            objects.push_back(static_cast<GeomObject*>(object));
    });
    return objects;
}

// False for a null technique and for any variable the technique does not list.
bool Declares(Technique* technique, const std::string& variable)
{
    return technique && technique->GetVariables().count(variable) != 0;
}

D3DXVECTOR4 ReadVector(Technique* technique, const std::string& variable)
{
    // Zero when the variable is undeclared or has no bound effect variable.
    if (!Declares(technique, variable))
        return D3DXVECTOR4(0, 0, 0, 0);
    const auto& entry = technique->GetVariables().at(variable);
    return entry.variable ? *entry.variable->GetVector() : D3DXVECTOR4(0, 0, 0, 0);
}

void GiveCube(Material* material, int slot, IDirect3DCubeTexture9* cube)
{
    // The map in the slot is treated as an EnvironmentMap; a slot without a map is skipped.
    if (Map* map = material->GetEffect().GetMap(slot))
        static_cast<EnvironmentMap*>(map)->SetCubeTexture(cube);
}

// The material of the object's first mesh, or null after one line naming the object.
Material* FirstMeshMaterial(GeomObject* object, const char* step)
{
    Material* material = object->GetNumMeshes() > 0 ? object->GetMesh(0)->GetMaterial() : nullptr;
    if (!material)
        LogPrintf(&g_Log, "%s: %s has no material on its first mesh\n", step, object->GetName().c_str());
    return material;
}

} // namespace

void COstrevaneApp::SetMaterialVector(Material* material, const std::string& variable, float x, float y, float z,
                                      float w)
{
    Technique* technique = material->GetTechnique();
    // Writes only declared variables, so a technique without this one ignores the value.
    if (Declares(technique, variable))
        technique->SetVector(variable, D3DXVECTOR4(x, y, z, w));
}

void COstrevaneApp::SetMaterialAmbientVector(Material* material, const std::string& variable, float x, float y, float z,
                                             float w)
{
    Technique* technique = material->GetAmbientTechnique();
    if (Declares(technique, variable))
        technique->SetVector(variable, D3DXVECTOR4(x, y, z, w));
}

void COstrevaneApp::SetMaterialScalar(Material* material, const std::string& variable, float value)
{
    // Fills all four components: 20 becomes (20, 20, 20, 20).
    SetMaterialVector(material, variable, value, value, value, value);
}

void COstrevaneApp::SetMaterialAmbientScalar(Material* material, const std::string& variable, float value)
{
    SetMaterialAmbientVector(material, variable, value, value, value, value);
}

void COstrevaneApp::SetUpBumpMaterials(const std::vector<Scene*>& scenes)
{
    // Each kind becomes '.*<kind>_.*'. The kind loop does not stop at a match, so
    // 'Floor_Metal_lm_01' matches both Metal_lm and Metal and gets links under both prefixes.
    static const char* const kKinds[] = {"Metal_lm", "Plastic_lm", "Metalenv_lm", "Plasticenv_lm",
                                         "Metal",    "Plastic",    "Metalenv",    "Plasticenv"};
    std::vector<CBoundedExpression> kindExpressions;
    for (const char* kind : kKinds)
        kindExpressions.emplace_back(std::string(".*") + kind + "_.*");
    const CBoundedExpression glowExpression(".*glow.*");
    const CBoundedExpression envExpression(".*env.*");
    // A material shared between scenes is set up only for the first scene that lists it, and its
    // links belong to that scene.
    std::set<Material*> handled;

    for (Scene* scene : scenes) {
        for (int index = 0; index < scene->GetMaterialCount(); ++index) {
            Material* material = scene->GetMaterialByIndex(index);
            if (!material || handled.count(material))
                continue;
            for (size_t kind = 0; kind < kindExpressions.size(); ++kind) {
                // Only materials with a bump map are changed.
                if (!kindExpressions[kind].Matches(material->name) || !material->HasMap(MapBump))
                    continue;
                const bool glow = glowExpression.Matches(material->name);
                // Names containing 'env' get the environment cube and map before the effect
                // template is chosen.
                if (envExpression.Matches(material->name)) {
                    GiveCube(material, MapEnvironment, m_pEnvironmentCube);
                    material->SetMapEnabled(MapEnvironment, true);
                }
                material->SetEffectNameTemplate("Basic.*2\\.0");

                // The links belong to the material's scene, which removes them when it goes.
                const std::string prefix = std::string("Effects.") + kKinds[kind];
                // Defaults of 20, 1 and 1, registered before the links below read them.
                m_Tuning.RegisterParameter(20.0f, prefix + ".BumpSpecularPow");
                m_Tuning.RegisterParameter(1.0f, prefix + ".BumpSpecularLevel");
                m_Tuning.RegisterParameter(1.0f, prefix + ".BumpDiffuseLevel");

                // Glow materials replace the plain 2.0 template with the glow one for both the
                // main and the ambient effect.
                if (glow) {
                    material->SetEffectNameTemplate("Basic.*Glow2\\.0");
                    material->SetAmbientEffectNameTemplate("Ambient.*Glow2\\.0");
                }
                if (material->HasMap(MapEnvironment)) {
                    if (!glow)
                        material->SetAmbientEffectNameTemplate("Ambient.*2\\.0");
                    // FresnelPower is linked twice, so the ambient and the main technique get the
                    // same value.
                    m_Tuning.AddParameterLink(
                        prefix + ".FresnelPower",
                        [material](float value) { SetMaterialAmbientScalar(material, "FresnelPower", value); }, scene);
                    m_Tuning.AddParameterLink(
                        prefix + ".FresnelPower",
                        [material](float value) { SetMaterialScalar(material, "FresnelPower", value); }, scene);
                }
                if (glow) {
                    // The glow key is the word after the first underscore, with its first letter
                    // raised: 'Lamp_fire_glow_Metal_lm_01' gives 'Effects.Fire'.
                    const size_t first = material->name.find('_');
                    const size_t start = first == std::string::npos ? 0 : first + 1;
                    std::string word = material->name.substr(start, material->name.find('_', start) - start);
                    if (!word.empty())
                        word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
                    const std::string glowPrefix = "Effects." + word;
                    m_Tuning.AddParameterLink(
                        glowPrefix + ".GlowBrightness",
                        [material](float value) { SetMaterialAmbientScalar(material, "GlowBrightness", value); },
                        scene);
                    m_Tuning.AddParameterLink(
                        glowPrefix + ".GlowBrightness",
                        [material](float value) { SetMaterialScalar(material, "GlowBrightness", value); }, scene);
                    // GlowColor goes only to the ambient technique, with alpha 1.
                    m_Tuning.AddParameterLink3(
                        glowPrefix + ".GlowColor.r", glowPrefix + ".GlowColor.g", glowPrefix + ".GlowColor.b",
                        [material](float r, float g, float b) {
                            SetMaterialAmbientVector(material, "GlowColor", r, g, b, 1.0f);
                        },
                        scene);
                }
                m_Tuning.AddParameterLink(
                    prefix + ".BumpSpecularPow",
                    [material](float value) { SetMaterialScalar(material, "SpecularPower", value); }, scene);
                m_Tuning.AddParameterLink(
                    prefix + ".BumpSpecularLevel",
                    [material](float value) { SetMaterialScalar(material, "SpecularLevel", value); }, scene);
                m_Tuning.AddParameterLink(
                    prefix + ".BumpDiffuseLevel",
                    [material](float value) { SetMaterialScalar(material, "DiffuseLevel", value); }, scene);
            }
            // Marked after all kinds are checked, also when none matched.
            handled.insert(material);
        }
    }
}

void COstrevaneApp::ToggleBumpMaterials()
{
    static const char* const kValues[] = {"SpecularPower", "SpecularLevel", "DiffuseLevel", "FresnelPower"};
    // The flag flips first, even without a scene, so strip and restore alternate on each call.
    m_bBumpMaterialsStripped = !m_bBumpMaterialsStripped;
    if (!m_pMainScene)
        return;
    for (const auto& entry : m_pMainScene->GetObjects()) {
        if (!entry.second || entry.second->GetType() != Object::TypeGeometry)
            continue;
        auto* object = static_cast<GeomObject*>(entry.second);
        for (unsigned i = 0; i < object->GetNumMeshes(); ++i) {
            Material* material = object->GetMesh(i)->GetMaterial();
            if (!material)
                continue;
            if (m_bBumpMaterialsStripped) {
                // State is saved once per material, so a material shared by several meshes is
                // stripped once and keeps its first saved state.
                if (m_BumpMaterialStates.count(material))
                    continue;
                Technique* technique = material->GetTechnique();
                BumpMaterialState& state = m_BumpMaterialStates[material];
                state.bump = material->HasMap(MapBump);
                state.environment = material->HasMap(MapEnvironment);
                state.environmentAlpha = material->HasMap(MapEnvironmentAlpha);
                state.projection = material->HasMap(MapProjection);
                state.effectNameTemplate = material->GetEffect().GetEffectNameTemplate();
                D3DXVECTOR4* values[] = {&state.specularPower, &state.specularLevel, &state.diffuseLevel,
                                         &state.fresnelPower};
                // The four values are saved as full vectors before stripping; undeclared ones are
                // saved as zero.
                for (size_t v = 0; v < 4; ++v)
                    *values[v] = ReadVector(technique, kValues[v]);
                for (int slot : {MapBump, MapEnvironment, MapEnvironmentAlpha, MapProjection})
                    material->SetMapEnabled(slot, false);
                material->SetEffectNameTemplate("Basic.*");
            } else {
                // Only materials with saved state are restored and their entries erased, so after
                // a full round the map is empty again.
                const auto saved = m_BumpMaterialStates.find(material);
                if (saved == m_BumpMaterialStates.end())
                    continue;
                const BumpMaterialState& state = saved->second;
                material->SetMapEnabled(MapBump, state.bump);
                material->SetMapEnabled(MapEnvironment, state.environment);
                material->SetMapEnabled(MapEnvironmentAlpha, state.environmentAlpha);
                material->SetMapEnabled(MapProjection, state.projection);
                material->SetEffectNameTemplate(state.effectNameTemplate);
                const D3DXVECTOR4* values[] = {&state.specularPower, &state.specularLevel, &state.diffuseLevel,
                                               &state.fresnelPower};
                // Restored values go through SetMaterialVector, so only variables the restored
                // technique declares are written.
                for (size_t v = 0; v < 4; ++v)
                    SetMaterialVector(material, kValues[v], values[v]->x, values[v]->y, values[v]->z, values[v]->w);
                m_BumpMaterialStates.erase(saved);
            }
        }
    }
}

void COstrevaneApp::SetEnvSpecVariable(float value, const std::string& variable, const std::string& kind)
{
    for (Material* material : m_MaterialGroups[kind]) {
        Technique* technique = material->GetTechnique();
        if (!technique)
            continue;
        if (m_bEnvBumpDisabled) {
            // With the bump pass off, the value is clamped, rounded to a byte and repeated in all
            // four bytes: 0.5 gives 128, so 0x80808080. Otherwise a declared variable gets it as a
            // four-component vector.
            const DWORD byte = value >= 1.0f   ? 255u
                               : value <= 0.0f ? 0u
                                               : static_cast<DWORD>(static_cast<int>(value * 255.0f + 0.5f));
            technique->SetDWORD(variable, byte * 0x01010101u);
        } else if (Declares(technique, variable)) {
            technique->SetVector(variable, D3DXVECTOR4(value, value, value, value));
        }
    }
}

void COstrevaneApp::InitEnvSpecMaterials()
{
    static const char* const kKindWords[] = {"Silver", "Gold", "Paint"};
    std::vector<Material*> found;
    for (int index = 0; index < m_pMainScene->GetMaterialCount(); ++index) {
        Material* material = m_pMainScene->GetMaterialByIndex(index);
        if (!material)
            continue;
        for (const char* kind : kKindWords) {
            // Case-sensitive prefix match: 'Silverware' is Silver, 'silver' is no kind, and the
            // first kind that matches wins.
            if (material->name.rfind(kind, 0) == 0) {
                found.push_back(material);
                m_MaterialGroups[kind].insert(material);
                break;
            }
        }
    }
    for (Material* material : found) {
        GiveCube(material, MapEnvironment, m_pEnvironmentCube);
        GiveCube(material, MapSpecular, m_pSpecularCube);
        material->SetMapEnabled(MapEnvironment, true);
        material->SetMapEnabled(MapSpecular, true);
        // With the bump pass off, these materials also lose their bump map.
        if (m_bEnvBumpDisabled)
            material->SetMapEnabled(MapBump, false);
    }
    for (const auto& group : m_MaterialGroups) {
        // The kind is copied into each lambda, so the link keeps it after the loop.
        const std::string kind = group.first;
        const std::string prefix = "EnvSpecMaterials." + kind;
        m_Tuning.AddParameterLink(prefix + ".EnvironmentFactor",
                                  [this, kind](float value) { SetEnvSpecVariable(value, "EnvironmentFactor", kind); });
        m_Tuning.AddParameterLink(prefix + ".SpecularFactor",
                                  [this, kind](float value) { SetEnvSpecVariable(value, "SpecularFactor", kind); });
    }

    // Paths such as 'Scene.Lamp_glass_01.FresnelPow' are rewritten to 'LampGlass.FresnelPow', so
    // all lamp glass shares one set of values.
    m_Tuning.AddPathRule("Scene\\..+glass_\\d+\\.(.+)", "LampGlass.\\1");
    m_Tuning.RegisterParameter(3.0f, "LampGlass.FresnelPow");
    m_Tuning.RegisterParameter(0.5f, "LampGlass.MinReflect");
    m_Tuning.RegisterParameter(0.9f, "LampGlass.ReflectFactor");

    for (const char* glassName : {"Lamp_glass 01", "Lamp_glass 02", "Lamp_glass 03"}) {
        Material* glass = m_pMainScene->FindMaterial(glassName);
        if (!glass)
            continue;
        GiveCube(glass, MapEnvironment, m_pEnvironmentCube);
        glass->SetMapEnabled(MapEnvironment, true);
        glass->SetEffectNameTemplate("Glass2\\.0");
        m_LampGlassMaterials.push_back(glass);
        // The whole scene is scanned for objects that use this glass on any mesh.
        for (const auto& entry : m_pMainScene->GetObjects()) {
            if (!entry.second || entry.second->GetType() != Object::TypeGeometry)
                continue;
            auto* object = static_cast<GeomObject*>(entry.second);
            bool uses = false;
            for (unsigned i = 0; i < object->GetNumMeshes(); ++i) {
                if (object->GetMesh(i)->GetMaterial() != glass)
                    continue;
                // Part i is taken to belong to mesh i; each glass part moves to the lamp glass
                // group.
                static_cast<GeomObjectPart*>(object->GetPart(i))->SetBlendedInGroup(kLampGlassGroup);
                uses = true;
            }
            if (!uses)
                continue;
            m_LampObjects.push_back(object);
            // Hidden from the normal scene render; Update draws the object through
            // RenderHiddenObjects.
            object->SetVisible(false, true);
        }
    }
}

void COstrevaneApp::RenderHiddenObjects(const std::vector<GeomObject*>& objects)
{
    for (GeomObject* object : objects) {
        // Each object is shown only for its own draw, then its earlier visibility is restored, so
        // the scene render keeps skipping it.
        const bool visible = object->IsVisible();
        object->SetVisible(true, true);
        for (unsigned part = 0; part < object->GetPartCount(); ++part)
            object->RenderPart(m_pd3dDevice, part);
        object->SetVisible(visible, true);
    }
}

void COstrevaneApp::AddAnimTextureObject(const std::string& name)
{
    if (GeomObject* object = FindGeomObject(m_pMainScene, name))
        m_AnimTextureObjects.push_back(object);
}

void COstrevaneApp::UpdateAnimTextureObjects()
{
    // The seven keys map to the animation fields in the same order, under
    // 'AnimTextureObjects.<name>'.
    static const char* const kKeys[] = {".RotZ", ".RotCenterX", ".RotCenterY", ".x", ".y", ".ScalingX", ".ScalingY"};
    // One animation is reused, but every field is overwritten for each object.
    TransformAnimation animation;
    for (GeomObject* object : m_AnimTextureObjects) {
        const std::string prefix = "AnimTextureObjects." + object->GetName();
        float* fields[] = {&animation.RotZ, &animation.RotCenterX, &animation.RotCenterY, &animation.x,
                           &animation.y,    &animation.ScalingX,   &animation.ScalingY};
        for (size_t i = 0; i < 7; ++i)
            *fields[i] = *m_Tuning.GetLiveValue(prefix + kKeys[i]);
        Material* material = FirstMeshMaterial(object, "UpdateAnimTextureObjects");
        if (!material)
            continue;
        // Only the alpha map of the first mesh's material moves.
        if (Map* alpha = material->GetEffect().GetMap(MapAlpha))
            alpha->SetTransformAnimation(animation, 0.0f);
    }
}

void COstrevaneApp::AddSnowAnimTextureObjects()
{
    AddAnimTextureObject("SnowBack01");
    AddAnimTextureObject("SnowBack02");
    // Applies the values once right away.
    UpdateAnimTextureObjects();
}

void COstrevaneApp::SetScrollingTexture(Material* material, float speedU, float speedV)
{
    // Only the offsets are set; the other fields keep their defaults.
    TransformAnimation animation;
    animation.x = speedU;
    animation.y = speedV;
    if (Map* map = material->GetEffect().GetMap(MapDiffuseAlpha))
        map->SetTransformAnimation(animation, 0.0f);
}

void COstrevaneApp::InitSmoke()
{
    const CBoundedExpression suffixExpression("bb_Smoke(\\w+_\\w+)");
    int counter = 0;
    float phase = RandomFraction() * 200.0f - 100.0f;
    // Smoke objects are numbered in name order, so their copies get '_01', '_02' and so on.
    for (GeomObject* object : GeomObjectsNamed(m_pMainScene, "bb_Smoke.*")) {
        Material* source = FirstMeshMaterial(object, "InitSmoke");
        if (!source)
            continue;
        ++counter;
        char number[16];
        std::snprintf(number, sizeof(number), "_%02i", counter);
        // Each plume gets its own material copy, so its texture speed moves no other plume;
        // m_MaterialCopies keeps the copy alive while the mesh holds a raw pointer.
        auto copy = std::make_shared<Material>(*source, source->name + number);
        copy->name = source->name + number;
        m_MaterialCopies.push_back(copy);
        object->GetMesh(0)->SetMaterial(copy.get());

        object->SetZWrite(0);
        object->SetFogColour(0);

        auto modifier = std::make_shared<MaxNoiseModifier>();
        m_SmokeModifiers.push_back(modifier);
        object->AddModifier(modifier.get());
        MaxNoiseModifier* noise = modifier.get();
        // All plumes share these noise keys.
        m_Tuning.AddParameterLink("SmokeTextured.Noise.Scale", [noise](float value) { noise->SetScale(value); });
        m_Tuning.AddParameterLink("SmokeTextured.Noise.Frequency",
                                  [noise](float value) { noise->SetFrequency(value); });
        noise->EnableWeighting();
        m_Tuning.AddParameterLink("SmokeTextured.Noise.Strength",
                                  [noise](float value) { noise->SetStrength(D3DXVECTOR3(value, 0.0f, 0.0f)); });
        // The seed starts in [-100, 100] and grows by 10 to 100 per plume, so seeds rise from
        // plume to plume.
        phase += RandomFraction() * 90.0f + 10.0f;
        noise->SetSeed(phase);
        m_Tuning.AddParameterLink("SmokeTextured.Noise.NoiseMove_Speed",
                                  [noise](float value) { noise->SetDrift(D3DXVECTOR3(0.0f, 0.0f, -1.0f), value); });

        // Example: 'bb_Smoke2_3' yields '2_3' and the key 'SmokeTextured.TextureAnim_Speed.2_3'; a
        // name without a match uses '1_1'.
        std::string suffix = "1_1";
        std::vector<std::string> match;
        if (suffixExpression.Matches(object->GetName(), &match) && match.size() == 2)
            suffix = match[1];
        Material* copied = copy.get();
        m_Tuning.AddParameterLink("SmokeTextured.TextureAnim_Speed." + suffix, [copied](float value) {
            TransformAnimation animation;
            // Only the v offset of the diffuse map is set.
            animation.y = value;
            if (Map* diffuse = copied->GetEffect().GetMap(MapDiffuse))
                diffuse->SetTransformAnimation(animation, 0.0f);
        });
    }
}

void COstrevaneApp::UpdateSmoke() {}

void COstrevaneApp::InitFlames()
{
    m_Tuning.RegisterParameter(20.0f, "Flames.FPS_From");
    m_Tuning.RegisterParameter(30.0f, "Flames.FPS_To");
    for (GeomObject* object : GeomObjectsNamed(m_pMainScene, "(bb_(Candle|Brazier|Torch)_flame|Bonfire_fire).*")) {
        if (object->GetNumMeshes() == 0) {
            LogPrintf(&g_Log, "InitFlames: %s has no meshes\n", object->GetName().c_str());
            continue;
        }
        for (unsigned i = 0; i < object->GetNumMeshes(); ++i) {
            Mesh* mesh = object->GetMesh(i);
            Material* source = mesh->GetMaterial();
            if (!source) {
                LogPrintf(&g_Log, "InitFlames: %s has a mesh without material\n", object->GetName().c_str());
                continue;
            }
            // Each mesh gets a copy named '<material>_<object>', so every flame keeps its own
            // timing.
            const std::string copyName = source->name + "_" + object->GetName();
            auto copy = std::make_shared<Material>(*source, copyName);
            copy->name = copyName;
            m_MaterialCopies.push_back(copy);
            Material* copied = copy.get();
            m_Tuning.AddParameterLink2("Flames.FPS_From", "Flames.FPS_To", [copied](float from, float to) {
                Map* frames = copied->GetEffect().GetMap(MapDiffuseAlpha);
                if (!frames)
                    return;
                // Each value change draws a new speed between From and To and an offset in [0,
                // 10]: From 20 and To 30 with a draw of 0.5 give 25.
                frames->SetFrameSpeed(from + RandomFraction() * (to - from));
                frames->SetFrameTimeOffset(RandomFraction() * 10.0f);
            });
            mesh->SetMaterial(copied);
        }
        // Additive blending without depth writes; the parts are drawn only by DrawAdditiveParts,
        // because the object is taken out of the render queue.
        object->SetSrcBlend(D3DBLEND_ONE);
        object->SetDestBlend(D3DBLEND_ONE);
        object->SetZWrite(FALSE);
        for (unsigned part = 0; part < object->GetPartCount(); ++part)
            m_AdditiveParts.push_back(object->GetPart(part));
        m_pMainScene->GetRenderQueue().Remove(object);
    }
}
