/*
 * Draws one configured provider as a fixed-height row and supplies the label that shortens its
 * destination. The row holds no settings: it is given its subtitle and two callbacks, and its
 * buttons do no more than call these. The label keeps the full text apart from the shown text, so
 * each resize shortens from the original and not from an already shortened version.
 */
#include "Features/Integrations/Views/IntegrationRow.h"

#include "Features/VoiceConfig/Views/ModelRows.h"
#include "Views/Components/SettingsRows.h"
#include "Views/Styles/Symbols.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace Integrations {

QIcon providerMark(Provider provider, const QStyle* style)
{
    if (provider == Provider::custom)
        return Styles::symbolIcon(QStringLiteral("link"), style);
    return QIcon(QStringLiteral(":/orvanta/icons/integrations/%1.svg").arg(id(provider)));
}

MiddleElidedLabel::MiddleElidedLabel(const QString& text, QWidget* parent)
    : QLabel(parent)
    , m_full(text)
{
    setTextFormat(Qt::PlainText);
    setToolTip(text);
    setAccessibleName(text);
    // Fits the text to the width before layout; the resize event corrects it once the real width
    // is known.
    elide();
}

// A width of zero lets the layout squeeze the label below its text; otherwise a long address would
// force the whole row wider.
QSize MiddleElidedLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

// Measured on the full text, because the base class would measure the shortened one and the label
// would then not ask for its room back.
QSize MiddleElidedLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(m_full), QLabel::sizeHint().height()};
}

void MiddleElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

// Setting a label's text makes the layout measure again, so an unchanged result is skipped.
void MiddleElidedLabel::elide()
{
    const QString shown = fontMetrics().elidedText(m_full, Qt::ElideMiddle, std::max(width(), 1));
    if (shown != text())
        setText(shown);
}

// Both callbacks must be set, since the clicks call them without checking.
IntegrationRow::IntegrationRow(Provider provider, const QString& subtitle, std::function<void()> onEdit,
    std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent)
    , m_provider(provider)
    , m_onEdit(std::move(onEdit))
    , m_onDelete(std::move(onDelete))
{
    setObjectName(QStringLiteral("integrationRow"));
    setAccessibleName(displayName(provider));
    setFixedHeight(40);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 0, 5, 0);
    layout->setSpacing(8);

    auto* mark = new QLabel(this);
    mark->setObjectName(QStringLiteral("mark"));
    mark->setFixedSize(20, 20);
    mark->setAlignment(Qt::AlignCenter);
    // The link symbol is drawn at 16 and centred in the 20 box, while artwork fills it.
    mark->setPixmap(providerMark(provider, style()).pixmap(provider == Provider::custom ? 16 : 20));
    layout->addWidget(mark);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(0);
    auto* name = new QPushButton(displayName(provider), this);
    name->setObjectName(QStringLiteral("name"));
    name->setFlat(true);
    name->setFixedHeight(20);
    name->setStyleSheet(QStringLiteral("text-align: left; padding: 0;"));
    name->setCursor(Qt::PointingHandCursor);
    // Left alignment keeps the button as wide as its name, so the empty space beside it is not
    // clickable.
    lines->addWidget(name, 0, Qt::AlignLeft);
    auto* where = new MiddleElidedLabel(subtitle, this);
    where->setObjectName(QStringLiteral("subtitle"));
    SettingsRows::makeSecondary(where);
    lines->addWidget(where);
    layout->addLayout(lines, 1);

    auto* edit = new VoiceConfig::IconButton(QStringLiteral("gearshape"), QStringLiteral("Edit configuration"), this);
    edit->setObjectName(QStringLiteral("edit"));
    edit->setAccessibleName(QStringLiteral("Edit"));
    // The buttons are named alike in each row; the provider as description tells a screen reader's
    // user which row this is.
    edit->setAccessibleDescription(displayName(provider));
    layout->addWidget(edit);
    auto* remove = new VoiceConfig::IconButton(QStringLiteral("trash.fill"), QStringLiteral("Remove"), this);
    remove->setObjectName(QStringLiteral("delete"));
    remove->setAccessibleName(QStringLiteral("Delete"));
    remove->setAccessibleDescription(displayName(provider));
    layout->addWidget(remove);

    // The name acts as a second edit button, next to the gear.
    connect(name, &QPushButton::clicked, this, [this] { m_onEdit(); });
    connect(edit, &QToolButton::clicked, this, [this] { m_onEdit(); });
    connect(remove, &QToolButton::clicked, this, [this] { m_onDelete(); });
}

} // namespace Integrations
