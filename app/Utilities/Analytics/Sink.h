#pragma once

#include <QMap>
#include <QString>

// A destination of usage reports: named signals with text parameters, and
// errors with an identifier and a user-facing message.
class Sink {
public:
    using Parameters = QMap<QString, QString>;

    virtual ~Sink() = default;

    virtual void track(const QString& name, const Parameters& parameters = {}) = 0;
    virtual void trackError(const QString& id, const QString& message, const Parameters& parameters = {}) = 0;
};
