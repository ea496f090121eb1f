/*
 * Shows a download as a status word, a percentage with a ring, or a byte count, at most one of the
 * three at a time. The address, status and progress signals all lead to the same refresh, which
 * reads the whole state afresh, so their order does not matter. Texts are set even while hidden,
 * so a label that appears already holds its current value.
 */
#include "Screens/Main/Views/DownloadView/ProgressView.h"

#include "Views/Components/CircleProgressView.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>

#include <cmath>

namespace Views {

DownloadProgressView::DownloadProgressView(Model::Download& download, QWidget* parent)
    : QWidget(parent)
    , m_download(download)
    , m_status(new QLabel(this))
    , m_progress(new QWidget(this))
    , m_percent(new QLabel(m_progress))
    , m_ring(new CircleProgressView(6, m_progress))
    , m_bytes(new QLabel(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_status->setObjectName(QStringLiteral("downloadStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setAccessibleName(tr("Download status"));
    layout->addWidget(m_status);

    auto* row = new QHBoxLayout(m_progress);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    m_percent->setObjectName(QStringLiteral("downloadPercent"));
    m_percent->setAccessibleName(tr("Download progress"));
    m_percent->setTextFormat(Qt::PlainText);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont digits = m_percent->font();
    digits.setStyleHint(QFont::Monospace);
    digits.setFamily(QStringLiteral("monospace"));
    m_percent->setFont(digits);
    // Measured in the font set just above; a later change of font needs a new measurement.
    m_percent->setFixedWidth(QFontMetrics(digits).horizontalAdvance(QStringLiteral("100%")));
    row->addWidget(m_percent);
    m_ring->setObjectName(QStringLiteral("downloadRing"));
    m_ring->setFixedSize(12, 12);
    row->addWidget(m_ring);
    layout->addWidget(m_progress);
    m_bytes->setObjectName(QStringLiteral("downloadBytes"));
    m_bytes->setAccessibleName(tr("Downloaded so far"));
    m_bytes->setTextFormat(Qt::PlainText);
    m_bytes->setFont(digits);
    layout->addWidget(m_bytes);

    connect(&m_download, &Model::Download::urlChanged, this, &DownloadProgressView::follow);
    connect(&m_download, &Model::Download::statusChanged, this, &DownloadProgressView::follow);
    connect(&m_download, &Model::Download::progressChanged, this, &DownloadProgressView::follow);
    follow();
}

void DownloadProgressView::follow()
{
    using Status = Model::Download::Status;
    const Status status = m_download.status();
    const bool empty = m_download.url().isEmpty();
    // An empty address hides everything, even a failure left over from the last download.
    m_status->setVisible(!empty && (status == Status::failed || status == Status::starting));
    const bool downloading = !empty && status == Status::downloading;
    m_progress->setVisible(downloading && m_download.isSizeKnown());
    m_bytes->setVisible(downloading && !m_download.isSizeKnown());
    if (status == Status::failed) {
        m_status->setText(tr("Failed"));
        m_status->setStyleSheet(QStringLiteral("color: #ff3b30;"));
    } else {
        // Also set for states that never show it; clearing the style sheet takes away the red of
        // an earlier failure.
        m_status->setText(tr("Preparing..."));
        m_status->setStyleSheet(QString());
    }
    const double progress = std::clamp(m_download.progress(), 0.0, 1.0);
    // Rounds down, so 0.999 still reads 99%. The tiny addend makes up for binary fractions: 0.29 *
    // 100 comes out just below 29 and would otherwise read 28%.
    m_percent->setText(QString::asprintf("%lld", static_cast<long long>(std::floor(progress * 100.0 + 1e-9))) + u'%');
    m_ring->setProgress(progress);
    // The traditional format counts in steps of 1024: 1536 bytes read as 1.5 kB in an English
    // locale.
    m_bytes->setText(QLocale().formattedDataSize(m_download.downloadedBytes(), 1, QLocale::DataSizeTraditionalFormat));
    for (QLabel* label : {m_status, m_percent, m_bytes})
        label->setAccessibleDescription(label->text());
}

} // namespace Views
