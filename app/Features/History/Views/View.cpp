#include "Features/History/Views/View.h"

#include "Features/History/Models/ListModel.h"
#include "Models/Main/Main.h"

#include "Core/Error.h"

#include <QListView>
#include <QPointer>
#include <QVBoxLayout>

namespace History {

View::View(::Model::Main& main, Settings& settings, Model& history, QWidget* parent)
    : QWidget(parent)
    , m_main(main)
    , m_settings(settings)
    , m_model(new ListModel(history, this))
    , m_list(new QListView(this))
{
    setObjectName(QStringLiteral("HistoryView"));
    m_list->setModel(m_model);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setUniformItemSizes(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_list);
    connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) { open(index.row()); });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { open(index.row()); });
}

void View::open(int row)
{
    const auto item = m_model->item(row);
    if (!item || !item->store)
        return;
    if (m_opening == item->id || (m_main.currentJob() && m_main.currentJob()->id() == item->id))
        return;
    m_opening = item->id;
    QPointer<::Model::Main> main(&m_main);
    QPointer<View> self(this);
    const auto failed = [main, self](const QString& reason) {
        if (self)
            self->m_opening.clear();
        if (main)
            main->alert().show(QStringLiteral("Unable to open"), reason);
    };
    QFuture<::Model::ShownJobPtr> made;
    try {
        made = m_main.jobs().open(item->store, m_settings);
    } catch (const std::exception& error) {
        failed(QString::fromUtf8(error.what()));
        return;
    }
    made.then(this,
            [main, self](::Model::ShownJobPtr job) {
                if (self)
                    self->m_opening.clear();
                if (main && job)
                    main->openJobFromOutside(std::move(job));
            })
        .onFailed(this, [failed](const Core::Error& error) { failed(error.userMessage()); })
        .onFailed(this, [failed](const std::exception& error) { failed(QString::fromUtf8(error.what())); });
}

} // namespace History
