/*
 * Keeps the onboarding rows in step with what `Control` reports. The constructor and `press` ask
 * it directly on the calling thread, while `refresh` asks from a worker and writes the flags back
 * later; the last two announce the result through `changed`.
 */
#include "Features/Permissions/Models/Onboarding.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace Permissions {

Onboarding::Onboarding(QObject* parent)
    : QObject(parent)
    , m_rows{Row{Kind::microphone}, Row{Kind::screen}, Row{Kind::cgEvents}, Row{Kind::inputMonitoring}}
{
    for (Row& row : m_rows)
        row.granted = Control(row.kind).isAllowed();
}

const Onboarding::Row& Onboarding::row(Kind kind) const
{
    return const_cast<Onboarding*>(this)->mutableRow(kind);
}

Onboarding::Row& Onboarding::mutableRow(Kind kind)
{
    for (Row& row : m_rows) {
        if (row.kind == kind)
            return row;
    }
    return m_rows.front();
}

bool Onboarding::showsRestart() const
{
    return !row(Kind::cgEvents).granted;
}

std::optional<QString> Onboarding::press(Kind kind)
{
    Row& row = mutableRow(kind);
    const Control control(kind);
    // A refused first request leaves `requested` set, so the next press opens the settings instead
    // of asking again.
    if (row.granted || row.requested)
        return control.openSystemSettings();
    row.requested = true;
    row.granted = control.request();
    Q_EMIT changed();
    return std::nullopt;
}

QFuture<void> Onboarding::refresh()
{
    QList<Kind> kinds;
    for (const Row& row : m_rows)
        kinds.append(row.kind);
    // The worker uses copied kinds and not this object. The continuation runs in the object's
    // thread and matches answers to rows by index, so the row order must stay fixed.
    QPointer<Onboarding> self(this);
    return QtConcurrent::run([kinds] {
        QList<bool> granted;
        for (const Kind kind : kinds)
            granted.append(Control(kind).isAllowed());
        return granted;
    }).then(this, [self](const QList<bool>& granted) {
        if (!self)
            return;
        for (qsizetype i = 0; i < granted.size() && i < qsizetype(self->m_rows.size()); ++i)
            self->m_rows[i].granted = granted.at(i);
        Q_EMIT self->changed();
    });
}

} // namespace Permissions
