// The tuning values of scene lights: attenuation, shader range and smoothing, on/off and
// colour under a prefix and the light's name, linked so that the values file and the editor
// steer the lights. The lights stay their scene's; the tuning tree keeps the links.
#pragma once

#include <string>
#include <vector>

class Light;
namespace TuningControl
{
class TuningControl;
}

// The path part of a light's name: spaces and points become "_".
std::string LightTuningName(const std::string& lightName);

// For each light, under prefix + LightTuningName + ".": AttenuationConst, AttenuationLinear,
// AttenuationQuadratic, Range, ShaderAttenuationSmooth (1.0 when missing), Enable (1.0 when
// missing) and Color.r/.g/.b, created with the light's values when missing and linked at once.
// The links belong to owner, who removes them before the lights go.
void BindLightTuning(const std::string& prefix, TuningControl::TuningControl& tuning, const std::vector<Light*>& lights,
                     const void* owner = nullptr);
