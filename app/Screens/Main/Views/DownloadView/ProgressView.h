#pragma once

#include "Processing/Downloading/Download.h"

#include <QWidget>

class CircleProgressView;
class QLabel;

namespace Views {

// The status of the current download inside the address bar: "Failed" in
// red, "Preparing...", the percentage with a ring, or, while the server
// gave no size, the bytes fetched so far. Shows nothing while the field is
// empty. The percentage keeps the width of "100%", so the bar does not move
// while the number grows. Each label describes itself with what it shows,
// for the accessibility bus.
class DownloadProgressView : public QWidget {
    Q_OBJECT
public:
    explicit DownloadProgressView(Model::Download& download, QWidget* parent = nullptr);

    QLabel* statusLabel() const { return m_status; }
    QLabel* percentLabel() const { return m_percent; }
    QLabel* bytesLabel() const { return m_bytes; }
    CircleProgressView* ring() const { return m_ring; }

private:
    void follow();

    Model::Download& m_download;
    QLabel* m_status;
    QWidget* m_progress;
    QLabel* m_percent;
    CircleProgressView* m_ring;
    QLabel* m_bytes;
};

} // namespace Views
