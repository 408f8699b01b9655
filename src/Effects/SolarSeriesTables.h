// The earth's abridged VSOP87 series and the nutation terms, as published in Meeus,
// "Astronomical Algorithms" (Appendix III, planet Earth; Table 22.A). Constant data only.
#pragma once

// One term A cos(B + C tau).
struct VsopTerm
{
    double a;
    double b;
    double c;
};

// Fixed slots per sub-series; only the first count slots of each are terms.
constexpr int kEarthLongitudeSlots = 64;
constexpr int kEarthLatitudeSlots = 5;
constexpr int kEarthRadiusSlots = 40;
constexpr int kEarthLongitudeSeries = 6;
constexpr int kEarthLatitudeSeries = 2;
constexpr int kEarthRadiusSeries = 5;

extern const VsopTerm kEarthLongitudeTerms[kEarthLongitudeSeries][kEarthLongitudeSlots];
extern const int kEarthLongitudeCounts[kEarthLongitudeSeries];
extern const VsopTerm kEarthLatitudeTerms[kEarthLatitudeSeries][kEarthLatitudeSlots];
extern const int kEarthLatitudeCounts[kEarthLatitudeSeries];
extern const VsopTerm kEarthRadiusTerms[kEarthRadiusSeries][kEarthRadiusSlots];
extern const int kEarthRadiusCounts[kEarthRadiusSeries];

// Multipliers of D, M, M', F and Omega, and the coefficients a, b (longitude) and c, d
// (obliquity) in units of 0.0001 arc second.
struct NutationRow
{
    int d;
    int m;
    int mPrime;
    int f;
    int omega;
    double a;
    double b;
    double c;
    double dT;
};

constexpr int kNutationRowCount = 63;
extern const NutationRow kNutationRows[kNutationRowCount];
