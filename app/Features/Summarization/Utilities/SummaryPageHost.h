#pragma once

#include "Features/Summarization/Utilities/SummaryMessageHandler.h"

#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace Summarization {

// The application's object on the summary page's web channel: the page's
// three messages, and its Markdown rendered here rather than by a script
// library inside the page. Messages count only while the bundled page is
// the one showing.
class SummaryPageHost : public QObject {
    Q_OBJECT
public:
    using PageCheck = std::function<bool()>;

    SummaryPageHost(SummaryMessageHandler handler, PageCheck isBundledPage, QObject* parent = nullptr);

    Q_INVOKABLE void summaryReady(const QJsonValue& payload);
    Q_INVOKABLE void summaryLog(const QJsonValue& payload);
    Q_INVOKABLE void summaryLinkTapped(const QJsonValue& payload);
    Q_INVOKABLE QStringList renderMarkdown(const QString& text) const;

private:
    void dispatch(const QString& name, const QJsonValue& payload);

    SummaryMessageHandler m_handler;
    PageCheck m_isBundledPage;
};

} // namespace Summarization
