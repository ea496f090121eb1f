#pragma once

#include "Decimal.h"

namespace Quillon {

// How reported fractions and increments map onto the activity's bar. All
// arithmetic is decimal, so steps such as 0.1 add up the way people expect.
class ProgressCalculator {
public:
    virtual ~ProgressCalculator() = default;

    virtual double progressTo(double fraction) const = 0;
    virtual double progressBy(double increment, double from) const = 0;
};

// Fractions are the whole bar's.
class FlatProgressCalculator final : public ProgressCalculator {
public:
    double progressTo(double fraction) const override;
    double progressBy(double increment, double from) const override;
};

// Fractions are a sub-stage's: 0…1 covers `portion` of the bar from
// `startingPoint` on.
class SubstageProgressCalculator final : public ProgressCalculator {
public:
    SubstageProgressCalculator(double startingPoint, double portion);

    double progressTo(double fraction) const override;
    double progressBy(double increment, double from) const override;

private:
    Decimal m_startingPoint;
    Decimal m_portion;
};

} // namespace Quillon
