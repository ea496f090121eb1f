#include "Utilities/URL/URLValidator.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QUrl>

#include <libpsl.h>

namespace {
Q_LOGGING_CATEGORY(lcDownloadView, "orvanta.DownloadView")
} // namespace

const URLValidator& URLValidator::shared()
{
    static const URLValidator validator;
    return validator;
}

URLValidator::URLValidator(const QString& listPath)
{
    m_psl = listPath.isEmpty() ? psl_latest(nullptr) : psl_load_file(QFile::encodeName(listPath).constData());
    if (!m_psl)
        qCCritical(lcDownloadView, "Unable to initialise Domain Parser");
}

URLValidator::~URLValidator()
{
    psl_free(m_psl);
}

bool URLValidator::hostHasListedSuffix(const QString& host) const
{
    const QByteArray name = host.toUtf8();
    const char* registrable = psl_registrable_domain(m_psl, name.constData());
    if (!registrable)
        return false;
    // The suffix is the registrable domain without its first label.
    const char* dot = std::strchr(registrable, '.');
    return dot && dot[1] != '\0' && psl_is_public_suffix2(m_psl, dot + 1, PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE);
}

bool URLValidator::isValid(const std::optional<QString>& text) const
{
    if (!text)
        return false;
    // The scheme as written: the parser would lower its case.
    if (!text->startsWith(QLatin1String("http://")) && !text->startsWith(QLatin1String("https://")))
        return false;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty() || !QHostAddress(url.host()).isNull() || host.startsWith(u'['))
        return false;
    if (m_psl && !hostHasListedSuffix(host))
        return false;
    const QString path = url.path();
    const bool belowRoot = !path.isEmpty() && path != QLatin1String("/");
    return belowRoot || !url.query(QUrl::FullyEncoded).isEmpty();
}
