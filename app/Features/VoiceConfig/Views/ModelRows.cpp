/*
 * Builds the rows of the model list from a shared part with icon, name and description, and a
 * trailing strip of controls that is replaced rather than edited. A local row derives one state
 * from its entry and builds a new strip when that state or the active flag changes, while progress
 * is written into the existing strip. A cloud row rebuilds whenever its active flag changes.
 * Clicks call the catalogue, and the redraw follows from the entry's signals. Rows keep the
 * catalogue by reference, so it must outlive them.
 */
#include "Features/VoiceConfig/Views/ModelRows.h"

#include "Models/VoiceConfig/Settings.h"
#include "Features/VoiceConfig/Models/VoiceModelsPage.h"
#include "Views/Components/CircleProgressView.h"
#include "Views/Components/InlineCancelButton.h"
#include "Views/Components/Stickers.h"
#include "Views/Styles/Symbols.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

namespace VoiceConfig {

namespace {

QString providerAsset(Sonari::VoiceProvider provider)
{
    // The asset names follow the provider, "nvidia" for Parakeet.
    return provider.rawValue();
}

// The active checkmark: a green disc with a tick, or a grey ring.
QIcon activeIcon(bool active)
{
    // Drawn at 32 by 32 and shown at the 16 by 16 icon size set in IconButton, so strokes appear
    // half as thick: the 3.5 tick comes out at 1.75.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (active) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(52, 199, 89));
        painter.drawEllipse(QRectF(2, 2, 28, 28));
        QPen tick(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(tick);
        painter.drawPolyline(QPolygonF{{9.5, 16.5}, {14, 21}, {22.5, 11.5}});
    } else {
        painter.setPen(QPen(QColor(142, 142, 147), 2.5));
        painter.setBrush(Qt::NoBrush);
        // The pen straddles the outline, so the ring reaches from 3 - 1.25 = 1.75 to 29 + 1.25 =
        // 30.25 and is not cut off at the pixmap's edge.
        painter.drawEllipse(QRectF(3, 3, 26, 26));
    }
    return QIcon(pixmap);
}

QWidget* horizontal(QWidget* parent, int spacing)
{
    auto* widget = new QWidget(parent);
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

// A disabled button may be given an empty action, as the downloaded state does. It is then left
// unconnected, because calling an empty std::function throws.
IconButton* trashButton(const QString& tooltip, bool enabled, std::function<void()> action, QWidget* parent)
{
    auto* button = new IconButton(QStringLiteral("trash.fill"), tooltip, parent);
    button->setEnabled(enabled);
    if (enabled)
        QObject::connect(button, &QToolButton::clicked, button, std::move(action));
    return button;
}

} // namespace

QIcon providerIcon(Sonari::VoiceProvider provider)
{
    return QIcon(QStringLiteral(":/orvanta/icons/providers/%1.svg").arg(providerAsset(provider)));
}

IconButton::IconButton(const QString& symbol, const QString& tooltip, QWidget* parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
    setIcon(Styles::symbolIcon(symbol, style()));
    setIconSize(QSize(16, 16));
    // Without an icon theme the symbol shows as a character.
    static const QHash<QString, QString> glyphs{{QStringLiteral("trash.fill"), QStringLiteral("\u2716")},
        {QStringLiteral("arrow.down.circle.fill"), QStringLiteral("\u2B07")},
        {QStringLiteral("gearshape"), QStringLiteral("\u2699")}, {QStringLiteral("plus.circle"), QStringLiteral("\u2295")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("\u2715")}};
    // Only symbols listed in the table have a character to fall back on; another symbol without an
    // icon leaves the button blank apart from its tooltip.
    if (icon().isNull() && glyphs.contains(symbol)) {
        setText(glyphs.value(symbol));
        setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    if (symbol == QLatin1StringView("trash.fill"))
        setStyleSheet(QStringLiteral("QToolButton { color: #ff3b30; } QToolButton:disabled { color: palette(mid); }"));
    setCursor(Qt::PointingHandCursor);
    setTip(tooltip);
}

void IconButton::setTip(const QString& tooltip)
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
}

// The mark is fixed at construction and does not follow later changes, so the rows create a new
// indicator when the active flag changes. The callback must not be empty, since a click calls it
// unchecked.
ActiveIndicator::ActiveIndicator(bool isActive, std::function<void()> onTap, QWidget* parent)
    : IconButton(QString(), QStringLiteral("Set active"), parent)
    , m_active(isActive)
{
    // The base class was given an empty symbol, so the icon it looked up is replaced here by the
    // drawn one.
    setIcon(activeIcon(isActive));
    connect(this, &QToolButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
}

// Reads the entry once and keeps no reference to it: a later change of name or description does
// not reach the labels. The controls are missing until setActions() is called.
ModelRowView::ModelRowView(const ModelSettings& entry, QWidget* parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(5, 0, 5, 0);
    m_layout->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setFixedSize(20, 20);
    icon->setPixmap(providerIcon(entry.model().provider()).pixmap(20, 20));
    m_layout->addWidget(icon);

    auto* column = new QWidget(this);
    auto* lines = new QVBoxLayout(column);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    QWidget* title = horizontal(column, 4);
    auto* name = new QLabel(entry.model().name(), title);
    // Plain text keeps Qt from guessing the format, so a name that contains markup is shown
    // literally.
    name->setTextFormat(Qt::PlainText);
    name->setObjectName(QStringLiteral("modelName"));
    title->layout()->addWidget(name);
    const QList<Sonari::VoiceLanguage> languages = entry.model().supportedLanguages();
    // The emptiness check guards constFirst(), which needs at least one element. A
    // language-specific model with several languages shows the flag of the first.
    if (entry.model().isLanguageSpecific() && !languages.isEmpty()) {
        auto* flag = new QLabel(languages.constFirst().flag(), title);
        flag->setTextFormat(Qt::PlainText);
        title->layout()->addWidget(flag);
    }
    if (entry.id().startsWith(QStringLiteral("custom-")))
        title->layout()->addWidget(Stickers::New(QStringLiteral("Imported"), title));
    // The cast holds because horizontal() installs a QHBoxLayout; the stretch keeps name, flag and
    // badge together at the left.
    static_cast<QHBoxLayout*>(title->layout())->addStretch();
    lines->addWidget(title);
    auto* description = new QLabel(entry.description(), column);
    description->setTextFormat(Qt::PlainText);
    description->setObjectName(QStringLiteral("modelDescription"));
    QFont small = description->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    description->setFont(small);
    description->setForegroundRole(QPalette::PlaceholderText);
    lines->addWidget(description);
    m_layout->addWidget(column);
    m_layout->addStretch();
}

// Takes over the given widget, which must not be null: adding it to the layout makes it a child of
// this row.
void ModelRowView::setActions(QWidget* actions)
{
    if (m_actions) {
        m_layout->removeWidget(m_actions);
        // Deleted later, not at once, because the replacement can be triggered by a click on a
        // button inside the old strip, whose handler is still running.
        m_actions->deleteLater();
    }
    m_actions = actions;
    m_actions->setObjectName(QStringLiteral("rowActions"));
    m_layout->addWidget(m_actions);
}

// The shared part is built from m_entry and not from the parameter, which has already been moved
// from; this relies on m_entry being declared before m_row.
LocalModelRow::LocalModelRow(ModelSettingsPtr entry, Settings& settings, QWidget* parent)
    : QWidget(parent)
    , m_entry(std::move(entry))
    , m_settings(settings)
    , m_row(new ModelRowView(*m_entry, this))
    , m_error(new QLabel(this))
{
    // Only the upper part has a fixed height, so the whole row can grow when an error appears
    // beneath it.
    m_row->setFixedHeight(40);
    // Every row has the same buttons: assistive technologies tell them
    // apart by the row they are in.
    setAccessibleName(m_entry->model().name());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_row);
    // Why the last download failed, under the row: the message names the
    // host or the file and says what to do, and texts from the network stay
    // plain text.
    m_error->setObjectName(QStringLiteral("downloadError"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    // The left margin of 33 lines the message up with the model's name: 5 of row margin, 20 of
    // icon and 8 of spacing.
    m_error->setContentsMargins(33, 0, 5, 6);
    m_error->setStyleSheet(QStringLiteral("color: #ff3b30;"));
    layout->addWidget(m_error);
    const auto showError = [this] {
        m_error->setText(m_entry->downloadError());
        // An empty message hides the label, so it takes no space in the layout.
        m_error->setVisible(!m_entry->downloadError().isEmpty());
    };
    showError();
    connect(m_entry.get(), &ModelSettings::downloadErrorChanged, this, showError);
    connect(m_entry.get(), &ModelSettings::isActiveChanged, this, [this] {
        // Becoming active or inactive leaves the state at, say, downloaded, and refresh() would
        // return early. No state has the value -1, so this forces a new strip with the right mark.
        m_shownState = -1;
        refresh();
    });
    connect(m_entry.get(), &ModelSettings::isDownloadedChanged, this, &LocalModelRow::refresh);
    connect(m_entry->download(), &Quillon::Activity::statusChanged, this, &LocalModelRow::refresh);
    connect(m_entry->download(), &Quillon::Activity::progressChanged, this, &LocalModelRow::refreshProgress);
    refresh();
}

// Rebuilds the controls only when the state differs from the one shown, so repeated status signals
// during a download do not replace the cancel button under the pointer.
void LocalModelRow::refresh()
{
    const LocalRowState state = localRowState(*m_entry);
    if (int(state) == m_shownState)
        return;
    m_shownState = int(state);
    QWidget* actions = horizontal(this, 8);
    auto* layout = static_cast<QHBoxLayout*>(actions->layout());
    // The handlers keep their own copy of the entry pointer and the catalogue's address, so they
    // do not depend on this function's locals after it returns.
    const ModelSettingsPtr entry = m_entry;
    Settings* settings = &m_settings;
    const auto indicator = [&] {
        layout->addWidget(new ActiveIndicator(entry->isActive(), [settings, entry] { settings->activate(entry); }, actions));
    };
    switch (state) {
    case LocalRowState::imported:
        indicator();
        layout->addWidget(trashButton(
            QStringLiteral("Remove"), true, [settings, entry] { settings->removeCustomModel(entry); }, actions));
        break;
    case LocalRowState::downloaded:
        indicator();
        if (canRemove(*entry))
            layout->addWidget(
                trashButton(QStringLiteral("Remove"), true, [settings, entry] { settings->remove(entry); }, actions));
        else
            layout->addWidget(trashButton(QStringLiteral("Cannot remove - bundled or system model"), false, {}, actions));
        break;
    case LocalRowState::downloading:
        // Whether progress is reported is read once, when the strip is built. The object names set
        // below are how refreshProgress() finds the label and ring again.
        if (entry->reportsProgress()) {
            auto* percent = new QLabel(actions);
            percent->setObjectName(QStringLiteral("percentage"));
            QFont digits = percent->font();
            digits.setStyleHint(QFont::Monospace);
            percent->setFont(digits);
            layout->addWidget(percent);
            auto* ring = new CircleProgressView(6, actions);
            ring->setObjectName(QStringLiteral("ring"));
            ring->setFixedSize(12, 12);
            layout->addWidget(ring);
        } else {
            auto* text = new QLabel(QStringLiteral("Downloading (progress not available)"), actions);
            text->setForegroundRole(QPalette::PlaceholderText);
            layout->addWidget(text);
            auto* spinner = new QProgressBar(actions);
            // A range of 0 to 0 puts QProgressBar in its busy mode, which moves without a value.
            spinner->setRange(0, 0);
            spinner->setTextVisible(false);
            spinner->setFixedSize(40, 8);
            layout->addWidget(spinner);
        }
        layout->addWidget(new InlineCancelButton([settings, entry] { settings->cancel(entry); }, actions));
        break;
    case LocalRowState::unavailable: {
        auto* text = new QLabel(QStringLiteral("Not available on Linux"), actions);
        text->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(text);
        break;
    }
    case LocalRowState::downloadable: {
        auto* download = new IconButton(QStringLiteral("arrow.down.circle.fill"), QStringLiteral("Download"), actions);
        connect(download, &QToolButton::clicked, download, [settings, entry] { settings->download(entry); });
        layout->addWidget(download);
        break;
    }
    case LocalRowState::bare:
        break;
    }
    m_row->setActions(actions);
    // A new percentage label has no text yet; filling it now avoids waiting for the next progress
    // signal.
    refreshProgress();
}

// Looks inside the current strip only, so an old one awaiting deletion is not touched. In states
// without a label or ring both lookups give null and nothing happens.
void LocalModelRow::refreshProgress()
{
    QWidget* actions = m_row->actions();
    if (!actions)
        return;
    const double progress = m_entry->download()->progress();
    if (auto* percent = actions->findChild<QLabel*>(QStringLiteral("percentage")))
        percent->setText(percentageText(progress));
    if (auto* ring = actions->findChild<CircleProgressView*>(QStringLiteral("ring")))
        ring->setProgress(progress);
}

// The edit callback must not be empty, since a click calls it unchecked.
CloudModelRow::CloudModelRow(
    ModelSettingsPtr entry, Settings& settings, std::function<void()> onEdit, QWidget* parent)
    : QWidget(parent)
    , m_entry(std::move(entry))
    , m_settings(settings)
    , m_onEdit(std::move(onEdit))
    , m_row(new ModelRowView(*m_entry, this))
{
    setFixedHeight(40);
    // Every row has the same buttons: assistive technologies tell them
    // apart by the row they are in.
    setAccessibleName(m_entry->model().name());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_row);
    connect(m_entry.get(), &ModelSettings::isActiveChanged, this, &CloudModelRow::refresh);
    refresh();
}

// Has no early return as the local row does: the active mark is the one thing that varies, and its
// signal is what leads here.
void CloudModelRow::refresh()
{
    QWidget* actions = horizontal(this, 8);
    auto* layout = actions->layout();
    const ModelSettingsPtr entry = m_entry;
    Settings* settings = &m_settings;
    layout->addWidget(new ActiveIndicator(entry->isActive(), [settings, entry] { settings->activate(entry); }, actions));
    auto* edit = new IconButton(QStringLiteral("gearshape"), QStringLiteral("Edit configuration"), actions);
    connect(edit, &QToolButton::clicked, this, [this] { m_onEdit(); });
    layout->addWidget(edit);
    // Queued: the row goes away with the model it removes.
    layout->addWidget(trashButton(
        QStringLiteral("Remove"), true,
        [settings, entry] { QMetaObject::invokeMethod(settings, [settings, entry] { settings->removeCloudModel(entry); }, Qt::QueuedConnection); },
        actions));
    m_row->setActions(actions);
}

} // namespace VoiceConfig
