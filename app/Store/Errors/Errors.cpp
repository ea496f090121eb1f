/*
 * Builds the store's errors: each factory pairs a case with its payload and composes the readable
 * text, which the private constructor hands to the base class.
 */
#include "Store/Errors/Errors.h"

namespace Store {

Errors::Errors(Case kind, QString detail, const QString& message)
    : Core::Error(message)
    , m_case(kind)
    , m_detail(std::move(detail))
{
}

Errors Errors::unableToCreateRootDir(const QString& original)
{
    return Errors(Case::unableToCreateRootDir, original,
        QStringLiteral("Unable to create root directory. Original error: ") + original);
}

Errors Errors::inputError(const QString& cause)
{
    return Errors(Case::inputError, cause, QStringLiteral("Unable to process input: ") + cause);
}

Errors Errors::outsideJobDirectory(const QString& address)
{
    return Errors(Case::outsideJobDirectory, address,
        QStringLiteral("The job refers to a file outside its directory, which is not used: ") + address);
}

Errors Errors::invalidTime(const QString& reason)
{
    // The reason is both payload and message with no prefix added, so it must make sense read by
    // itself.
    return Errors(Case::invalidTime, reason, reason);
}

} // namespace Store
