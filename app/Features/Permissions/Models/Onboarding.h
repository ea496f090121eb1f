#pragma once

#include "Features/Permissions/Models/Permissions.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <array>
#include <optional>

namespace Permissions {

// The state of one showing of the permissions onboarding: for each of its
// four rows whether the permission is granted and whether the user asked for
// it once. A press asks (the first time) or opens the settings; a refresh
// only reads. Main thread.
class Onboarding : public QObject {
    Q_OBJECT

public:
    struct Row {
        Kind kind;
        bool granted = false;
        bool requested = false;
    };

    // The granted flags are read at once, so the first frame is right.
    explicit Onboarding(QObject* parent = nullptr);

    const std::array<Row, 4>& rows() const { return m_rows; }
    const Row& row(Kind kind) const;
    // The restart hint shows while typing into other applications is not
    // possible.
    bool showsRestart() const;

    // The row's button. Answers what the user must do when no settings
    // place can be opened.
    std::optional<QString> press(Kind kind);
    // Reads every row again, off the main thread; the answer completes when
    // the flags are written.
    QFuture<void> refresh();

Q_SIGNALS:
    void changed();

private:
    Row& mutableRow(Kind kind);

    std::array<Row, 4> m_rows;
};

} // namespace Permissions
