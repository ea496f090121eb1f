#include "Features/Dictation/Views/HistoryPanel.h"

#include "Features/Dictation/Models/HistoryListModel.h"
#include "Features/Dictation/Models/HistoryStore.h"
#include "Models/Settings/Dictation/Settings.h"
#include "Models/Settings/Settings.h"
#include "Services/Desktop/DesktopSession.h"
#include "Services/Desktop/GlobalShortcuts.h"
#include "Services/Desktop/PortalGlobalShortcuts.h"
#include "Utilities/LogCollector/Clipboard.h"
#include "Views/Components/SettingsButton.h"
#include "Views/Platform/X11InputFocus.h"
#include "Views/Styles/Symbols.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

Q_LOGGING_CATEGORY(lcHistoryPanel, "History")

namespace Dictation::Views {

namespace {

using Models::HistoryListModel;

constexpr int copyButtonSize = 28;
constexpr int rowInset = 10;
constexpr std::chrono::milliseconds focusPollInterval{5};

QRect copyButtonRect(const QRect& row)
{
    return QRect(row.right() - rowInset - copyButtonSize, row.center().y() - copyButtonSize / 2 + 1, copyButtonSize,
        copyButtonSize);
}

// A row: the text on one line, elided at its end, the date line under it,
// and the copy button (a check mark while its copy is confirmed).
class HistoryRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        const QFontMetrics metrics(option.font);
        return QSize(option.rect.width(), std::max(40, metrics.height() * 2 + 12));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        const QPalette& palette = option.palette;
        const bool selected = option.state & QStyle::State_Selected;
        if (selected) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(palette.color(QPalette::Highlight));
            painter->drawRoundedRect(QRectF(option.rect).adjusted(4, 1, -4, -1), 6, 6);
        }
        const QRect button = copyButtonRect(option.rect);
        const QRect textArea(option.rect.left() + rowInset, option.rect.top() + 4,
            button.left() - option.rect.left() - 2 * rowInset, option.rect.height() - 8);
        QFont titleFont = option.font;
        titleFont.setWeight(QFont::Medium);
        QFont dateFont = option.font;
        dateFont.setPointSizeF(option.font.pointSizeF() * 0.9);
        const QFontMetrics titleMetrics(titleFont);
        const QFontMetrics dateMetrics(dateFont);
        const int top = textArea.center().y() - (titleMetrics.height() + dateMetrics.height()) / 2;
        const QColor text = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        QColor secondary = text;
        secondary.setAlphaF(0.6);
        // One line: line breaks of the dictation show as spaces.
        const QString line = index.data(Qt::DisplayRole).toString().simplified();
        painter->setFont(titleFont);
        painter->setPen(text);
        painter->drawText(QRect(textArea.left(), top, textArea.width(), titleMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            titleMetrics.elidedText(line, Qt::ElideRight, textArea.width()));
        painter->setFont(dateFont);
        painter->setPen(secondary);
        painter->drawText(QRect(textArea.left(), top + titleMetrics.height(), textArea.width(), dateMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            index.data(HistoryListModel::DateTextRole).toString());
        const bool copied = index.data(HistoryListModel::CopiedRole).toBool();
        const QPixmap symbol = Styles::tintedSymbol(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
            text, 18, painter->device() ? painter->device()->devicePixelRatioF() : 1.0, option.widget->style());
        const QRect icon(button.center().x() - 9, button.center().y() - 9, 18, 18);
        if (!symbol.isNull())
            painter->drawPixmap(icon, symbol);
        painter->restore();
    }
};

QToolButton* barButton(const QString& text, const QString& symbol, Qt::ToolButtonStyle style, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setAccessibleName(text);
    button->setToolTip(text);
    if (!symbol.isEmpty())
        button->setIcon(Styles::symbolIcon(symbol, button->style()));
    button->setToolButtonStyle(style);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    QPalette palette = label->palette();
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.6);
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

SettingsButton* blueSettingsButton(const QString& text, SettingsButton::Action action, QWidget* parent)
{
    auto* button = new SettingsButton(std::move(action), parent);
    button->setText(text);
    button->setAccessibleName(text);
    button->setIcon(Styles::symbolIcon(QStringLiteral("gear"), button->style()));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(false);
    button->setObjectName(QStringLiteral("blueButton"));
    return button;
}

} // namespace

