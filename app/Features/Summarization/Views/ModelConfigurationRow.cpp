/*
 * Lays out one configured model as a fixed-height row and turns clicks into the callbacks it was
 * given. The row changes no settings itself: name and gear button share the edit callback, the
 * trash button has its own, and the context menu offers the two uses. It shows a copy of the data
 * from its construction, so a change of use needs a new row to become visible.
 */
#include "Features/Summarization/Views/ModelConfigurationRow.h"

#include "Features/VoiceConfig/Views/ModelRows.h"
#include "Views/Components/Stickers.h"
#include "Views/Styles/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace Summarization {

// The raw value is the file name, so a provider needs an svg resource of exactly that name to have
// a mark.
QIcon providerMark(Karvex::Provider provider)
{
    return QIcon(QStringLiteral(":/orvanta/icons/providers/%1.svg").arg(Karvex::rawValue(provider)));
}

// Copies the row and takes over the actions, so neither argument has to outlive the call. The
// callbacks are called without a check, and an empty std::function throws, so all four must be
// set.
ModelConfigurationRow::ModelConfigurationRow(const ModelsPagePresenter::Row& row, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_row(row)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("modelConfigurationRow"));
    setFixedHeight(40);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 0, 5, 0);
    layout->setSpacing(8);

    auto* identity = new QWidget(this);
    identity->setObjectName(QStringLiteral("identity"));
    identity->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* identityLayout = new QHBoxLayout(identity);
    identityLayout->setContentsMargins(0, 0, 0, 0);
    identityLayout->setSpacing(8);
    auto* mark = new QLabel(identity);
    mark->setPixmap(providerMark(row.configuration.provider).pixmap(20, 20));
    identityLayout->addWidget(mark);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(0);
    auto* title = new QPushButton(identity);
    title->setObjectName(QStringLiteral("title"));
    title->setFlat(true);
    title->setFixedHeight(20);
    title->setStyleSheet(QStringLiteral("text-align: left; padding: 0;"));
    // Shortened to 260 pixels before "&" is doubled below, so the doubled signs do not count
    // towards the width and a cut cannot split a pair: "R&D" is measured as it is, then set as
    // "R&&D".
    title->setText(fontMetrics().elidedText(row.title, Qt::ElideRight, 260));
    title->setAccessibleName(row.title);
    title->setToolTip(row.title);
    // A name with "&" stays as written.
    title->setText(title->text().replace(QLatin1Char('&'), QStringLiteral("&&")));
    lines->addWidget(title);
    auto* provider = new QLabel(row.providerName, identity);
    provider->setTextFormat(Qt::PlainText);
    provider->setForegroundRole(QPalette::PlaceholderText);
    QFont small = provider->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    provider->setFont(small);
    lines->addWidget(provider);
    identityLayout->addLayout(lines);
    layout->addWidget(identity);
    layout->addStretch();

    if (row.isUsedBySummarization)
        layout->addWidget(Stickers::ModelType(QStringLiteral("Summarization"), this));
    if (row.isUsedByDictation)
        layout->addWidget(Stickers::ModelType(QStringLiteral("Dictation"), this));
    auto* edit = new VoiceConfig::IconButton(QStringLiteral("gearshape"), QStringLiteral("Edit configuration"), this);
    edit->setObjectName(QStringLiteral("edit"));
    layout->addWidget(edit);
    auto* remove = new VoiceConfig::IconButton(QStringLiteral("trash.fill"), QStringLiteral("Remove"), this);
    remove->setObjectName(QStringLiteral("delete"));
    remove->setStyleSheet(QStringLiteral("color: #ff3b30;"));
    layout->addWidget(remove);

    connect(title, &QPushButton::clicked, this, [this] { m_actions.onEdit(); });
    connect(edit, &QToolButton::clicked, this, [this] { m_actions.onEdit(); });
    connect(remove, &QToolButton::clicked, this, [this] { m_actions.onDelete(); });
    connect(identity, &QWidget::customContextMenuRequested, this,
        [this, identity](const QPoint& at) { showMenu(identity->mapToGlobal(at)); });
    // The position comes in the coordinates of the widget that sent it, so name and surrounding
    // area each map their own.
    title->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(title, &QWidget::customContextMenuRequested, this,
        [this, title](const QPoint& at) { showMenu(title->mapToGlobal(at)); });
}

void ModelConfigurationRow::showMenu(const QPoint& position)
{
    auto* menu = new QMenu(this);
    // popup() returns at once, so the menu has to outlive this function; it is created with new
    // and deletes itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [&](const QString& text, bool chosen, const std::function<void()>& action) {
        QAction* item = menu->addAction(text);
        // A use this model already serves gets a checkmark and is disabled, so it cannot be chosen
        // again.
        if (chosen) {
            item->setIcon(Styles::symbolIcon(QStringLiteral("checkmark"), style()));
            item->setEnabled(false);
        }
        // The action is copied, because it runs after this function has returned.
        connect(item, &QAction::triggered, this, [action] { action(); });
    };
    add(QStringLiteral("Use for Dictation"), m_row.isUsedByDictation, m_actions.onUseForDictation);
    add(QStringLiteral("Use for Summarization"), m_row.isUsedBySummarization, m_actions.onSelect);
    menu->popup(position);
}

} // namespace Summarization
