#include "Utilities/URL/URLValidator.h"

#include <QCoreApplication>
#include <QUrl>

const URLValidator& URLValidator::shared()
{
    static const URLValidator validator;
    return validator;
}

std::optional<QString> URLValidator::problem(const std::optional<QString>& text) const
{
    const auto said = [](const char* message) {
        return std::optional<QString>(QCoreApplication::translate("URLValidator", message));
    };
    if (!text || text->trimmed().isEmpty())
        return said("Enter the web address of a page with audio or video.");
    const QUrl url(*text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return said("Only web addresses that start with http:// or https:// can be downloaded.");
    if (!url.isValid() || url.host().isEmpty() || !text->contains(QLatin1String("://")))
        return said("This web address is incomplete or contains characters that are not allowed. Check it and try "
                    "again.");
    return std::nullopt;
}
