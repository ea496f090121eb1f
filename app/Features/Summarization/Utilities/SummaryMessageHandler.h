#pragma once

#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <functional>

namespace Summarization {

// Acts on the messages the summary page posts: "summaryReady",
// "summaryLog" and "summaryLinkTapped"; any other name is ignored.
class SummaryMessageHandler {
public:
    struct Actions {
        std::function<void()> pageReady;
        std::function<void(const QUrl&)> openExternally;
    };

    // Page log lines are cut to this many characters.
    static constexpr qsizetype maxLogLength = 200;

    explicit SummaryMessageHandler(Actions actions);

    void handle(const QString& name, const QJsonValue& payload) const;

private:
    Actions m_actions;
};

} // namespace Summarization
