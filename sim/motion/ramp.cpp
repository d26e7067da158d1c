/*
 * Evaluates each ramp shape in closed form, from its acceleration curve integrated once and twice.
 * The constructor settles param_ and mean_ first because area_end_ is worked out from both.
 * Fraction and Area hold u within 0 to 1 and divide by the mean, and RampTime and RampDistance
 * scale the unit curve to seconds and counts.
 */
#include "ramp.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kynsim::ctrl {

namespace {

double Clamp01(double u) noexcept { return std::clamp(u, 0.0, 1.0); }

}  // namespace

RampCurve::RampCurve(RampShape shape) noexcept : kind_(shape.kind) {
    switch (kind_) {
        case RampKind::Linear: break;
        case RampKind::Cosine: mean_ = 2.0 / std::numbers::pi; break;
        case RampKind::Parabolic:
            // alpha(u) = 1 - (1 - c) u: the acceleration falls to c of its peak.
            param_ = shape.factor == 0 ? 0.0 : 1.0 / shape.factor;
            // Factor 3 gives c = 1/3 and a mean of 2/3; factor 0 gives c = 0 and a mean of 1/2, so
            // that ramp takes twice as long as a linear one.
            mean_ = (1.0 + param_) / 2.0;
            break;
        case RampKind::SCurve:
            // alpha rises over the first h of the ramp and falls over the last h.
            param_ = std::clamp(shape.factor, 1, 10) / 20.0;
            // The clamp holds h between 0.05 and 0.5, so the divisions by h stay defined; at 0.5
            // the flat middle vanishes.
            mean_ = 1.0 - param_;
            break;
    }
    area_end_ = SecondArea(1.0) / mean_;
}

double RampCurve::AccelerationArea(double u) const noexcept {
    switch (kind_) {
        case RampKind::Linear: return u;
        case RampKind::Cosine: return mean_ * (1.0 - std::cos(std::numbers::pi * u)) / 2.0;
        case RampKind::Parabolic: return u - (1.0 - param_) * u * u / 2.0;
        case RampKind::SCurve: {
            const double h = param_;
            if (u <= h) return u * u / (2.0 * h);
            if (u <= 1.0 - h) return h / 2.0 + (u - h);
            const double rest = 1.0 - u;
            // The area still to come is taken from the total 1 - h. At u = 1 - h this gives 1 -
            // 1.5h, as the middle piece does, so the velocity has no jump.
            return 1.0 - h - rest * rest / (2.0 * h);
        }
    }
    return u;
}

double RampCurve::SecondArea(double u) const noexcept {
    switch (kind_) {
        case RampKind::Linear: return u * u / 2.0;
        case RampKind::Cosine:
            return mean_ * (u - std::sin(std::numbers::pi * u) / std::numbers::pi) / 2.0;
        case RampKind::Parabolic: return u * u / 2.0 - (1.0 - param_) * u * u * u / 6.0;
        case RampKind::SCurve: {
            const double h = param_;
            if (u <= h) return u * u * u / (6.0 * h);
            const double middle_end = 1.0 - h;
            const auto middle = [h](double w) {
                return h * h / 6.0 + (w - h) * h / 2.0 + (w - h) * (w - h) / 2.0;
            };
            if (u <= middle_end) return middle(u);
            const double rest = 1.0 - u;
            return middle(middle_end) + (1.0 - h) * (u - middle_end) -
                   (h * h * h - rest * rest * rest) / (6.0 * h);
        }
    }
    return u * u / 2.0;
}

double RampCurve::Fraction(double u) const noexcept { return AccelerationArea(Clamp01(u)) / mean_; }

double RampCurve::Area(double u) const noexcept { return SecondArea(Clamp01(u)) / mean_; }

double RampTime(const RampCurve& curve, double acceleration, double low, double high) noexcept {
    return (high - low) / (acceleration * curve.MeanAcceleration());
}

double RampDistance(const RampCurve& curve, double acceleration, double low, double high) noexcept {
    // The bracket is the mean speed: a linear ramp from 0 to 1000 at 2000 takes 0.5 s and covers
    // 250 counts.
    return RampTime(curve, acceleration, low, high) * (low + (high - low) * curve.AreaAtEnd());
}

}  // namespace kynsim::ctrl
