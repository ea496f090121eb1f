#pragma once

#include "Models/Download/Download.h"

#include <QWidget>

class CircleProgressView;
class QLabel;

namespace Views {

// The status of the current download inside the address bar: "Failed" in
// red, "Preparing...", or the percentage with a ring. Shows nothing while
// the field is empty. The percentage keeps the width of "100%", so the bar
// does not move while the number grows.
class DownloadProgressView : public QWidget {
    Q_OBJECT
public:
    explicit DownloadProgressView(Model::Download& download, QWidget* parent = nullptr);

    QLabel* statusLabel() const { return m_status; }
    QLabel* percentLabel() const { return m_percent; }
    CircleProgressView* ring() const { return m_ring; }

private:
    void follow();

    Model::Download& m_download;
    QLabel* m_status;
    QWidget* m_progress;
    QLabel* m_percent;
    CircleProgressView* m_ring;
};

} // namespace Views
