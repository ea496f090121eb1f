#include "Views/Components/QueueStrip.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

#include <algorithm>

namespace Views {

namespace {

// Rows shown before the list scrolls.
constexpr int shownRows = 3;

} // namespace

QueueStrip::QueueStrip(QAbstractItemModel& model, const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_title(new QLabel(title, this))
    , m_list(new QListView(this))
{
    setObjectName(QStringLiteral("queueStrip"));
    m_title->setTextFormat(Qt::PlainText);
    m_list->setModel(&model);
    m_list->setAccessibleName(title);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setUniformItemSizes(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(2);
    layout->addWidget(m_title);
    layout->addWidget(m_list);
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(&model, signal, this, &QueueStrip::follow);
    connect(&model, &QAbstractItemModel::modelReset, this, &QueueStrip::follow);
    follow();
}

void QueueStrip::follow()
{
    const int rows = m_model.rowCount();
    const int row = std::max(m_list->sizeHintForRow(0), m_list->fontMetrics().height());
    m_list->setFixedHeight(row * std::clamp(rows, 1, shownRows) + 2 * m_list->frameWidth());
    setVisible(rows > 0);
}

} // namespace Views
