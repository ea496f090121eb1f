#pragma once

#include "Models/Main/ShownJob.h"

#include <QFuture>
#include <QObject>

#include <functional>

namespace Model {

// Runs `make` and hands its job, or the text of its failure, to the two
// callbacks on `context`'s thread; a factory that throws at once fails the
// same way as one whose answer fails.
QFuture<void> whenMade(QObject* context, const std::function<QFuture<ShownJobPtr>()>& make,
    std::function<void(ShownJobPtr)> success, std::function<void(QString)> failure);

} // namespace Model