HistoryPanel::HistoryPanel(Models::HistoryStore& store, ::Settings& settings, Parts parts, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_model(new HistoryListModel(store, this))
    , m_settings(settings)
    , m_parts(std::move(parts))
{
    if (!m_parts.focusNow)
        m_parts.focusNow = [] { return ::Views::X11::inputFocus(); };
    if (!m_parts.giveFocus)
        m_parts.giveFocus = [](quint32 window) { ::Views::X11::giveInputFocus(window); };
    if (!m_parts.waylandSession)
        m_parts.waylandSession = [] {
            return isWaylandSession() && !dynamic_cast<PortalGlobalShortcuts*>(&GlobalShortcuts::shared());
        };
    if (!m_parts.timers)
        m_parts.timers = eventLoopTimers();
    m_copiedTimer = m_parts.timers();

    setObjectName(QStringLiteral("dictation-history"));
    setWindowTitle(tr("Dictation history"));
    setAccessibleName(QStringLiteral("dictation-history"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(panelSize);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The Clear button sits over the right end of the search row.
    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 8, 8, 4);
    auto* back = barButton(tr("Back"), QStringLiteral("chevron.left"), Qt::ToolButtonIconOnly, bar);
    connect(back, &QToolButton::clicked, this, &QWidget::hide);
    m_search = new QLineEdit(bar);
    m_search->setPlaceholderText(tr("Search"));
    m_search->setAccessibleName(tr("Search"));
    m_search->setFrame(false);
    QFont searchFont = m_search->font();
    searchFont.setPointSizeF(searchFont.pointSizeF() * 1.25);
    m_search->setFont(searchFont);
    m_search->installEventFilter(this);
    auto* clear = barButton(tr("Clear"), QStringLiteral("trash"), Qt::ToolButtonTextOnly, bar);
    connect(clear, &QToolButton::clicked, this, [this] { m_model->clearHistory(); });
    barLayout->addWidget(back);
    barLayout->addWidget(m_search, 1);
    barLayout->addWidget(clear);
    layout->addWidget(bar);
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("notice"));
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(12, 6, 12, 6);
    m_notice->hide();
    layout->addWidget(m_notice);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    layout->addWidget(divider);

    auto* content = new QWidget(this);
    m_stack = new QStackedLayout(content);
    m_list = new QListView(content);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new HistoryRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The search field keeps the keyboard; the list is for the pointer.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setMouseTracking(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setAccessibleName(tr("Dictations"));
    m_list->viewport()->installEventFilter(this);
    connect(m_list, &QWidget::customContextMenuRequested, this, &HistoryPanel::showContextMenu);
    m_stack->addWidget(m_list);
    m_emptyHolder = new QWidget(content);
    new QVBoxLayout(m_emptyHolder);
    m_stack->addWidget(m_emptyHolder);
    layout->addWidget(content, 1);

    connect(m_search, &QLineEdit::textChanged, m_model, &HistoryListModel::setSearchTerm);
    connect(m_model, &HistoryListModel::selectionChanged, this, &HistoryPanel::syncList);
    connect(m_model, &QAbstractItemModel::modelReset, this, &HistoryPanel::syncList);
    const auto rebuild = [this] {
        if (m_model->rowCount() == 0)
            buildEmptyState();
    };
    connect(&m_settings, &::Settings::dictationChanged, this, rebuild);
    if (Models::Settings* dictation = m_settings.dictation()) {
        connect(dictation, &Models::Settings::isEnabledChanged, this, rebuild);
        connect(dictation, &Models::Settings::activationModeChanged, this, rebuild);
    }
    syncList();
}

HistoryPanel::~HistoryPanel()
{
    if (m_focusPoll)
        m_focusPoll->stop();
}

void HistoryPanel::setNotice(const QString& notice)
{
    m_notice->setText(notice);
    m_notice->setAccessibleName(notice);
    m_notice->setVisible(!notice.isEmpty());
}

void HistoryPanel::present(bool takeFocus)
{
    // Our own window is not where the text goes.
    const std::optional<quint32> focused = m_parts.focusNow();
    if (!isActiveWindow() && focused && (!windowHandle() || *focused != quint32(windowHandle()->winId())))
        m_returnFocus = focused;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        move(available.center() - QPoint(panelSize.width() / 2, panelSize.height() / 2));
    }
    m_model->reload();
    if (m_model->rowCount() == 0)
        buildEmptyState();
    qCInfo(lcHistoryPanel, "Showing the dictation history");
    setAttribute(Qt::WA_ShowWithoutActivating, !takeFocus);
    show();
    raise();
    if (!takeFocus) {
        // Where a desktop activates what is mapped anyway, the focus goes
        // back to the window the user was in.
        if (m_returnFocus)
            m_parts.giveFocus(*m_returnFocus);
        return;
    }
    activateWindow();
    m_search->setFocus(Qt::ActiveWindowFocusReason);
}

void HistoryPanel::syncList()
{
    const bool empty = m_model->rowCount() == 0;
    if (empty)
        buildEmptyState();
    m_stack->setCurrentWidget(empty ? m_emptyHolder : static_cast<QWidget*>(m_list));
    const std::optional<int> row = m_model->selectionRow();
    if (!row) {
        m_list->clearSelection();
        return;
    }
    const QModelIndex index = m_model->index(*row);
    m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_list->scrollTo(index);
}

void HistoryPanel::buildEmptyState()
{
    // Its button may be the one being pressed.
    if (m_empty) {
        m_empty->hide();
        m_empty->deleteLater();
    }
    m_empty = new QWidget(m_emptyHolder);
    m_empty->setObjectName(QStringLiteral("HistoryEmptyState"));
    auto* column = new QVBoxLayout(m_empty);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(4);
    Models::Settings& dictation = *m_settings.dictation();
    ::Settings* root = &m_settings;
    GlobalShortcuts& shortcuts = m_parts.shortcuts ? *m_parts.shortcuts : GlobalShortcuts::shared();
    const GlobalShortcuts::Name& trigger = GlobalShortcuts::triggerDictation();
    const auto keyCap = [this](const QString& text) {
        auto* cap = secondaryLabel(text, m_empty);
        cap->setObjectName(QStringLiteral("keyCap"));
        cap->setStyleSheet(QStringLiteral("QLabel#keyCap { padding: 6px; border-radius: 5px;"
                                          " background: rgba(128, 128, 128, 0.2); }"));
        return cap;
    };
    if (!dictation.isEnabled()) {
        column->addWidget(blueSettingsButton(tr("Enable Dictation"),
                              [root] {
                                  root->dictation()->setIsEnabled(true);
                                  root->setSection(SettingsSection::dictation);
                              },
                              m_empty),
            0, Qt::AlignCenter);
    } else if (m_parts.waylandSession()) {
        // Wayland keeps keys from us: the desktop's own shortcut settings
        // run the command instead.
        column->addWidget(
            secondaryLabel(tr("Bind a shortcut in your desktop's settings to this command to start dictation"), m_empty),
            0, Qt::AlignCenter);
        column->addWidget(keyCap(QStringLiteral("orvanta --dictation=toggle")), 0, Qt::AlignCenter);
    } else if (shortcuts.chord(trigger)) {
        auto* line = new QWidget(m_empty);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(secondaryLabel(
            dictation.activationMode() == ActivationMode::toggle ? tr("Press") : tr("Hold"), line));
        row->addWidget(keyCap(shortcuts.displayText(trigger)));
        row->addWidget(secondaryLabel(tr("to start dictation"), line));
        column->addWidget(line, 0, Qt::AlignCenter);
    } else {
        column->addWidget(secondaryLabel(tr("Set a keyboard shortcut in Settings to start dictation"), m_empty), 0,
            Qt::AlignCenter);
        column->addWidget(
            blueSettingsButton(tr("Settings"), [root] { root->setSection(SettingsSection::dictation); }, m_empty), 0,
            Qt::AlignCenter);
    }
    m_emptyHolder->layout()->addWidget(m_empty);
    m_empty->show();
}

bool HistoryPanel::event(QEvent* event)
{
    // The panel closes as soon as another window takes the focus.
    if (event->type() == QEvent::WindowDeactivate && isVisible()) {
        qCDebug(lcHistoryPanel, "Another window took the focus: the history closes");
        hide();
    }
    return QWidget::event(event);
}

bool HistoryPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_search && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (event->type() == QEvent::ShortcutOverride) {
            // Ctrl+N and Ctrl+P are ours, not any menu's.
            const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
            if ((modifiers & Qt::ControlModifier) && (key->key() == Qt::Key_N || key->key() == Qt::Key_P)) {
                event->accept();
                return true;
            }
            return false;
        }
        if (key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            dismiss();
            return true;
        }
        switch (m_model->handleKey(key->key(), key->modifiers())) {
        case HistoryListModel::KeyResult::notHandled:
            return false;
        case HistoryListModel::KeyResult::handled:
            return true;
        case HistoryListModel::KeyResult::insert:
            insertSelection();
            return true;
        }
    }
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = m_list->indexAt(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && index.isValid()) {
            if (copyButtonRect(m_list->visualRect(index)).contains(mouse->position().toPoint()))
                copyItem(index.data(HistoryListModel::IdRole).toUuid());
            else
                m_model->selectRow(index.row());
            m_search->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress)
        return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    return QWidget::eventFilter(watched, event);
}

