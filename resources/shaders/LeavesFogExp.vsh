vs_1_1
; Leaves in the wind, lit: four travelling waves bend the vertex, the tips (v = 0) most and
; the bases (v = 1) not at all.
; c0 (0, 0.5, 1, 2)  c1.x time  c4-c7 world x view x projection  c8 sine series
; c10.x phase correction  c11-c13 distortion x, y, z  c14, c15 wave direction along x, y
; c16 wave speed  c17 (4, pi/2, pi, 2 pi)
; c18 lighting wave scale  c19 lighting scale and bias  c20 fog (start, end, 1 / (end - start), density)
; c21-c24 world x view  c25.x wave frequency  c26 custom ambient
dcl_position v0
dcl_texcoord0 v7
dcl_texcoord1 v8
def c31, 1.44269504, 0, 0, 0

; The four phases: frac(c14 p.x + c15 p.y + c16 t), with p the position times the frequency.
mul r0, v0, c25.x
mul r1, c14, r0.x
mad r1, c15, r0.y, r1
mov r6.x, c1.x
mad r1, c16, r6.x, r1
frc r2.xy, r1
frc r3.xy, r1.zwzw
mov r2.zw, r3.xyxy

; Each phase as an angle: (phase x 1.07 - 0.5) x 2 pi, and its sine by the series of c8.
mul r2, r2, c10.x
add r2, r2, -c0.y
mul r2, r2, c17.w
mul r3, r2, r2
mul r4, r3, c8.w
add r4, r4, c8.z
mad r4, r4, r3, c8.y
mad r4, r4, r3, c8.x
mad r4, r4, r3, c0.z
mul r4, r4, r2

; The displacement, weighted by (1 - v) squared, moves the vertex.
dp4 r5.x, c11, r4
dp4 r5.y, c12, r4
dp4 r5.z, c13, r4
add r6.x, c0.z, -v7.y
mul r6.x, r6.x, r6.x
mov r7, v0
mad r7.xyz, r5.xyz, r6.x, v0.xyz
mov r7.w, c0.z
m4x4 oPos, r7, c4

; Colour: (c19.y - c19.x L, c19.y - c19.z L, c19.y - c19.x L) x c26, L the waves through c18.
dp4 r8.x, c18, r4
mul r9, r8.x, c19
add r9.xy, c19.y, -r9.xz
mov r9.z, r9.x
mov r9.w, c0.z
mul oD0, r9, c26
mov oT0, v7
mov oT1, v8

; Fog: 1 / e^(d x density), d the camera-space depth of the unwaved vertex.
dp4 r10.x, v0, c23
mul r10.x, r10.x, c20.w
mul r10.x, r10.x, -c31.x
exp r11.x, r10.x
mov oFog, r11.x
