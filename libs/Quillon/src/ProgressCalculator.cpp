#include "ProgressCalculator.h"

namespace Quillon {

double FlatProgressCalculator::progressTo(double fraction) const
{
    return fraction;
}

double FlatProgressCalculator::progressBy(double increment, double from) const
{
    return (Decimal::fromDouble(from) + Decimal::fromDouble(increment)).toDouble();
}

SubstageProgressCalculator::SubstageProgressCalculator(double startingPoint, double portion)
    : m_startingPoint(Decimal::fromDouble(startingPoint))
    , m_portion(Decimal::fromDouble(portion))
{
}

double SubstageProgressCalculator::progressTo(double fraction) const
{
    return (m_startingPoint + m_portion * Decimal::fromDouble(fraction)).toDouble();
}

double SubstageProgressCalculator::progressBy(double increment, double from) const
{
    return (Decimal::fromDouble(from) + m_portion * Decimal::fromDouble(increment)).toDouble();
}

} // namespace Quillon
