// The pond's surface: bump layers scrolling over the water, a Fresnel mix of the planar
// reflection, the environment cube and the refraction seen through the depth of the water,
// scene fog, and a highlight of the first light in a second, added pass.
// Shader assembly only: every value reaches its register through a constant assignment and
// every texture its sampler through a Texture[n] assignment, so no shader compiler is needed.
// Defines: USE_SPECULAR_PLANAR_TEXTURE, USE_SPECULAR_LIGHTSOURCE, USE_REFRACTION_TEXTURE,
// USE_REFLECTION_DEPTH_TEXTURE.

texture TexDiffuse : TextureDiffuse;
texture TexBump : TextureBump;
texture TexBump1 : TextureBump1;
texture TexBump2 : TextureBump2;
#ifdef USE_SPECULAR_PLANAR_TEXTURE
texture TexSpecular : TextureSpecular;
#endif
textureCUBE TexEnvironment : TextureEnvironment;
texture TexReflection : TextureReflection;
texture TexRefraction : TextureRefraction;
texture TexDepth : TextureDepth;
#ifdef USE_REFLECTION_DEPTH_TEXTURE
texture TexReflectionDepth : TextureReflectionDepth;
#endif

float4x4 MatWorld : MatrixWorld;
float4x4 MatWorldView : MatrixWorldView;
float4x4 MatWorldViewProjection : MatrixWorldViewProjection;

float4 BumpDispl1 : BumpTexCoordDispl1;
float4 BumpDispl2 : BumpTexCoordDispl2;
float4 BumpDispl3 : BumpTexCoordDispl3;
float BumpTile : BumpTexCoordTile;
float4 BumpCorrection : BumpCorrection;
float BumpAttenuationMin : BumpAttenuationMin;
float BumpAttenuationMax : BumpAttenuationMax;

float RefractIntensity : RefractIntensityPixel;
float4 RefractFogColor : RefractFogColor;
float4 RefractShadeColor : RefractShadeColor;
float RefractAttenuation : RefractAttenuation;

float ReflectIntensity : ReflectIntensityPixel;
float4 ReflectShadeColor : ReflectShadeColor;
float FresnelPow : FresnelPow;
float PlanarVsCubemap : PlanarVsCubemapFactor;
float ReflectionContrast : ReflectionContrast;
float ReflectionBrightness : ReflectionBrightness;

float4 ProjectionScale : ProjectionScale;
float4 ProjectionShift : ProjectionShift;
float4 EyePosition : EyePosition;

float FogDensity : FogDensity;
float FogDensity2 : FogDensity2;
float4 FogColor : FogColor;

#ifdef USE_SPECULAR_LIGHTSOURCE
float4 LightPosition : LightPosition;
float4 LightColor : LightColor;
float SpecularPower : SpecularPower;
float SpecularLevel : SpecularLevel;
float SpecularIntensity : SpecularIntensityPixel;
#endif

