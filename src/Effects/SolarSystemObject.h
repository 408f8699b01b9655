// CSolarSystemObject: the base of the sky bodies, a body's orbital state (argument of perihelion,
// mean anomaly, ecliptic longitude and latitude, distance) and its solution from mean orbital
// elements by Kepler's equation. It knows neither the scene nor the clock.
#pragma once

class CSolarSystemObject
{
public:
    virtual ~CSolarSystemObject() = default;

    // The elements that change with the day: argument of perihelion and mean anomaly, degrees.
    void SetOrbitAngles(double perihelion, double meanAnomaly);
    // From the node longitude N, inclination i (degrees), semi-major axis a and eccentricity e:
    // longitude and latitude (radians, the longitude plus the offset) and distance (units of a).
    // The argument of perihelion and the mean anomaly are radians afterwards.
    void ComputeFromElements(double node, double inclination, double axis, double eccentricity, double longitudeOffset);

    double GetPerihelion() const { return m_fPerihelion; }
    double GetMeanAnomaly() const { return m_fMeanAnomaly; }
    double GetLongitude() const { return m_fLongitude; }
    double GetLatitude() const { return m_fLatitude; }
    double GetDistance() const { return m_fDistance; }

protected:
    double m_fPerihelion = 0.0;
    double m_fMeanAnomaly = 0.0;
    double m_fLongitude = 0.0;
    double m_fLatitude = 0.0;
    double m_fDistance = 0.0;
};

// Single-precision angle factors of the sky bodies.
constexpr double kBodyDegreesToRadians = 0.017453293005625408;
constexpr double kBodyRadiansToDegrees = 57.29577791868205;
constexpr double kBodyFullTurn = 6.2831854820251465;
// Degrees reduced to [0, 360) by truncation, plus 360 when negative.
double ReduceBodyDegrees(double degrees);
