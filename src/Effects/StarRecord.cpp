/*
 * Decodes one fixed-size catalogue record field by field and places the star on the star sphere.
 * ReadU32 and ReadFloat build little-endian values byte by byte, so the result needs no particular
 * host byte order or alignment. ReadText copies a fixed-width text field up to its first NUL.
 */
#include "StarRecord.h"

#include "SkyAngles.h"

#include <cstdio>
#include <cstring>

namespace {

uint32_t ReadU32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float ReadFloat(const unsigned char* p)
{
    const uint32_t bits = ReadU32(p);
    float value;
    // memcpy gives the bits float meaning without breaking aliasing rules.
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

std::string ReadText(const unsigned char* p, std::size_t size)
{
    const void* end = std::memchr(p, 0, size);
    // A field with no NUL keeps all size bytes.
    return std::string(reinterpret_cast<const char*>(p),
                       end ? static_cast<const unsigned char*>(end) - p : static_cast<std::ptrdiff_t>(size));
}

} // namespace

StarRecord StarRecord::FromBytes(const unsigned char* record)
{
    StarRecord star;
    star.hd = ReadU32(record);
    star.rightAscension = ReadFloat(record + 4);
    star.declination = ReadFloat(record + 8);
    star.magnitude = ReadFloat(record + 12);
    star.absoluteMagnitude = ReadFloat(record + 16);
    star.distance = ReadFloat(record + 20);
    star.size = ReadFloat(record + 24);
    star.colour = ReadU32(record + 28);
    // Text fields take 13, 20 and 8 bytes, then comes a one-byte index at 73 and an 18-byte name
    // ending at byte 92.
    star.spectralClass = ReadText(record + 32, 13);
    star.constellation = ReadText(record + 45, 20);
    star.bayerLetter = ReadText(record + 65, 8);
    star.index = record[73];
    star.properName = ReadText(record + 74, 18);
    // Zero days since J2000 makes the angle the right ascension minus the J2000 sidereal angle.
    const EarthFixedPosition fixed = EquatorialToEarthFixed(star.rightAscension, star.declination, 0.0);
    star.position = SkyDirection(fixed.declination, fixed.angle) * kSphereRadius;
    return star;
}

std::string StarRecord::GetName() const
{
    char name[32];
    // The HD number is printed as int, and snprintf cuts the name at 31 characters.
    std::snprintf(name, sizeof(name), "STAR_HD_%d", static_cast<int>(hd));
    return name;
}