void HistoryPanel::showContextMenu(const QPoint& position)
{
    const QModelIndex index = m_list->indexAt(position);
    if (!index.isValid())
        return;
    const QUuid id = index.data(HistoryListModel::IdRole).toUuid();
    QMenu menu(this);
    QAction* remove = menu.addAction(Styles::symbolIcon(QStringLiteral("trash"), style()), tr("Delete"));
    if (menu.exec(m_list->viewport()->mapToGlobal(position)) == remove)
        m_model->deleteItem(id);
}

void HistoryPanel::copyItem(const QUuid& id)
{
    for (const Models::DictationItem& item : m_model->items()) {
        if (item.id != id)
            continue;
        const std::shared_ptr<Clipboard> clipboard = m_parts.clipboard ? m_parts.clipboard : Clipboard::shared();
        clipboard->clear();
        clipboard->setText(item.text);
        m_model->markCopied(id);
        QPointer<Models::HistoryListModel> model(m_model);
        m_copiedTimer->start(copiedDuration, [model, id] {
            if (model)
                model->copyExpired(id);
        });
        return;
    }
}

void HistoryPanel::dismiss()
{
    hide();
    if (m_returnFocus)
        m_parts.giveFocus(*m_returnFocus);
}

void HistoryPanel::insertSelection()
{
    const std::optional<QString> text = m_model->textToInsert();
    if (!text)
        return;
    dismiss();
    pasteWhenUnfocused(*text);
}

void HistoryPanel::pasteWhenUnfocused(const QString& text)
{
    if (m_focusPoll)
        m_focusPoll->deleteLater();
    auto* poll = new QTimer(this);
    m_focusPoll = poll;
    poll->setInterval(focusPollInterval);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    const auto attempt = [this, poll, started, text] {
        const bool focused = windowHandle() && QGuiApplication::focusWindow() == windowHandle();
        if (focused && started->elapsed() <= focusWait.count())
            return;
        poll->stop();
        poll->deleteLater();
        if (focused)
            qCCritical(lcHistoryPanel,
                "Gave up waiting for history panel to stop being key window after 100ms, attempting to insert anyway");
        if (m_parts.paste)
            m_parts.paste(text);
    };
    connect(poll, &QTimer::timeout, this, attempt);
    poll->start();
    attempt();
}

} // namespace Dictation::Views
