/*
 * Installs its own Qt message handler for as long as an instance lives and keeps the texts logged
 * under one category; other messages are dropped, not passed on. The handler is a plain function
 * and finds its instance through one static pointer, so only one capture may exist at a time.
 */
#pragma once

#include <QLoggingCategory>
#include <QMutex>
#include <QString>
#include <QStringList>

// Collects the messages logged under one category while it is in scope.
class LogCapture {
public:
    explicit LogCapture(const char* category)
        : m_category(category)
    {
        // Set before the handler is installed, so that the first message already finds its
        // capture.
        current() = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }

    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList messages() const
    {
        QMutexLocker lock(&m_mutex);
        return m_messages;
    }

private:
    static LogCapture*& current()
    {
        static LogCapture* capture = nullptr;
        return capture;
    }

    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        LogCapture* self = current();
        if (self && context.category && self->m_category == context.category) {
            QMutexLocker lock(&self->m_mutex);
            self->m_messages << message;
        }
    }

    QString m_category;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_messages;
};
