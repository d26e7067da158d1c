// The four ramp shapes of the virtual card as normalised curves. A ramp takes
// the speed from a low value to a high one over a time T; u = t / T runs from
// 0 to 1. Every shape is given by its acceleration curve alpha(u), scaled so
// that its peak is 1: the axis's acceleration setting is always the peak.
//
//   f(u) = A(u) / m      fraction of the speed change reached at u (0 to 1)
//   F(u) = integral of f from 0 to u
//   m    = mean of alpha, so T = (high - low) / (acceleration * m)
//
// A falling ramp is the rising one played backwards, so that the parabolic
// ramp brakes gently at speed and hard near its low end, as it accelerates.
#pragma once

#include <cstdint>

namespace kynsim::ctrl {

enum class RampKind : uint8_t { Cosine, Linear, Parabolic, SCurve };

struct RampShape {
    RampKind kind = RampKind::Linear;
    int32_t factor = 0;  // parabolic: 0 or 3 to 10; S-curve: 1 to 10; otherwise 0
};

inline bool operator==(RampShape a, RampShape b) noexcept {
    return a.kind == b.kind && a.factor == b.factor;
}

// The normalised curve of one shape; cheap to build, built once per ramp.
class RampCurve {
public:
    explicit RampCurve(RampShape shape) noexcept;
    // The linear curve, without a call: every cruise and every unused segment holds one.
    constexpr RampCurve() noexcept = default;

    double MeanAcceleration() const noexcept { return mean_; }  // m
    double Fraction(double u) const noexcept;                   // f(u), rising
    double Area(double u) const noexcept;                       // F(u), rising
    double AreaAtEnd() const noexcept { return area_end_; }     // F(1)
    // The same for the ramp played backwards: g(u) = 1 - f(1 - u).
    double FallingFraction(double u) const noexcept { return 1.0 - Fraction(1.0 - u); }
    double FallingArea(double u) const noexcept { return u - area_end_ + Area(1.0 - u); }

private:
    double AccelerationArea(double u) const noexcept;  // A(u) = integral of alpha
    double SecondArea(double u) const noexcept;        // integral of A

    RampKind kind_ = RampKind::Linear;
    double param_ = 0;  // parabolic: end acceleration share c; S-curve: jerk half-share h
    double mean_ = 1;
    double area_end_ = 0.5;
};

// Time of a ramp between two speeds, and the distance it covers.
double RampTime(const RampCurve& curve, double acceleration, double low, double high) noexcept;
double RampDistance(const RampCurve& curve, double acceleration, double low, double high) noexcept;

}  // namespace kynsim::ctrl
