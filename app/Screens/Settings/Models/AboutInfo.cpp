#include "Screens/Settings/Models/AboutInfo.h"

#include "Utilities/Extensions/AppInfo.h"

QString AboutInfo::rawValue() const
{
    return m_case == acknowledgments ? QStringLiteral("Acknowledgments") : QStringLiteral("About");
}

QList<AboutInfo> AboutInfo::allCases()
{
    return {about, acknowledgments};
}

AboutTab::AboutTab(AboutInfo first, QObject* parent)
    : QObject(parent)
    , m_value(first)
{
}

void AboutTab::setValue(AboutInfo value)
{
    if (value == m_value)
        return;
    m_value = value;
    Q_EMIT valueChanged();
}

namespace AboutTexts {

QString versionLine(const AppInfo& info)
{
    return info.version() + QStringLiteral(" (") + info.build() + u')';
}

QList<Link> links(const AppInfo& info)
{
    return {
        {QStringLiteral("social.website"), QStringLiteral("Website"), info.websiteUrl()},
        {QStringLiteral("social.x"), QStringLiteral("X"), info.xSocialUrl()},
        {QStringLiteral("social.reddit"), QStringLiteral("Reddit"), info.redditUrl()},
        {QStringLiteral("social.facebook"), QStringLiteral("Facebook"), info.facebookUrl()},
        {QStringLiteral("social.linkedIn"), QStringLiteral("LinkedIn"), info.linkedInUrl()},
    };
}

QString acknowledgments(const AppInfo& info)
{
    return info.content(QStringLiteral("Legal"), QStringLiteral("md"));
}

} // namespace AboutTexts
