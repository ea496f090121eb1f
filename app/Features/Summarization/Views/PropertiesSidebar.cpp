#include "Features/Summarization/Views/PropertiesSidebar.h"

#include "Features/Summarization/Services/Storage.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Views/Components/PropertyRow.h"
#include "Views/Components/SidebarWidgets.h"
#include "Views/Styles/Symbols.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace Summarization::Views {

namespace {

QWidget* rowsColumn(const QString& heading, const QList<PropertiesSidebarModel::Row>& rows, QWidget* parent)
{
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(12);
    if (!heading.isEmpty())
        layout->addWidget(SidebarWidgets::sectionHeadline(heading, column));
    for (const PropertiesSidebarModel::Row& row : rows) {
        auto* shown = new TranscriptView::PropertyRow(row.icon, row.label, column);
        shown->setValue(row.value);
        layout->addWidget(shown);
    }
    return column;
}

QWidget* emptyState(QWidget* parent)
{
    auto* column = new QWidget(parent);
    column->setObjectName(QStringLiteral("EmptyStatsView"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 40, 16, 40);
    layout->setSpacing(12);
    auto* icon = new QLabel(column);
    icon->setPixmap(Styles::symbolIcon(QStringLiteral("sparkles"), column->style()).pixmap(32, 32));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* text = new QLabel(QObject::tr("No summary generated yet"), column);
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(text);
    return column;
}

} // namespace

PropertiesSidebar::PropertiesSidebar(
    std::shared_ptr<Model::TranscribeJob> job, ::Settings& settings, QWidget* parent, Storage* storage, QLocale locale)
    : QWidget(parent)
    , m_job(std::move(job))
    , m_model(
          new PropertiesSidebarModel(m_job, settings, storage ? *storage : Storage::shared(), std::move(locale), this))
{
    setObjectName(QStringLiteral("SummaryPropertiesSidebar"));
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 14, 16, 14);
    header->addWidget(SidebarWidgets::headline(tr("Properties"), this));
    header->addStretch(1);
    m_close = SidebarWidgets::symbolButton(
        QStringLiteral("CloseSidebarButton"), QStringLiteral("xmark"), tr("Close sidebar"), 12, this);
    connect(m_close, &QToolButton::clicked, this, [this] { m_job->setShowSummaryProperties(false); });
    header->addWidget(m_close);
    column->addLayout(header);
    column->addWidget(SidebarWidgets::divider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget(scroll);
    m_sections = new QVBoxLayout(holder);
    m_sections->setContentsMargins(0, 16, 0, 16);
    m_sections->setSpacing(0);
    m_sections->addStretch(1);
    scroll->setWidget(holder);
    column->addWidget(scroll, 1);

    connect(m_model, &PropertiesSidebarModel::changed, this, &PropertiesSidebar::rebuild);
    rebuild();
}

void PropertiesSidebar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_model->reload();
}

void PropertiesSidebar::rebuild()
{
    if (m_content) {
        m_sections->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(m_sections->parentWidget());
    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    if (!m_model->cachedSummary()) {
        layout->addWidget(emptyState(m_content));
    } else {
        layout->addWidget(rowsColumn(tr("Summary"), m_model->summaryRows(), m_content));
        // Across the whole panel, and kept when there are no token rows.
        QFrame* divider = SidebarWidgets::divider(m_content);
        divider->setObjectName(QStringLiteral("TokensDivider"));
        layout->addWidget(divider);
        layout->addWidget(rowsColumn(QString(), m_model->tokenRows(), m_content));
    }
    m_sections->insertWidget(0, m_content);
}

} // namespace Summarization::Views
