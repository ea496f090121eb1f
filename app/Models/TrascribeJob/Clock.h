#pragma once

#include <QDateTime>
#include <QLocale>

#include <functional>

namespace Model {

// Where the job models read "now" and the user's locale from, so that
// elapsed times and relative dates can be checked for any moment and
// language. The default reads the system clock and the default locale at
// each call.
class Clock {
public:
    using Now = std::function<QDateTime()>;

    Clock() = default;
    Clock(Now now, QLocale locale)
        : m_now(std::move(now))
        , m_locale(std::move(locale))
        , m_hasLocale(true)
    {
    }

    QDateTime now() const { return m_now ? m_now() : QDateTime::currentDateTime(); }
    QLocale locale() const { return m_hasLocale ? m_locale : QLocale(); }

private:
    Now m_now;
    QLocale m_locale;
    bool m_hasLocale = false;
};

} // namespace Model
