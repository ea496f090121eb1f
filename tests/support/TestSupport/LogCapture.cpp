#include "TestSupport/LogCapture.h"

#include <atomic>

namespace TestSupport {

namespace {
std::atomic<LogCapture*> s_current = nullptr;
} // namespace

LogCapture::LogCapture(const char* category, std::optional<QtMsgType> level)
    : m_category(QString::fromLatin1(category))
    , m_level(level)
{
    s_current = this;
    m_previous = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    s_current = nullptr;
}

QStringList LogCapture::messages() const
{
    QMutexLocker lock(&m_mutex);
    return m_messages;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    LogCapture* self = s_current;
    if (!self)
        return;
    if (context.category && self->m_category == QLatin1String(context.category)
        && (!self->m_level || *self->m_level == type)) {
        QMutexLocker lock(&self->m_mutex);
        self->m_messages << message;
        return;
    }
    if (self->m_previous)
        self->m_previous(type, context, message);
}

} // namespace TestSupport
