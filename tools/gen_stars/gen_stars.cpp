// gen_stars: writes the player's star catalogue "stars.bin" from the Hipparcos star files of
// Debian's stellarium-data, and refuses to write one that fails its checks.
// Usage: gen_stars STARS_FOLDER STAR_NAMES_FILE OUTPUT [SEFSTARS_FILE]
//
// STARS_FOLDER holds the zone files of levels 0 to 2 ("stars_0_*.cat" ...), the spectral strings
// "stars_hip_sp_0v0_4.cat", "cross-id.dat" and the designations "name.fab"; STAR_NAMES_FILE is a
// sky culture's "star_names.fab". With SEFSTARS_FILE (a fixed-star list of the Swiss Ephemeris
// data, CC0) the positions of the bright stars are checked against that second source.
//
// Output: one 92-byte little-endian record per Hipparcos star (the first record of each HIP
// number, in ascending HIP order): HD number, right ascension and declination (degrees, J2000),
// apparent and absolute magnitude, distance (parsecs, 10000000 without a positive parallax), size
// value 0, colour 0x00RRGGBB, spectral class (13), constellation (20), Bayer letter (8), its index,
// proper name (18); every text NUL-terminated and zero-padded.
//
// Colour: B-V gives a temperature by Ballesteros' black-body fit,
//   T = 4600 (1 / (0.92 (B-V) + 1.7) + 1 / (0.92 (B-V) + 0.62)) kelvin,
// and the temperature an sRGB-like colour by a black-body curve fit of the usual kind:
//   with t = T / 100, red = 255 for t <= 66, else 329.7 (t - 60)^-0.1332;
//   green = 99.47 ln t - 161.12 for t <= 66, else 288.12 (t - 60)^-0.0755;
//   blue = 255 for t >= 66, 0 for t <= 19, else 138.52 ln(t - 10) - 305.04; each clamped to 0..255.
#include "LittleEndian.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// The first word every zone file header must hold; ReadZoneFile rejects a file whose header starts
// with anything else.
constexpr std::uint32_t kMagic = 0x835f040a;
// The record size is 8 four-byte words (HD, five floats, size value, colour) = 32 bytes, plus the
// texts 13 + 20 + 8, the index byte and the name 18, so 32 + 41 + 1 + 18 = 92. CheckLayout's field
// offsets depend on this layout.
constexpr std::size_t kRecordSize = 92;
constexpr double kPi = 3.14159265358979323846;

