// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/halfband-filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace VandrelKX {

HalfbandDesign designHalfband(double transition, double attenuationDb) noexcept {
    constexpr double pi = std::numbers::pi;
    const double root = std::tan(pi / 4.0 - transition * pi / 2.0);
    const double k = root * root;
    const double kk = std::pow(1.0 - k * k, 0.25);
    const double e = (1.0 - kk) / (1.0 + kk) / 2.0;
    const double q = e + 2.0 * std::pow(e, 5) + 15.0 * std::pow(e, 9) + 150.0 * std::pow(e, 13);

    double a = std::pow(10.0, std::max(attenuationDb, -300.0) / 10.0);
    a = a / (1.0 - a);
    int order = static_cast<int>(std::ceil(std::log(a * a / 16.0) / std::log(q)));
    if (order <= 1) order = 3;
    if (order % 2 == 0) ++order;
    const int count = std::min((order - 1) / 2, static_cast<int>(2 * HalfbandDesign::kMaxSectionsPerPath));

    HalfbandDesign design;
    design.order = order;
    for (int c = 1; c <= count; ++c) {
        double num = 0.0;
        for (int i = 0;; ++i) {
            const double term =
                ((i % 2 == 0) ? 1.0 : -1.0) * std::pow(q, i * (i + 1)) * std::sin((2 * i + 1) * c * pi / order);
            num += term;
            if (std::fabs(term) <= 1e-100 || i > 1000) break;
        }
        num *= std::pow(q, 0.25);
        double den = 0.5;
        for (int i = 1;; ++i) {
            const double term = ((i % 2 == 0) ? 1.0 : -1.0) * std::pow(q, i * i) * std::cos(2 * i * c * pi / order);
            den += term;
            if (std::fabs(term) <= 1e-100 || i > 1000) break;
        }
        const double w = (num / den) * (num / den);
        const double x = std::sqrt((1.0 - w * k) * (1.0 - w / k)) / (1.0 + w);
        const double coefficient = (1.0 - x) / (1.0 + x);
        if (c % 2 == 1)
            design.pathA[design.sectionsA++] = coefficient;
        else
            design.pathB[design.sectionsB++] = coefficient;
    }
    return design;
}

}  // namespace VandrelKX