technique main
{
    pass p0
    {
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
        FogEnable = false;

        VertexShaderConstantF[0] = <MatWorldViewProjection>;
        VertexShaderConstantF[4] = <MatWorld>;
        VertexShaderConstantF[8] = <EyePosition>;
        VertexShaderConstantF[9] = <BumpDispl1>;
        VertexShaderConstantF[10] = <BumpDispl2>;
        VertexShaderConstantF[11] = <BumpDispl3>;
        VertexShaderConstantF[12] = <BumpTile>;
        VertexShaderConstantF[13] = <BumpAttenuationMin>;
        VertexShaderConstantF[14] = <BumpAttenuationMax>;

        PixelShaderConstantF[0] = <EyePosition>;
        PixelShaderConstantF[1] = <ReflectIntensity>;
        PixelShaderConstantF[2] = <ProjectionScale>;
        PixelShaderConstantF[3] = <ProjectionShift>;
        PixelShaderConstantF[4] = <PlanarVsCubemap>;
        PixelShaderConstantF[5] = <ReflectShadeColor>;
        PixelShaderConstantF[6] = <RefractIntensity>;
        PixelShaderConstantF[7] = <RefractFogColor>;
        PixelShaderConstantF[8] = <RefractAttenuation>;
        PixelShaderConstantF[9] = <RefractShadeColor>;
        PixelShaderConstantF[10] = <FresnelPow>;
        PixelShaderConstantF[11] = <FogColor>;
        PixelShaderConstantF[12] = <FogDensity2>;

        Texture[0] = <TexBump>;
        AddressU[0] = Wrap;
        AddressV[0] = Wrap;
        MinFilter[0] = Linear;
        MagFilter[0] = Linear;
        MipFilter[0] = Linear;
        Texture[1] = <TexEnvironment>;
        AddressU[1] = Clamp;
        AddressV[1] = Clamp;
        AddressW[1] = Clamp;
        MinFilter[1] = Linear;
        MagFilter[1] = Linear;
        MipFilter[1] = Linear;
        Texture[2] = <TexReflection>;
        AddressU[2] = Wrap;
        AddressV[2] = Wrap;
        MinFilter[2] = Linear;
        MagFilter[2] = Linear;
        MipFilter[2] = None;
#ifdef USE_REFRACTION_TEXTURE
        Texture[3] = <TexRefraction>;
        AddressU[3] = Wrap;
        AddressV[3] = Wrap;
        MinFilter[3] = Linear;
        MagFilter[3] = Linear;
        MipFilter[3] = None;
        Texture[4] = <TexDepth>;
        AddressU[4] = Wrap;
        AddressV[4] = Wrap;
        MinFilter[4] = Point;
        MagFilter[4] = Point;
        MipFilter[4] = None;
#endif
#ifdef USE_SPECULAR_PLANAR_TEXTURE
        Texture[5] = <TexSpecular>;
        AddressU[5] = Wrap;
        AddressV[5] = Wrap;
        MinFilter[5] = Linear;
        MagFilter[5] = Linear;
        MipFilter[5] = None;
#endif
#ifdef USE_REFLECTION_DEPTH_TEXTURE
        Texture[6] = <TexReflectionDepth>;
        AddressU[6] = Wrap;
        AddressV[6] = Wrap;
        MinFilter[6] = Point;
        MagFilter[6] = Point;
        MipFilter[6] = None;
#endif

        // In: position, normal, texture coordinates. Out: t0 the clip position, t1 the world
        // position with the bump attenuation in w, t2 to t4 the three bump layers.
        VertexShader = asm
        {
            vs_1_1
            dcl_position v0
            dcl_normal v1
            dcl_texcoord v2
            def c20, 1, 0, 0.5, 2
            def c21, 4, 8, 0, 0
            mul r0, v0.x, c0
            mad r0, v0.y, c1, r0
            mad r0, v0.z, c2, r0
            mad r0, v0.w, c3, r0
            mov oPos, r0
            mov oT0, r0
            mul r1, v0.x, c4
            mad r1, v0.y, c5, r1
            mad r1, v0.z, c6, r1
            mad r1, v0.w, c7, r1
            mov oT1.xyz, r1
            add r2.xyz, r1, -c8
            dp3 r2.w, r2, r2
            rsq r3.x, r2.w
            rcp r3.y, r3.x
            add r3.z, r3.y, -c13.x
            add r3.w, c14.x, -c13.x
            rcp r3.w, r3.w
            mul r3.z, r3.z, r3.w
            max r3.z, r3.z, c20.y
            min r3.z, r3.z, c20.x
            add oT1.w, c20.x, -r3.z
            mul r4.xy, v2, c12.x
            add r5.xy, r4, c9
            mul oT2.xy, r5, c20.w
            add r5.xy, r4, c10
            mul oT3.xy, r5, c21.x
            add r5.xy, r4, c11
            mul oT4.xy, r5, c21.y
        };

        // The bump normal n, the reflection normal m, the eye ray e and its reflection r; the
        // planar reflection and the environment mixed by r.z, the refraction shifted by the
        // bump and faded by the depth, the Fresnel mix of both, then the fog.
        PixelShader = asm
        {
            ps_2_0
            dcl t0
            dcl t1
            dcl t2.xy
            dcl t3.xy
            dcl t4.xy
            dcl_2d s0
            dcl_cube s1
            dcl_2d s2
#ifdef USE_REFRACTION_TEXTURE
            dcl_2d s3
            dcl_2d s4
#endif
#ifdef USE_SPECULAR_PLANAR_TEXTURE
            dcl_2d s5
#endif
#ifdef USE_REFLECTION_DEPTH_TEXTURE
            dcl_2d s6
#endif
            def c20, 1, 0, 0.5, 1.5
            def c21, 0.85741376962, 0.14258623038, 0.1, 0
            def c22, 0.0001, 0.9999, -0.01, 0
            texld r0, t2, s0
            texld r1, t3, s0
            texld r2, t4, s0
            add r0.xyz, r0, r1
            add r0.xyz, r0, r2
            add r0.xyz, r0, -c20.w
            nrm r1.xyz, r0
            mul r2.x, c1.x, t1.w
            mov r3.z, r1.z
            mul r3.xy, r1, r2.x
            nrm r2.xyz, r3
            add r3.xyz, t1, -c0
            dp3 r4.w, r3, r3
            nrm r4.xyz, r3
            dp3 r5.x, r4, r2
            add r5.x, r5.x, r5.x
            mad r5.xyz, r2, -r5.x, r4
            mov r6.x, -r5.x
            mov r6.y, r5.z
            mov r6.z, -r5.y
            texld r6, r6, s1
            rcp r7.w, t0.w
            mul r7.xy, t0, r7.w
            add r7.xy, r7, c3
            mad r7.xy, r7, c2, c20.z
            mul r8.x, r5.x, r4.y
            mad r8.x, r5.y, -r4.x, r8.x
            add r8.y, -r4.z, -r5.z
#ifdef USE_REFLECTION_DEPTH_TEXTURE
            texld r9, r7, s6
            add_sat r9.x, r9.x, c21.z
            mul r8.xy, r8, r9.x
#endif
            add r8.xy, r7, r8
            texld r9, r8, s2
            mul_sat r10.x, r5.z, c4.x
            lrp r11, r10.x, r6, r9
            mul r9, r11, c5
#ifdef USE_REFRACTION_TEXTURE
            mov r7.y, -r7.y
            texld r10, r7, s4
            dp3 r11.x, r4, r1
            mul r11.y, r11.x, r11.x
            mad r11.y, r11.y, c22.x, c22.y
            rsq r11.y, r11.y
            rcp r11.y, r11.y
            mad r11.x, r11.x, c22.z, -r11.y
            mul r11.xy, r1, r11.x
            mul r11.xy, r11, c6.x
            mad r11.xy, r11, r10.x, r7
            texld r3, r11, s3
            texld r11, r11, s4
            max r11.x, r10.x, r11.x
            mul r11.x, r11.x, -c8.x
            exp r11.x, r11.x
            min r11.x, r11.x, c20.x
            lrp r10, r11.x, r3, c7
            mul r3, r10, c9
#else
            mov r3, c9
#endif
            dp3_sat r10.x, r5, r4
            pow r10.x, r10.x, c10.x
            mad r10.x, r10.x, c21.x, c21.y
            lrp r11, r10.x, r9, r3
            mul r10.x, r4.w, -c12.x
            exp r10.x, r10.x
            lrp r9, r10.x, r11, c11
#ifdef USE_SPECULAR_PLANAR_TEXTURE
            texld r8, r8, s5
            add r9, r9, r8
#endif
            mov oC0, r9
        };
    }

#ifdef USE_SPECULAR_LIGHTSOURCE
    pass p1
    {
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        AlphaTestEnable = false;
        FogEnable = false;

        VertexShaderConstantF[0] = <MatWorldViewProjection>;
        VertexShaderConstantF[4] = <MatWorld>;
        VertexShaderConstantF[8] = <EyePosition>;
        VertexShaderConstantF[9] = <BumpDispl1>;
        VertexShaderConstantF[10] = <BumpDispl2>;
        VertexShaderConstantF[11] = <BumpDispl3>;
        VertexShaderConstantF[12] = <BumpTile>;
        VertexShaderConstantF[13] = <BumpAttenuationMin>;
        VertexShaderConstantF[14] = <BumpAttenuationMax>;

        PixelShaderConstantF[0] = <EyePosition>;
        PixelShaderConstantF[13] = <LightPosition>;
        PixelShaderConstantF[14] = <SpecularPower>;
        PixelShaderConstantF[15] = <SpecularLevel>;
        PixelShaderConstantF[16] = <LightColor>;

        Texture[0] = <TexBump>;
        AddressU[0] = Wrap;
        AddressV[0] = Wrap;
        MinFilter[0] = Linear;
        MagFilter[0] = Linear;
        MipFilter[0] = Linear;

        // The same vertex program as the first pass.
        VertexShader = asm
        {
            vs_1_1
            dcl_position v0
            dcl_normal v1
            dcl_texcoord v2
            def c20, 1, 0, 0.5, 2
            def c21, 4, 8, 0, 0
            mul r0, v0.x, c0
            mad r0, v0.y, c1, r0
            mad r0, v0.z, c2, r0
            mad r0, v0.w, c3, r0
            mov oPos, r0
            mov oT0, r0
            mul r1, v0.x, c4
            mad r1, v0.y, c5, r1
            mad r1, v0.z, c6, r1
            mad r1, v0.w, c7, r1
            mov oT1.xyz, r1
            add r2.xyz, r1, -c8
            dp3 r2.w, r2, r2
            rsq r3.x, r2.w
            rcp r3.y, r3.x
            add r3.z, r3.y, -c13.x
            add r3.w, c14.x, -c13.x
            rcp r3.w, r3.w
            mul r3.z, r3.z, r3.w
            max r3.z, r3.z, c20.y
            min r3.z, r3.z, c20.x
            add oT1.w, c20.x, -r3.z
            mul r4.xy, v2, c12.x
            add r5.xy, r4, c9
            mul oT2.xy, r5, c20.w
            add r5.xy, r4, c10
            mul oT3.xy, r5, c21.x
            add r5.xy, r4, c11
            mul oT4.xy, r5, c21.y
        };

        // The highlight of the light reflected by the bump normal towards the eye.
        PixelShader = asm
        {
            ps_2_0
            dcl t1
            dcl t2.xy
            dcl t3.xy
            dcl t4.xy
            dcl_2d s0
            def c20, 2, -3, 0, 0
            texld r0, t2, s0
            texld r1, t3, s0
            texld r2, t4, s0
            add r0.xyz, r0, r1
            add r0.xyz, r0, r2
            mad r0.xyz, r0, c20.x, c20.y
            nrm r1.xyz, r0
            add r2.xyz, c0, -t1
            nrm r3.xyz, r2
            add r2.xyz, t1, -c13
            nrm r4.xyz, r2
            dp3 r5.x, r4, r1
            add r5.x, r5.x, r5.x
            mad r5.xyz, r1, -r5.x, r4
            dp3_sat r5.x, r5, r3
            pow r5.x, r5.x, c14.x
            mul r5.x, r5.x, c15.x
            mul r0, r5.x, c16
            mov oC0, r0
        };
    }
#endif
}
