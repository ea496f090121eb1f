#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>

namespace TestSupport {

// Collects the messages logged under one logging category while in scope
// (optionally only those of one level); everything else goes on to the
// handler that was installed before.
class LogCapture {
public:
    explicit LogCapture(const char* category, std::optional<QtMsgType> level = std::nullopt);
    ~LogCapture();

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList messages() const;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    QString m_category;
    std::optional<QtMsgType> m_level;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_messages;
};

} // namespace TestSupport
