#pragma once

#include <QFuture>
#include <QObject>

namespace History {

// The list of past jobs, as the application shell uses it. The history
// feature implements it; until then the shell holds none.
class Model : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Reads every job of the jobs folder again; fails with the error.
    virtual QFuture<void> load() = 0;
};

} // namespace History
