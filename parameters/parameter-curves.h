// SPDX-License-Identifier: GPL-3.0-or-later
// The mappings between a parameter's normalized value (0..1) and its plain value in its unit. These
// are the one definition used by the controller's parameters, the processor's settings conversion
// and the preset writer; plain arithmetic without state or allocation, callable from any thread.
#pragma once

#include <cmath>

namespace VandrelKX {

enum class CurveShape { linear, logarithmic };

// One distinct curve. The reciprocals are stored rather than divided by, because the products decide
// the last bit of stored normalized values (24 on 0..40 gives 0.6000000000000001).
struct CurveDefinition {
    double minimum;
    double maximum;
    CurveShape shape;
    double reciprocal;      // 1 / (max - min), or 1 / ln(max / min)
    double minimumInverse;  // 1 / min for logarithmic curves; 1 when min is 1
};

// Normalized input: above 1 gives 1, anything not at least 0 (NaN included) gives 0.
constexpr double clampNormalized(double normalized) noexcept {
    if (normalized > 1.0) return 1.0;
    if (normalized >= 0.0) return normalized;
    return 0.0;
}

// Plain input: above max gives max, anything not at least min (NaN included) gives min.
constexpr double clampPlain(double plain, double minimum, double maximum) noexcept {
    if (plain > maximum) return maximum;
    if (plain >= minimum) return plain;
    return minimum;
}

template <CurveDefinition C>
double curveToPlain(double normalized) noexcept {
    const double c = clampNormalized(normalized);
    if constexpr (C.shape == CurveShape::linear)
        return c * (C.maximum - C.minimum) + C.minimum;
    else
        return std::pow(C.maximum / C.minimum, c) * C.minimum;
}

template <CurveDefinition C>
double curveToNormalized(double plain) noexcept {
    const double x = clampPlain(plain, C.minimum, C.maximum);
    if constexpr (C.shape == CurveShape::linear)
        return (x - C.minimum) * C.reciprocal;
    else if constexpr (C.minimumInverse == 1.0)
        return std::log(x) * C.reciprocal;
    else
        return std::log(x * C.minimumInverse) * C.reciprocal;
}

using CurveFunction = double (*)(double) noexcept;

// A curve with its two directions, as the parameter objects and the conversions take it.
struct ParameterCurve {
    double minimum;
    double maximum;
    CurveShape shape;
    CurveFunction toPlain;
    CurveFunction toNormalized;
};

template <CurveDefinition C>
inline constexpr ParameterCurve makeCurve{C.minimum, C.maximum, C.shape, &curveToPlain<C>, &curveToNormalized<C>};

namespace curves {

inline constexpr ParameterCurve decibelsMinus60To0 =
    makeCurve<CurveDefinition{-60.0, 0.0, CurveShape::linear, 0.016666666666666666, 1.0}>;
inline constexpr ParameterCurve ratio1To20 =
    makeCurve<CurveDefinition{1.0, 20.0, CurveShape::logarithmic, 0.33380820069533407, 1.0}>;
inline constexpr ParameterCurve milliseconds0p05To250 =
    makeCurve<CurveDefinition{0.05, 250.0, CurveShape::logarithmic, 0.11740957114930958, 20.0}>;
inline constexpr ParameterCurve milliseconds5To2500 =
    makeCurve<CurveDefinition{5.0, 2500.0, CurveShape::logarithmic, 0.1609111924940025, 0.2}>;
inline constexpr ParameterCurve decibels0To24 =
    makeCurve<CurveDefinition{0.0, 24.0, CurveShape::linear, 0.041666666666666664, 1.0}>;
inline constexpr ParameterCurve decibels0To40 = makeCurve<CurveDefinition{0.0, 40.0, CurveShape::linear, 0.025, 1.0}>;
inline constexpr ParameterCurve milliseconds0To10 = makeCurve<CurveDefinition{0.0, 10.0, CurveShape::linear, 0.1, 1.0}>;
inline constexpr ParameterCurve percent0To100 = makeCurve<CurveDefinition{0.0, 100.0, CurveShape::linear, 0.01, 1.0}>;
inline constexpr ParameterCurve decibelsMinus12To24 =
    makeCurve<CurveDefinition{-12.0, 24.0, CurveShape::linear, 0.027777777777777776, 1.0}>;
inline constexpr ParameterCurve hertz20To20000 =
    makeCurve<CurveDefinition{20.0, 20000.0, CurveShape::logarithmic, 0.14476482730108395, 0.05}>;
inline constexpr ParameterCurve decibelsMinus24To24 =
    makeCurve<CurveDefinition{-24.0, 24.0, CurveShape::linear, 0.020833333333333332, 1.0}>;
inline constexpr ParameterCurve milliseconds1To250 =
    makeCurve<CurveDefinition{1.0, 250.0, CurveShape::logarithmic, 0.18111148749870565, 1.0}>;
inline constexpr ParameterCurve milliseconds10To2500 =
    makeCurve<CurveDefinition{10.0, 2500.0, CurveShape::logarithmic, 0.18111148749870565, 0.1}>;
inline constexpr ParameterCurve octaves1over24To2 =
    makeCurve<CurveDefinition{0.041666666666666664, 2.0, CurveShape::logarithmic, 0.25831776680732876, 24.0}>;

}  // namespace curves
}  // namespace VandrelKX
