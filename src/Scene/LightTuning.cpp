/*
 * Exposes each light's attenuation, shader range, smoothing, enable flag and diffuse colour as
 * named tuning parameters, and links them back to the light. A name is built from the prefix, the
 * cleaned light name, a dot and the field name. For each light, BindLightTuning registers every
 * value first and then adds the links that push tuned values into the light.
 */
#include "Engine/LightTuning.h"

#include "Engine/Light.h"
#include "TuningControl/TuningControl.h"

std::string LightTuningName(const std::string& lightName)
{
    // Spaces and dots become underscores, so the light name adds no extra dot to the parameter
    // path: "Key Light.01" gives "Key_Light_01". Two lights whose names differ only in those
    // characters share one set of parameters.
    std::string name = lightName;
    for (char& c : name)
        if (c == ' ' || c == '.')
            c = '_';
    return name;
}

void BindLightTuning(const std::string& prefix, TuningControl::TuningControl& tuning, const std::vector<Light*>& lights,
                     const void* owner)
{
    for (Light* light : lights) {
        const std::string base = prefix + LightTuningName(light->GetName()) + ".";
        const D3DLIGHT9& description = light->GetLight();
        tuning.GetParameterValue(description.Attenuation0, base + "AttenuationConst").MarkUsed();
        tuning.GetParameterValue(description.Attenuation1, base + "AttenuationLinear").MarkUsed();
        tuning.GetParameterValue(description.Attenuation2, base + "AttenuationQuadratic").MarkUsed();
        tuning.GetParameterValue(light->GetShaderRange(), base + "Range").MarkUsed();
        // 0 would make the shader's light parameters infinite.
        tuning.GetParameterValue(1.0f, base + "ShaderAttenuationSmooth").MarkUsed();
        // Enable starts at 1; the link below treats any value above 0.5 as on.
        tuning.GetParameterValue(1.0f, base + "Enable").MarkUsed();
        tuning.GetParameterValue(description.Diffuse.r, base + "Color.r").MarkUsed();
        tuning.GetParameterValue(description.Diffuse.g, base + "Color.g").MarkUsed();
        tuning.GetParameterValue(description.Diffuse.b, base + "Color.b").MarkUsed();

        // Each link captures the Light pointer itself, so a light must stay alive for as long as
        // the links registered under owner can be called.
        tuning.AddParameterLink3(
            base + "AttenuationConst", base + "AttenuationLinear", base + "AttenuationQuadratic",
            [light](float constant, float linear, float quadratic) {
                light->SetAttenuation(constant, linear, quadratic);
            },
            owner);
        tuning.AddParameterLink(
            base + "Range", [light](float range) { light->SetShaderRange(range); }, owner);
        tuning.AddParameterLink(
            base + "ShaderAttenuationSmooth", [light](float smooth) { light->SetShaderAttenuationSmooth(smooth); },
            owner);
        tuning.AddParameterLink(
            base + "Enable",
            [light](float enable) {
                if (enable > 0.5f)
                    light->Enable();
                else
                    light->Disable();
            },
            owner);
        tuning.AddParameterLink3(
            base + "Color.r", base + "Color.g", base + "Color.b",
            [light](float r, float g, float b) {
                // One tuned colour feeds both diffuse and specular, each with alpha 1.
                light->SetDiffuseRGB(r, g, b);
                light->SetSpecularRGB(r, g, b);
            },
            owner);
    }
}
