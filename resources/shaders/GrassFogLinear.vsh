; Waving grass with linear fog.
; Inputs: v0 position on the surface (relative to the surface object), v1 = (u, v, instance scale).
; Constants: c0 (0, 0.5, 1, 2), c1.x time, c4-c7 world-view-projection, c8 sine series,
; c10.x wave stretch, c11-c13 wave distortion, c14/c15 wave direction x/y, c16 wave speed,
; c17 (4, pi/2, pi, 2 pi), c18 lighting wave scale, c19 lighting scale and bias,
; c20/c21 light-map mapping, c22 (fog start, fog end, 1 / (end - start), density),
; c23-c26 world-view, c37 draw-distance fade, c38 grass ambient.
vs_1_1
def c39, 1.442695, 0, 0, 0
dcl_position v0
dcl_texcoord0 v1

; Four travelling waves over the ground position and time, wrapped to -pi..pi.
mul r0, c14, v0.x
mad r0, c15, v0.y, r0
mov r1, c1.x
mad r0, c16, r1.x, r0
frc r1.xy, r0
frc r2.xy, r0.zwzw
mov r1.zw, r2.xxxy
mul r1, r1, c10.x
add r1, r1, -c0.y
mul r1, r1, c17.w

; sin(w) = w + w^3 c8.x + w^5 c8.y + w^7 c8.z + w^9 c8.w
mul r2, r1, r1
mul r3, r1, r2
mad r4, r3, c8.x, r1
mul r3, r3, r2
mad r4, r3, c8.y, r4
mul r3, r3, r2
mad r4, r3, c8.z, r4
mul r3, r3, r2
mad r4, r3, c8.w, r4

; Displacement, weighted by (1 - v)^2 and the instance scale: tips wave, bases stay.
dp4 r5.x, r4, c11
dp4 r5.y, r4, c12
dp4 r5.z, r4, c13
sub r6.x, c0.z, v1.y
mul r6.x, r6.x, r6.x
mul r6.x, r6.x, v1.z
mad r7.xyz, r5, r6.x, v0
mov r7.w, c0.z
m4x4 oPos, r7, c4

; Colour from the same waves.
dp4 r8.x, r4, c18
mul r8.yzw, c19.xxzx, r8.x
sub r8.yzw, c19.y, r8
mul oD0.xyz, r8.yzww, c38

; Light-map coordinates of the waved position, x mirrored.
sub r9.xy, r7, c21
mul r9.xy, r9, c20
sub r9.x, c0.z, r9.x

; Camera-space depth of the unwaved vertex.
dp4 r10.x, v0, c25

; Fog (linear fog).
sub r11.x, c22.y, r10.x
mul r11.x, r11.x, c22.z
mov oFog, r11.x

; Texture and light map; alpha fades out over the last 1000 units of the draw distance.
mov oT0.xy, v1
mov oT1.xy, r9
sub r11.x, r10.x, c37.x
mul r11.x, r11.x, c37.y
max r11.x, r11.x, c0.x
min r11.x, r11.x, c0.z
sub oD0.w, c0.z, r11.x