// A point or direction on the unit sphere: z points to declination +90, and x points to right
// ascension 0, as ReadZoneFile's atan2/asin conversion shows.
struct Vec3
{
    double x, y, z;
};

Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Mul(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Scales the vector to unit length by dividing by its length, so the input must be non-zero.
Vec3 Normal(const Vec3& a) { return Mul(a, 1.0 / std::sqrt(Dot(a, a))); }

// The zone geometry of one level: each zone's centre and its two axes, and the scale of x0, x1.
struct ZoneSet
{
    // These are parallel arrays indexed by zone number; zone k's tangent frame is centre[k],
    // axis0[k] and axis1[k].
    std::vector<Vec3> centre, axis0, axis1;
    // The factor that turns a stored 32-bit integer offset into a coordinate on the tangent plane
    // at a zone centre; BuildZones sets it.
    double scale = 0.0;
};

struct Triangle
{
    // The three corners, in an order that fixes how BuildZones numbers the children.
    Vec3 c[3];
};

// The twelve corners of the icosahedron and its twenty faces, in the order the zone files number
// them: zone i of level 0 is face i.
std::vector<Triangle> TopLevelTriangles()
{
    // g is the golden ratio, about 1.618. With b = 1/sqrt(1 + g²) ≈ 0.526 and a = b·g ≈ 0.851, we
    // get a² + b² = b²(g² + 1) = 1, so every corner below is a unit vector.
    const double g = (1.0 + std::sqrt(5.0)) / 2.0;
    const double b = 1.0 / std::sqrt(1.0 + g * g);
    const double a = b * g;
    const Vec3 corners[12] = {{a, -b, 0},  {a, b, 0},  {-a, b, 0},  {-a, -b, 0}, {0, a, -b}, {0, a, b},
                              {0, -a, b}, {0, -a, -b}, {-b, 0, a}, {b, 0, a},   {b, 0, -a}, {-b, 0, -a}};
    // These are indices into corners. Each face's position in this table is its zone number, so
    // reordering entries or their corners would misplace every star.
    static const int faces[20][3] = {{1, 0, 10}, {0, 1, 9},  {0, 9, 6},   {9, 8, 6},  {0, 7, 10},
                                     {6, 7, 0},  {7, 6, 3},  {6, 8, 3},   {11, 10, 7}, {7, 3, 11},
                                     {3, 2, 11}, {2, 3, 8},  {10, 11, 4}, {2, 4, 11}, {5, 4, 2},
                                     {2, 8, 5},  {4, 1, 10}, {4, 5, 1},   {5, 9, 1},  {8, 9, 5}};
    std::vector<Triangle> triangles;
    for (const auto& face : faces)
        triangles.push_back({{corners[face[0]], corners[face[1]], corners[face[2]]}});
    return triangles;
}

// Subdivides the icosahedron level times, splitting each triangle into four each time, so level 0
// gives 20 zones, level 1 gives 80 and level 2 gives 320. The children of triangle i get the
// numbers 4i to 4i+3.
ZoneSet BuildZones(int level)
{
    std::vector<Triangle> triangles = TopLevelTriangles();
    for (int l = 0; l < level; ++l) {
        std::vector<Triangle> children;
        children.reserve(triangles.size() * 4);
        for (const Triangle& t : triangles) {
            // Each edge midpoint is pushed back onto the sphere by normalising the sum of its two
            // corners; e0 lies opposite corner 0, e1 opposite corner 1 and e2 opposite corner 2.
            const Vec3 e0 = Normal(Add(t.c[1], t.c[2]));
            const Vec3 e1 = Normal(Add(t.c[2], t.c[0]));
            const Vec3 e2 = Normal(Add(t.c[0], t.c[1]));
            children.push_back({{t.c[0], e2, e1}});
            children.push_back({{e2, t.c[1], e0}});
            children.push_back({{e1, e0, t.c[2]}});
            // The central child is pushed last. The order of these four pushes sets the zone
            // numbering the zone files use.
            children.push_back({{e0, e1, e2}});
        }
        triangles.swap(children);
    }
    ZoneSet zones;
    double largest = 0.0;
    for (const Triangle& t : triangles) {
        // The zone centre is the normalised sum of the three corners.
        const Vec3 c = Normal(Add(Add(t.c[0], t.c[1]), t.c[2]));
        // Crossing the z axis with c gives (-cy, cx, 0), a horizontal vector pointing toward
        // increasing right ascension. axis1 = c × axis0 is then already of unit length and points
        // north, which completes a frame tangent at c.
        const Vec3 axis0 = Normal(Cross({0, 0, 1}, c));
        const Vec3 axis1 = Cross(c, axis0);
        zones.centre.push_back(c);
        zones.axis0.push_back(axis0);
        zones.axis1.push_back(axis1);
        // Writes each corner as h·c + mu0·axis0 + mu1·axis1. Because the axes are perpendicular to
        // c, h is the corner's component along c, and mu/h is its gnomonic coordinate on the
        // tangent plane.
        for (const Vec3& corner : t.c) {
            const double mu0 = Dot(Sub(corner, c), axis0);
            const double mu1 = Dot(Sub(corner, c), axis1);
            const double h = std::sqrt(1.0 - mu0 * mu0 - mu1 * mu1);
            largest = std::max({largest, std::fabs(mu0) / h, std::fabs(mu1) / h});
        }
    }
    // The largest gnomonic coordinate of any corner in any zone maps to 2147483647, so the full
    // int32 range of x0 and x1 covers every zone at this level.
    zones.scale = largest / 2147483647.0;
    return zones;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    // Reads the whole file into memory; an empty file gives an empty vector.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // Drops a trailing carriage return so CRLF files parse the same as LF files and no '\r'
        // ends up in a name or designation.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Assembles a little-endian word byte by byte, so the result does not depend on the host's byte
// order; p must have 4 readable bytes.
std::uint32_t U32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
// Reinterprets the same 32 bits as a two's-complement signed value.
std::int32_t I32(const std::uint8_t* p) { return static_cast<std::int32_t>(U32(p)); }

// One Hipparcos star as decoded from a zone file.
struct HipStar
{
    // HIP number, taken from the low 24 bits of a record's first word.
    std::uint32_t hip = 0;
    double ra = 0.0, dec = 0.0; // degrees
    // v is the visual magnitude, bv is B-V, and parallax is in milliarcseconds, since main
    // computes parsecs as 1000 / parallax.
    double v = 0.0, bv = 0.0, parallax = 0.0;
    // A line index into the spectral file stars_hip_sp_0v0_4.cat.
    int spectral = 0;
};

// Parses a 32-byte header, then one 4-byte star count per zone, then 28-byte records zone after
// zone. A HIP already in stars is skipped, so whichever file main reads first supplies the star;
// any size mismatch throws.
void ReadZoneFile(const std::string& path, int level, std::map<std::uint32_t, HipStar>& stars)
{
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    if (bytes.size() < 32)
        throw std::runtime_error(path + ": shorter than its header");
    const std::uint8_t* p = bytes.data();
    if (U32(p) != kMagic || U32(p + 4) != 0 || U32(p + 8) != 0 || U32(p + 12) != 8 ||
        U32(p + 16) != static_cast<std::uint32_t>(level))
        throw std::runtime_error(path + ": not a Hipparcos zone file of level " + std::to_string(level));
    // Header words 5 to 7 give the magnitude scale in thousandths. Requiring magSteps > 0 keeps
    // the magnitude division below from dividing by zero.
    const double magMin = I32(p + 20), magRange = I32(p + 24), magSteps = I32(p + 28);
    if (magSteps <= 0)
        throw std::runtime_error(path + ": no magnitude steps");
    const ZoneSet zones = BuildZones(level);
    const std::size_t zoneCount = zones.centre.size();
    // Records start after the header and one count per zone; for level 2 that is 32 + 4·320 =
    // 1312.
    std::size_t offset = 32 + 4 * zoneCount;
    if (bytes.size() < offset)
        throw std::runtime_error(path + ": zone counts cut off");
    for (std::size_t zone = 0; zone < zoneCount; ++zone) {
        const std::uint32_t count = U32(p + 32 + 4 * zone);
        // Bounds-checks a whole zone's records before any of them is read; the product is taken in
        // size_t.
        if (bytes.size() < offset + std::size_t(count) * 28)
            throw std::runtime_error(path + ": records cut off");
        for (std::uint32_t i = 0; i < count; ++i, offset += 28) {
            const std::uint8_t* r = p + offset;
            const std::uint32_t hip = U32(r) & 0xFFFFFF;
            // A skipped record still advances offset, because the loop's increment runs on
            // continue; this keeps later records aligned.
            if (hip == 0 || stars.count(hip))
                continue;
            // Tangent-plane offsets from the zone centre. Scaling them, adding them to the centre
            // and normalising inverts the gnomonic projection BuildZones measured.
            const double x0 = I32(r + 4), x1 = I32(r + 8);
            const Vec3 direction =
                Normal(Add(zones.centre[zone], Add(Mul(zones.axis0[zone], zones.scale * x0),
                                                   Mul(zones.axis1[zone], zones.scale * x1))));
            HipStar star;
            star.hip = hip;
            // atan2 gives (-180, 180]; adding 360 to negative values maps right ascension into [0,
            // 360).
            star.ra = std::atan2(direction.y, direction.x) * 180.0 / kPi;
            if (star.ra < 0.0)
                star.ra += 360.0;
            // Rounding can push z slightly past ±1, which would make asin return NaN, so z is
            // clamped first.
            star.dec = std::asin(std::max(-1.0, std::min(1.0, direction.z))) * 180.0 / kPi;
            // The byte maps linearly onto B-V: 0 gives -0.5, 127 gives 3.5 and 255 gives about
            // 7.53.
            star.bv = r[12] * 4.0 / 127.0 - 0.5;
            // For example, with magMin -2000, magRange 9000 and magSteps 255, a byte of 51 gives
            // (-2000 + 1800) / 1000 = -0.2.
            star.v = (magMin + r[13] * magRange / magSteps) / 1000.0;
            // A 16-bit little-endian line number into the spectral file.
            star.spectral = r[14] | r[15] << 8;
            // The stored value is in hundredths of a milliarcsecond; for example, 12986 becomes
            // 129.86 mas, which main turns into about 7.70 pc.
            star.parallax = I32(r + 24) / 100.0;
            stars[hip] = star;
        }
    }
    // The records must end exactly at the end of the file; trailing or misaligned bytes are an
    // error.
    if (offset != bytes.size())
        throw std::runtime_error(path + ": bytes after the last zone");
}

// Ordered alpha to omega; GreekIndex's results, the Swiss Ephemeris abbreviations and the index
// stored in each designation all share this order.
const char* const kGreekNames[24] = {"Alpha", "Beta",    "Gamma", "Delta", "Epsilon", "Zeta",    "Eta",  "Theta",
                                     "Iota",  "Kappa",   "Lambda", "Mu",   "Nu",      "Xi",      "Omicron", "Pi",
                                     "Rho",   "Sigma",   "Tau",   "Upsilon", "Phi",   "Chi",     "Psi",  "Omega"};
// UTF-8 of the Greek small letters alpha to omega (final sigma skipped).
int GreekIndex(const std::string& text, std::size_t& length)
{
    // Decodes only a two-byte UTF-8 sequence whose lead byte is 0xCE or 0xCF; anything shorter or
    // different returns -1.
    const unsigned char lead = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
    if (text.size() < 2 || (lead != 0xCE && lead != 0xCF))
        return -1;
    // For example, "σ" is CF 83, which gives (0x0F << 6) | 0x03 = 0x3C3.
    const int code = (static_cast<unsigned char>(text[0]) & 0x1F) << 6 | (static_cast<unsigned char>(text[1]) & 0x3F);
    length = 2;
    if (code < 0x3B1 || code > 0x3C9 || code == 0x3C2)
        return -1;
    // Skipping final sigma keeps the indices aligned with kGreekNames: alpha 0x3B1 gives 0, sigma
    // 0x3C3 gives 18 - 1 = 17 ("Sigma"), and omega 0x3C9 gives 23.
    return code - 0x3B1 - (code > 0x3C2 ? 1 : 0);
}

// The 88 constellations by their IAU abbreviation.
const std::map<std::string, std::string>& Constellations()
{
    // Built once, on the first call. The keys are case-sensitive (for example "CVn"), and the
    // Latin values are the texts stored in the records and matched by both checks.
    static const std::map<std::string, std::string> names = {
        {"And", "Andromeda"},       {"Ant", "Antlia"},           {"Aps", "Apus"},
        {"Aqr", "Aquarius"},        {"Aql", "Aquila"},           {"Ara", "Ara"},
        {"Ari", "Aries"},           {"Aur", "Auriga"},           {"Boo", "Bootes"},
        {"Cae", "Caelum"},          {"Cam", "Camelopardalis"},   {"Cnc", "Cancer"},
        {"CVn", "Canes Venatici"},  {"CMa", "Canis Major"},      {"CMi", "Canis Minor"},
        {"Cap", "Capricornus"},     {"Car", "Carina"},           {"Cas", "Cassiopeia"},
        {"Cen", "Centaurus"},       {"Cep", "Cepheus"},          {"Cet", "Cetus"},
        {"Cha", "Chamaeleon"},      {"Cir", "Circinus"},         {"Col", "Columba"},
        {"Com", "Coma Berenices"},  {"CrA", "Corona Australis"}, {"CrB", "Corona Borealis"},
        {"Crv", "Corvus"},          {"Crt", "Crater"},           {"Cru", "Crux"},
        {"Cyg", "Cygnus"},          {"Del", "Delphinus"},        {"Dor", "Dorado"},
        {"Dra", "Draco"},           {"Equ", "Equuleus"},         {"Eri", "Eridanus"},
        {"For", "Fornax"},          {"Gem", "Gemini"},           {"Gru", "Grus"},
        {"Her", "Hercules"},        {"Hor", "Horologium"},       {"Hya", "Hydra"},
        {"Hyi", "Hydrus"},          {"Ind", "Indus"},            {"Lac", "Lacerta"},
        {"Leo", "Leo"},             {"LMi", "Leo Minor"},        {"Lep", "Lepus"},
        {"Lib", "Libra"},           {"Lup", "Lupus"},            {"Lyn", "Lynx"},
        {"Lyr", "Lyra"},            {"Men", "Mensa"},            {"Mic", "Microscopium"},
        {"Mon", "Monoceros"},       {"Mus", "Musca"},            {"Nor", "Norma"},
        {"Oct", "Octans"},          {"Oph", "Ophiuchus"},        {"Ori", "Orion"},
        {"Pav", "Pavo"},            {"Peg", "Pegasus"},          {"Per", "Perseus"},
        {"Phe", "Phoenix"},         {"Pic", "Pictor"},           {"Psc", "Pisces"},
        {"PsA", "Piscis Austrinus"}, {"Pup", "Puppis"},          {"Pyx", "Pyxis"},
        {"Ret", "Reticulum"},       {"Sge", "Sagitta"},          {"Sgr", "Sagittarius"},
        {"Sco", "Scorpius"},        {"Scl", "Sculptor"},         {"Sct", "Scutum"},
        {"Ser", "Serpens"},         {"Sex", "Sextans"},          {"Tau", "Taurus"},
        {"Tel", "Telescopium"},     {"Tri", "Triangulum"},       {"TrA", "Triangulum Australe"},
        {"Tuc", "Tucana"},          {"UMa", "Ursa Major"},       {"UMi", "Ursa Minor"},
        {"Vel", "Vela"},            {"Vir", "Virgo"},            {"Vol", "Volans"},
        {"Vul", "Vulpecula"}};
    return names;
}

// What a star's designations give: its constellation, Bayer letter (0-23, -1 none) and index.
struct Designation
{
    std::string constellation;
    // -1 means no Bayer letter; otherwise this is an index into kGreekNames.
    int letter = -1;
    // 0 means no index; otherwise a single digit from 1 to 9.
    int index = 0;
};

// "α1_Cen" or "3_Lyr": the part before '_' and the constellation after it.
bool ParseDesignation(const std::string& text, Designation& designation)
{
    // The last underscore separates the head from the constellation abbreviation.
    const std::size_t underscore = text.rfind('_');
    if (underscore == std::string::npos)
        return false;
    const auto constellation = Constellations().find(text.substr(underscore + 1));
    // An unknown abbreviation rejects the whole line, so its star gets no constellation at all.
    if (constellation == Constellations().end())
        return false;
    // Resets every field so nothing from an earlier use of the caller's object survives.
    designation = Designation();
    designation.constellation = constellation->second;
    const std::string head = text.substr(0, underscore);
    std::size_t length = 0;
    const int letter = GreekIndex(head, length);
    // A head that is not a Greek letter, such as "3", still counts: the result carries the
    // constellation with letter -1.
    if (letter < 0)
        return true;
    designation.letter = letter;
    const std::string rest = head.substr(length);
    // Only a single digit 1 to 9 after the letter becomes the index; "α1" gives 1, while a longer
    // suffix leaves 0.
    if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '9')
        designation.index = rest[0] - '0';
    return true;
}

std::string Trim(const std::string& text)
{
    // Trims spaces and tabs only; a line made entirely of them returns an empty string.
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// name.fab: "HIP|designation" lines; a Bayer designation wins over a numbered one.
std::map<std::uint32_t, Designation> ReadDesignations(const std::string& path)
{
    std::map<std::uint32_t, Designation> designations;
    for (const std::string& line : ReadLines(path)) {
        const std::size_t bar = line.find('|');
        // Skips lines with no '|', blank lines and lines whose first non-blank character is '#'.
        if (bar == std::string::npos || Trim(line).empty() || Trim(line)[0] == '#')
            continue;
        // strtoul stops at the first non-digit, so a missing or non-numeric HIP gives 0 and the
        // line is dropped below.
        const std::uint32_t hip = static_cast<std::uint32_t>(std::strtoul(line.substr(0, bar).c_str(), nullptr, 10));
        Designation designation;
        if (hip == 0 || !ParseDesignation(Trim(line.substr(bar + 1)), designation))
            continue;
        const auto found = designations.find(hip);
        // The first designation of a HIP is kept. A Bayer one replaces an earlier numbered one,
        // but a second Bayer designation never replaces the first.
        if (found == designations.end() || (found->second.letter < 0 && designation.letter >= 0))
            designations[hip] = designation;
    }
    return designations;
}

// star_names.fab: "HIP|_("Name") references"; the first name of a HIP is its proper name.
std::map<std::uint32_t, std::string> ReadProperNames(const std::string& path)
{
    std::map<std::uint32_t, std::string> names;
    for (const std::string& line : ReadLines(path)) {
        const std::size_t bar = line.find('|');
        const std::size_t open = line.find("_(\"");
        // Trim(line) is non-empty here because the line holds a '|', so indexing its first
        // character stays in bounds.
        if (bar == std::string::npos || open == std::string::npos || Trim(line)[0] == '#')
            continue;
        // The name runs from just after `_("` to the next `")`; for example, `12345|_("Name") 1`
        // gives Name.
        const std::size_t close = line.find("\")", open + 3);
        if (close == std::string::npos)
            continue;
        const std::uint32_t hip = static_cast<std::uint32_t>(std::strtoul(line.substr(0, bar).c_str(), nullptr, 10));
        // A zero HIP is dropped, and later lines for the same HIP are ignored.
        if (hip != 0 && !names.count(hip))
            names[hip] = line.substr(open + 3, close - open - 3);
    }
    return names;
}

// cross-id.dat: HIP, component, SAO, HD, HR separated by tabs; the first line of a HIP counts.
std::map<std::uint32_t, std::uint32_t> ReadHdNumbers(const std::string& path)
{
    std::map<std::uint32_t, std::uint32_t> hd;
    for (const std::string& line : ReadLines(path)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::size_t start = 0;
        // Splits on every tab and keeps empty fields, so each field keeps its column position even
        // when some columns are blank.
        for (;;) {
            const std::size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        // The HD number is the fourth field, so shorter lines are skipped.
        if (fields.size() < 4)
            continue;
        const std::uint32_t hip = static_cast<std::uint32_t>(std::strtoul(fields[0].c_str(), nullptr, 10));
        const std::uint32_t number = static_cast<std::uint32_t>(std::strtoul(fields[3].c_str(), nullptr, 10));
        // A zero or non-numeric HD is ignored; such a star gets HD 0 in its record.
        if (hip != 0 && number != 0 && !hd.count(hip))
            hd[hip] = number;
    }
    return hd;
}

std::uint32_t ColourFromBV(double bv)
{
    // B-V from ReadZoneFile is at least -0.5, so both denominators stay at least 0.16. For B-V =
    // 0: 4600 · (1/1.7 + 1/0.62) ≈ 10125 K, so t ≈ 101.25.
    const double kelvin = 4600.0 * (1.0 / (0.92 * bv + 1.7) + 1.0 / (0.92 * bv + 0.62));
    const double t = kelvin / 100.0;
    double red, green, blue;
    if (t <= 66.0) {
        red = 255.0;
        green = 99.4708025861 * std::log(t) - 161.1195681661;
    } else {
        // For t = 101.25 this gives red ≈ 329.7 · 41.25^-0.1332 ≈ 201 and green ≈ 288.1 ·
        // 41.25^-0.0755 ≈ 218, with blue 255, so the colour is 0x00C9DAFF.
        red = 329.698727446 * std::pow(t - 60.0, -0.1332047592);
        green = 288.1221695283 * std::pow(t - 60.0, -0.0755148492);
    }
    if (t >= 66.0)
        blue = 255.0;
    else if (t <= 19.0)
        blue = 0.0;
    else
        blue = 138.5177312231 * std::log(t - 10.0) - 305.0447927307;
    // Clamping to 0..255 before rounding keeps every channel in one byte, which leaves the high
    // byte zero as CheckLayout demands.
    const auto byte = [](double value) {
        return static_cast<std::uint32_t>(std::lround(std::max(0.0, std::min(255.0, value))));
    };
    return byte(red) << 16 | byte(green) << 8 | byte(blue);
}

void PutFloat(std::vector<std::uint8_t>& out, double value)
{
    // Narrows to single precision; the record stores the float's IEEE bits, which F32 turns back
    // into a float.
    const float single = static_cast<float>(value);
    std::uint32_t bits;
    std::memcpy(&bits, &single, 4);
    Put32(out, bits);
}

// size bytes: the text cut to size - 1, NUL-terminated and zero-padded.
void PutText(std::vector<std::uint8_t>& out, const std::string& text, std::size_t size)
{
    // Cutting to size - 1 bytes always leaves room for at least one zero byte, so size must be at
    // least 1. For example, a 20-byte name in an 18-byte field keeps 17 bytes and 1 zero.
    const std::string cut = text.substr(0, std::min(text.size(), size - 1));
    out.insert(out.end(), cut.begin(), cut.end());
    // Pads with zeros so each text always takes exactly size bytes and later offsets stay fixed.
    out.insert(out.end(), size - cut.size(), 0);
}

// A record read back from the written bytes, for the checks.
struct Record
{
    std::uint32_t hd;
    float ra, dec, v;
    std::uint32_t colour;
    // Each text is read up to its first zero byte; CheckLayout makes sure one exists inside its
    // field.
    std::string spectral, constellation, letter, name;
    int index;
};

bool Terminated(const std::uint8_t* field, std::size_t size)
{
    // True when a zero byte occurs within the field's size bytes.
    return std::memchr(field, 0, size) != nullptr;
}

float F32(const std::uint8_t* p)
{
    const std::uint32_t bits = U32(p);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

std::vector<Record> CheckLayout(const std::vector<std::uint8_t>& bytes)
{
    // An empty buffer, or one with a partial record, fails before anything is decoded.
    if (bytes.empty() || bytes.size() % kRecordSize != 0)
        throw std::runtime_error("the catalogue's size " + std::to_string(bytes.size()) + " is not a multiple of 92");
    std::vector<Record> records;
    for (std::size_t offset = 0; offset < bytes.size(); offset += kRecordSize) {
        const std::uint8_t* r = bytes.data() + offset;
        // The text fields sit at offsets 32 (13 bytes), 45 (20), 65 (8) and 74 (18). Confirming a
        // terminator inside each one lets the char-pointer string constructions below stay within
        // the record.
        if (!Terminated(r + 32, 13) || !Terminated(r + 45, 20) || !Terminated(r + 65, 8) || !Terminated(r + 74, 18))
            throw std::runtime_error("record " + std::to_string(offset / kRecordSize) + " has an unterminated text");
        if ((U32(r + 28) & 0xFF000000u) != 0)
            throw std::runtime_error("record " + std::to_string(offset / kRecordSize) + " has a colour high byte");
        // The index is the byte at offset 73. Absolute magnitude, distance and the size value
        // (offsets 16 to 27) are not read back.
        records.push_back({U32(r), F32(r + 4), F32(r + 8), F32(r + 12), U32(r + 28),
                           reinterpret_cast<const char*>(r + 32), reinterpret_cast<const char*>(r + 45),
                           reinterpret_cast<const char*>(r + 65), reinterpret_cast<const char*>(r + 74), r[73]});
    }
    return records;
}

struct KnownStar
{
    std::uint32_t hd;
    double ra, dec, v; // NaN: not checked
    // A null pointer means that text is not checked.
    const char *spectral, *constellation, *letter;
    int index; // -1: not checked
    const char* name;
};

void CheckKnownStars(const std::vector<Record>& records)
{
    const double n = std::nan("");
    // Each entry is matched by HD number; only the fields that are not NaN, null or -1 are
    // compared.
    const KnownStar known[] = {
        {172167, 279.2347, 38.7837, 0.00, "A0Va", "Lyra", "Alpha", -1, "Vega"},
        {128620, n, n, n, nullptr, nullptr, "Alpha", 1, "Rigil Kentaurus"},
        {39801, n, n, n, "M1-M2Ia-Iab", nullptr, nullptr, -1, nullptr},
    };
    for (const KnownStar& star : known) {
        // A linear search that takes the first record with this HD number.
        const auto found = std::find_if(records.begin(), records.end(),
                                        [&](const Record& record) { return record.hd == star.hd; });
        const std::string what = "HD " + std::to_string(star.hd);
        if (found == records.end())
            throw std::runtime_error(what + " is missing");
        // Right ascension and declination must each lie within 0.001 degrees of the expected
        // values.
        if (!std::isnan(star.ra) && (std::fabs(found->ra - star.ra) > 0.001 || std::fabs(found->dec - star.dec) > 0.001))
            throw std::runtime_error(what + " is misplaced");
        if (!std::isnan(star.v) && std::fabs(found->v - star.v) > 0.005)
            throw std::runtime_error(what + " has magnitude " + std::to_string(found->v));
        // Texts must match exactly. On any mismatch, all four texts and the index are reported so
        // the wrong one can be seen.
        if ((star.spectral && found->spectral != star.spectral) ||
            (star.constellation && found->constellation != star.constellation) ||
            (star.letter && found->letter != star.letter) || (star.index >= 0 && found->index != star.index) ||
            (star.name && found->name != star.name))
            throw std::runtime_error(what + " has wrong texts (\"" + found->spectral + "\", \"" + found->constellation +
                                     "\", \"" + found->letter + "\", " + std::to_string(found->index) + ", \"" +
                                     found->name + "\")");
    }
}

// The Swiss Ephemeris list names stars by abbreviated Greek letters ("alLyr", "al-1Cap"): bright
// Bayer stars must land where it puts them.
void CheckAgainstFixedStars(const std::string& path, const std::vector<Record>& records)
{
    // Same order as kGreekNames. Omicron and omega need three letters because they share "om".
    static const char* const abbreviations[24] = {"al", "be", "ga", "de", "ep", "ze", "et", "th",
                                                  "io", "ka", "la", "mu", "nu", "xi", "omi", "pi",
                                                  "rh", "si", "ta", "up", "ph", "ch", "ps", "ome"};
    std::map<std::string, const Record*> byDesignation;
    // Only records with a Bayer letter and magnitude below 3 are compared. The key has the form
    // "Alpha/0/Lyra"; when two records share a key, the later one (the higher HIP) wins.
    for (const Record& record : records)
        if (!record.letter.empty() && record.v < 3.0f)
            byDesignation[record.letter + "/" + std::to_string(record.index) + "/" + record.constellation] = &record;
    std::map<std::string, std::string> latinByAbbreviation = Constellations();
    int compared = 0;
    double worst = 0.0;
    std::string worstName;
    for (const std::string& line : ReadLines(path)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::stringstream stream(line);
        // Fields are split on commas and trimmed. Field 1 is the code, fields 3 to 5 give right
        // ascension in h m s, and fields 6 to 8 give declination in d m s.
        for (std::string field; std::getline(stream, field, ',');)
            fields.push_back(Trim(field));
        if (fields.size() < 9)
            continue;
        const std::string& code = fields[1];
        int letter = -1;
        std::size_t length = 0;
        for (int i = 0; i < 24; ++i) {
            const std::size_t size = std::strlen(abbreviations[i]);
            // The longest abbreviation that prefixes the code wins, and at least three characters
            // must follow it, leaving room for a constellation abbreviation.
            if (code.compare(0, size, abbreviations[i]) == 0 && size > length && code.size() > size + 2) {
                letter = i;
                length = size;
            }
        }
        if (letter < 0)
            continue;
        int index = 0;
        std::string rest = code.substr(length);
        // An optional "-digit" after the letter is the index; for example, "al-1Cap" gives index 1
        // with rest "Cap", so the key becomes "Alpha/1/Capricornus".
        if (rest.size() > 2 && rest[0] == '-' && rest[1] >= '1' && rest[1] <= '9') {
            index = rest[1] - '0';
            rest = rest.substr(2);
        }
        const auto constellation = latinByAbbreviation.find(rest);
        if (constellation == latinByAbbreviation.end())
            continue;
        const auto found = byDesignation.find(std::string(kGreekNames[letter]) + "/" + std::to_string(index) + "/" +
                                              constellation->second);
        if (found == byDesignation.end())
            continue;
        // Hours are turned into degrees by multiplying by 15; for example, 18h 36m 56.3s ≈ 18.6156
        // h ≈ 279.23 degrees.
        const double ra = (std::atof(fields[3].c_str()) + std::atof(fields[4].c_str()) / 60.0 +
                           std::atof(fields[5].c_str()) / 3600.0) * 15.0;
        const double decAbs = std::fabs(std::atof(fields[6].c_str())) + std::atof(fields[7].c_str()) / 60.0 +
                              std::atof(fields[8].c_str()) / 3600.0;
        // The sign is read from the degree text rather than from its value, so "-0, 30, 0" gives
        // -0.5 rather than +0.5.
        const double dec = fields[6].find('-') != std::string::npos ? -decAbs : decAbs;
        const auto unit = [](double raDeg, double decDeg) {
            const double a = raDeg * kPi / 180.0, d = decDeg * kPi / 180.0;
            return Vec3{std::cos(d) * std::cos(a), std::cos(d) * std::sin(a), std::sin(d)};
        };
        const double cosine = Dot(unit(ra, dec), unit(found->second->ra, found->second->dec));
        // The angle between the two unit vectors; clamping keeps acos defined when rounding pushes
        // the dot product past ±1.
        const double separation = std::acos(std::max(-1.0, std::min(1.0, cosine))) * 180.0 / kPi;
        ++compared;
        if (separation > worst) {
            worst = separation;
            worstName = code;
        }
    }
    std::printf("gen_stars: %d bright stars compared with %s, largest offset %.4f deg (%s)\n", compared,
                path.c_str(), worst, worstName.c_str());
    // The check passes only if at least 50 stars matched and none is more than 0.05 degrees away.
    if (compared < 50 || worst > 0.05)
        throw std::runtime_error("the positions disagree with " + path);
}
} // namespace

int main(int argc, char** argv)
{
    // Usage errors exit with status 2; every other failure exits with 1.
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: gen_stars STARS_FOLDER STAR_NAMES_FILE OUTPUT [SEFSTARS_FILE]\n");
        return 2;
    }
    try {
        const std::string folder = argv[1];
        std::map<std::uint32_t, HipStar> stars;
        // Levels are read from 0 to 2, and ReadZoneFile skips HIPs it has already seen, so each
        // star comes from the lowest level that lists it.
        ReadZoneFile(folder + "/stars_0_0v0_8.cat", 0, stars);
        ReadZoneFile(folder + "/stars_1_0v0_8.cat", 1, stars);
        ReadZoneFile(folder + "/stars_2_0v0_8.cat", 2, stars);
        const std::vector<std::string> spectral = ReadLines(folder + "/stars_hip_sp_0v0_4.cat");
        const std::map<std::uint32_t, std::uint32_t> hd = ReadHdNumbers(folder + "/cross-id.dat");
        const std::map<std::uint32_t, Designation> designations = ReadDesignations(folder + "/name.fab");
        const std::map<std::uint32_t, std::string> names = ReadProperNames(argv[2]);

        std::vector<std::uint8_t> out;
        out.reserve(stars.size() * kRecordSize);
        // The std::map iterates in ascending HIP order, which gives the record order.
        for (const auto& entry : stars) {
            const HipStar& star = entry.second;
            const auto number = hd.find(star.hip);
            // Parsecs are 1000 / parallax in mas; for example, 129.86 mas gives about 7.70 pc. A
            // zero or negative parallax gets 10000000.
            const double distance = star.parallax > 0.0 ? 1000.0 / star.parallax : 10000000.0;
            const auto designation = designations.find(star.hip);
            const auto name = names.find(star.hip);
            Put32(out, number == hd.end() ? 0 : number->second);
            PutFloat(out, star.ra);
            PutFloat(out, star.dec);
            PutFloat(out, star.v);
            // Absolute magnitude M = v + 5 - 5·log10(d). For example, v = 0.03 at 7.7 pc gives
            // 0.03 + 5 - 4.43 ≈ 0.60; the fallback distance gives v - 30.
            PutFloat(out, star.v + 5.0 - 5.0 * std::log10(distance));
            PutFloat(out, distance);
            PutFloat(out, 0.0);
            Put32(out, ColourFromBV(star.bv));
            // A line number beyond the end of the spectral file gives an empty spectral class.
            PutText(out, star.spectral < static_cast<int>(spectral.size()) ? spectral[star.spectral] : "", 13);
            PutText(out, designation == designations.end() ? "" : designation->second.constellation, 20);
            const bool bayer = designation != designations.end() && designation->second.letter >= 0;
            PutText(out, bayer ? kGreekNames[designation->second.letter] : "", 8);
            // The index byte is written for every star and is 0 when the star has no Bayer letter,
            // which keeps the name field at offset 74.
            out.push_back(static_cast<std::uint8_t>(bayer ? designation->second.index : 0));
            PutText(out, name == names.end() ? "" : name->second, 18);
        }
        // Every check runs on the bytes in memory before OUTPUT is opened, so a failing check
        // throws before any file is created or overwritten.
        const std::vector<Record> records = CheckLayout(out);
        CheckKnownStars(records);
        if (argc == 5)
            CheckAgainstFixedStars(argv[4], records);

        std::FILE* file = std::fopen(argv[3], "wb");
        if (!file) {
            std::perror(argv[3]);
            return 1;
        }
        // fclose is checked as well as fwrite, because buffered data may only fail to reach the
        // file when it is flushed at close.
        const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
        if (std::fclose(file) != 0 || !written) {
            std::fprintf(stderr, "gen_stars: writing %s failed\n", argv[3]);
            // A partly written catalogue is deleted rather than left behind.
            std::remove(argv[3]);
            return 1;
        }
        std::printf("gen_stars: %zu stars written to %s\n", records.size(), argv[3]);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "gen_stars: %s\n", error.what());
        return 1;
    }
}
