-- The diffuse colour mix of MatDiffMix effects: the stage of the diffuse map and a pixel shader
-- that blends the map's colour with MaterialDiffuse by the material's mix mode
-- (1 multiply, 2 overlay, 3 add, 4 colour, 5 screen; anything else multiplies).

local blends = {
  [1] = "mul r1.rgb, r0, c0\n",
  [2] = "add r2, r0, -c1.y\n" ..
        "mul r3, r0, c0\nadd r3, r3, r3\n" ..
        "sub r4, c1.x, r0\nsub r5, c1.x, c0\nmul r4, r4, r5\nadd r4, r4, r4\nsub r4, c1.x, r4\n" ..
        "cmp r1.rgb, r2, r4, r3\n",
  [3] = "add r1.rgb, r0, c0\n",
  [4] = "dp3 r2.x, r0, c2\nmul r1.rgb, c0, r2.x\n",
  [5] = "sub r2, c1.x, r0\nsub r3, c1.x, c0\nmul r2, r2, r3\nsub r1.rgb, c1.x, r2\n",
}

function MatDiffMixStage(texCoordIndex)
  return '<TextureStageState State="TexCoordIndex" Value="' .. tostring(texCoordIndex) .. '"/>\n' ..
         '<SamplerState State="AddressU" Value="Variable:DiffuseAddressU"/>\n' ..
         '<SamplerState State="AddressV" Value="Variable:DiffuseAddressV"/>\n' ..
         '<SamplerState State="MinFilter" Value="Linear"/>\n' ..
         '<SamplerState State="MagFilter" Value="Linear"/>\n' ..
         '<Texture Value="Variable:Diffuse"/>\n'
end

function MatDiffMixPixelShader(mixType, mixIndex)
  local code = "ps_2_0\ndcl v0\ndcl t0.xy\ndcl_2d s0\n" ..
               "def c1, 1, 0.5, 0, 0\ndef c2, 0.3, 0.59, 0.11, 0\n" ..
               "texld r0, t0, s0\n"
  if mixIndex == 0 then
    code = code .. (blends[mixType] or blends[1])
  else
    code = code .. "mov r1.rgb, r0\n"
  end
  code = code .. "mul r1.rgb, r1, v0\nmul r1.a, r0.a, v0.a\nmov oC0, r1\n"
  return '<PixelShaderConstant Type="Float4" Register="0" Value="Variable:MaterialDiffuse"/>\n' ..
         '<PixelShader><Code><![CDATA[' .. code .. ']]></Code></PixelShader>\n'
end
