#pragma once

#include "Models/ShownJob/ShownJob.h"

#include <QFuture>
#include <QObject>

#include <functional>
#include <optional>

namespace Model {

// Runs `make` and hands its job, or the text of its failure, to the two
// callbacks on `context`'s thread; a factory that throws at once fails the
// same way as one whose answer fails.
QFuture<void> whenMade(QObject* context, const std::function<QFuture<ShownJobPtr>()>& make,
    std::function<void(ShownJobPtr)> success, std::function<void(QString)> failure);

// What to tell the user about a job made from the recording at `recording`
// that was kept without some of its details (a meeting's link or service);
// none when it holds them all.
struct KeptJobNotice {
    QString title;
    QString text;
};
std::optional<KeptJobNotice> keptWithoutDetails(const ShownJob& job, const QUrl& recording);

} // namespace Model
