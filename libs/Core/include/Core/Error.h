#pragma once

#include <QString>

#include <exception>
#include <stop_token>
#include <string>

namespace Core {

// Base of every error the application throws. `userMessage()` is the text a
// person reads in an alert or toast, so it says what failed and what to do.
class Error : public std::exception {
public:
    explicit Error(QString userMessage)
        : m_message(std::move(userMessage))
        , m_utf8(m_message.toStdString())
    {
    }

    const QString& userMessage() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

// Raised into a consumer whose stream was cancelled.
class CancelledError : public Error {
public:
    CancelledError()
        : Error(QStringLiteral("The operation was cancelled."))
    {
    }
};

// A long run's safe point: ends it here once its caller asked it to stop.
inline void checkCancellation(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw CancelledError();
}

// The user-facing text of any exception, for places that catch broadly.
inline QString messageOf(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.userMessage();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}

} // namespace Core
