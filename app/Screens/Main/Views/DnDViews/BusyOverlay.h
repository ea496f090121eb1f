#pragma once

#include "Screens/Main/Views/DnDViews/HostOverlay.h"

#include <QPointer>

class QLabel;

namespace Model {
class BusyProcess;
}

// Dims its host and shows the busy message while the busy state is busy;
// it takes the clicks meant for what lies under it meanwhile. The message
// is shown as plain text.
class BusyOverlay : public HostOverlay {
    Q_OBJECT
public:
    BusyOverlay(Model::BusyProcess& busy, QWidget* host);

    QLabel* messageLabel() const { return m_message; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<Model::BusyProcess> m_busy;
    QLabel* m_message;
};
