// StarRecord: one star of the catalogue "stars.bin" in memory, read from its 92-byte record,
// with its direction on the star sphere for the sidereal angle at J2000.0. It never draws and
// never reads files itself.
#pragma once

#include <d3dx9.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct StarRecord
{
    // Bytes of one record in the catalogue file.
    static constexpr std::size_t kFileRecordSize = 92;
    // Radius of the sphere the stars are placed on.
    static constexpr float kSphereRadius = 300000.0f;

    // Reads a record of kFileRecordSize bytes (little-endian); texts end at their first NUL.
    static StarRecord FromBytes(const unsigned char* record);
    // "STAR_HD_%d" of the HD number.
    std::string GetName() const;

    uint32_t hd = 0;
    float rightAscension = 0.0f; // degrees, J2000
    float declination = 0.0f;    // degrees
    float magnitude = 0.0f;
    float absoluteMagnitude = 0.0f;
    float distance = 0.0f; // parsecs
    float size = 0.0f;
    std::string spectralClass;
    uint32_t colour = 0; // 0x00RRGGBB
    std::string constellation;
    std::string bayerLetter;
    uint32_t index = 0;
    std::string properName;
    D3DXVECTOR3 position = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
};
