/*
 * Builds the Integrations page: the automatic sending switch, the title format and payload
 * choices, and the list of configured providers with its add menus. The controls write to the
 * settings, and the presenter's `changed` signal brings the page up to date. That signal takes two
 * paths: `refreshChoices` updates the combo boxes and example at once, while `scheduleRebuild`
 * puts off replacing the list and menus until the event loop runs again. Adding and editing both
 * go through `open`, which shows the provider's configuration sheet.
 */
#include "Features/Integrations/Views/IntegrationsSettingsView.h"

#include "Models/Settings/Integrations/Settings.h"
#include "Features/Integrations/Views/IntegrationRow.h"
#include "Views/Components/Sheet.h"
#include "Views/Components/SettingsRows.h"
#include "Views/Styles/Symbols.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace Integrations {

namespace {

using SettingsRows::headline;

// The mark drawn `size` wide inside a rounded frame of `radius`.
QPixmap roundedMark(Provider provider, int size, int radius, const QWidget* on)
{
    // The pixmap is sized in device pixels but painted in logical ones: a size of 28 at a ratio of
    // 1.5 gives 42 by 42 pixels, while the drawing below still counts to 28. Without the ratio the
    // mark would look blurred on a scaled screen.
    const qreal ratio = on->devicePixelRatioF();
    QPixmap framed(QSize(size, size) * ratio);
    framed.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined, so the corners outside the clip must be cleared first.
    framed.fill(Qt::transparent);
    QPainter painter(&framed);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
    painter.setClipPath(clip);
    painter.drawPixmap(QRect(0, 0, size, size), providerMark(provider, on->style()).pixmap(QSize(size, size), ratio));
    return framed;
}

} // namespace

IntegrationsSettingsView::IntegrationsSettingsView(
    Settings& settings, QWidget* parent, IntegrationConfigurationDialog::Services services)
    : QWidget(parent)
    , m_presenter(new PagePresenter(settings, this))
    , m_services(std::move(services))
    , m_titleFormat(new QComboBox(this))
    , m_example(new QLabel(this))
    , m_payload(new QComboBox(this))
    , m_add(new QToolButton(this))
{
    setObjectName(QStringLiteral("integrationsPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // Automatic sending.
    auto* automation = new QGroupBox(this);
    auto* automationLayout = new QVBoxLayout(automation);
    automationLayout->setContentsMargins(0, 0, 0, 0);
    // The switch is bound to the setting's getter, setter and change signal, which is why
    // `refreshChoices` does not touch it.
    automationLayout->addWidget(SettingsRows::row(QStringLiteral("Automatically send after finished transcription"),
        QStringLiteral("Send the finished transcription to your configured integrations after every finished "
                       "transcript."),
        SettingsRows::boundSwitch(QStringLiteral("Automatically send after finished transcription"), settings,
            &Settings::autoSendAfterTranscription, &Settings::setAutoSendAfterTranscription,
            &Settings::autoSendAfterTranscriptionChanged)));
    column->addWidget(automation);

    // Title format and payload.
    auto* format = new QGroupBox(this);
    auto* formatLayout = new QVBoxLayout(format);
    formatLayout->setContentsMargins(0, 0, 0, 0);
    formatLayout->setSpacing(8);
    // Each entry carries its enum value as data. Reading and writing go through that data, so the
    // order of the menu can change without changing what is stored.
    for (const TitleFormat value : allCases<TitleFormat>())
        m_titleFormat->addItem(PagePresenter::menuText(value), int(value));
    m_titleFormat->setAccessibleName(QStringLiteral("Title Format"));
    m_titleFormat->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    QWidget* formatRow = SettingsRows::row(QStringLiteral("Title Format"), QString(), m_titleFormat);
    // The example line stands where the row's description would.
    m_example->setObjectName(QStringLiteral("exampleLine"));
    m_example->setTextFormat(Qt::PlainText);
    SettingsRows::makeSecondary(m_example);
    // Relies on the first item in the row's layout being a box layout that holds the row's texts.
    // The cast is unchecked, so a change to how `SettingsRows::row` nests its layouts must be
    // matched here.
    static_cast<QBoxLayout*>(formatRow->layout()->itemAt(0)->layout())->addWidget(m_example);
    formatLayout->addWidget(formatRow);
    formatLayout->addWidget(SettingsRows::divider());
    for (const PayloadType value : allCases<PayloadType>())
        m_payload->addItem(PagePresenter::menuText(value), int(value));
    m_payload->setAccessibleName(QStringLiteral("Payload"));
    m_payload->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    formatLayout->addWidget(SettingsRows::row(QStringLiteral("Payload"), QString(), m_payload));
    column->addWidget(format);

    // The list's header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 8, 0, 0);
    header->addWidget(headline(QStringLiteral("Integrations"), this));
    header->addStretch();
    m_add->setObjectName(QStringLiteral("addIntegration"));
    m_add->setAutoRaise(true);
    m_add->setIcon(Styles::symbolIcon(QStringLiteral("plus.circle"), style()));
    m_add->setIconSize(QSize(16, 16));
    m_add->setToolTip(QStringLiteral("Add integration"));
    m_add->setAccessibleName(QStringLiteral("Add integration"));
    // A click opens the menu directly, so the button needs no click handler of its own.
    m_add->setPopupMode(QToolButton::InstantPopup);
    m_add->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    header->addWidget(m_add);
    column->addLayout(header);

    // A slot of its own for the list lets `rebuild` swap the widget while its place between header
    // and stretch stays fixed.
    m_listLayout = new QVBoxLayout;
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_listLayout);
    column->addStretch();

    // `activated` fires for a choice by the user and not for `setCurrentIndex`, so
    // `refreshChoices` can set the index without writing back to the settings.
    connect(m_titleFormat, &QComboBox::activated, this,
        [this](int index) { m_presenter->settings().setTitleFormat(TitleFormat(m_titleFormat->itemData(index).toInt())); });
    connect(m_payload, &QComboBox::activated, this,
        [this](int index) { m_presenter->settings().setPayloadType(PayloadType(m_payload->itemData(index).toInt())); });
    connect(m_presenter, &PagePresenter::changed, this, &IntegrationsSettingsView::refreshChoices);
    connect(m_presenter, &PagePresenter::changed, this, &IntegrationsSettingsView::scheduleRebuild);
    // The example's date is the one of the page's last drawing.
    SettingsRows::onEachShow(this, [this] { refreshChoices(); });
    // The page is filled directly here, as no change signal has arrived yet.
    refreshChoices();
    rebuild();
}

// Looks up the index by stored enum value. A value without an entry gives -1, which leaves the box
// with no selection.
void IntegrationsSettingsView::refreshChoices()
{
    m_titleFormat->setCurrentIndex(m_titleFormat->findData(int(m_presenter->settings().titleFormat())));
    m_payload->setCurrentIndex(m_payload->findData(int(m_presenter->settings().payloadType())));
    m_example->setText(m_presenter->exampleLine());
}

void IntegrationsSettingsView::scheduleRebuild()
{
    // Later, never inside the click of a control the rebuild replaces.
    if (m_rebuildPending)
        return;
    // Several changes before the event loop runs again share one rebuild; `rebuild` clears the
    // flag.
    m_rebuildPending = true;
    // With the page as context, the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, &IntegrationsSettingsView::rebuild);
}

// The menu belongs to `parent` and goes with it. The provider is captured by value because the
// list passed in need not outlive this call.
QMenu* IntegrationsSettingsView::addMenu(const QList<Provider>& providers, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    for (const Provider provider : providers) {
        QAction* item = menu->addAction(displayName(provider));
        connect(item, &QAction::triggered, this, [this, provider] { open(provider); });
    }
    return menu;
}

// Replaces the add menu and the list as a whole instead of patching single rows. Apart from the
// first call in the constructor, it should be reached through `scheduleRebuild`, as it discards
// widgets whose signals may still be running.
void IntegrationsSettingsView::rebuild()
{
    // Cleared before the work, so a change arriving from here on schedules another rebuild.
    m_rebuildPending = false;
    const QList<Provider> offered = m_presenter->unconfiguredProviders();
    // A tool button does not own the menu it is given, so the old one would otherwise pile up as a
    // child of the button with each rebuild.
    if (QMenu* previous = m_add->menu())
        previous->deleteLater();
    m_add->setMenu(addMenu(offered, m_add));
    // With each provider configured there is nothing to offer, and the button is greyed out
    // instead of opening an empty menu.
    m_add->setEnabled(!offered.isEmpty());

    if (m_list) {
        m_listLayout->removeWidget(m_list);
        // Deletion waits for the event loop, so the old list is hidden now to keep it from showing
        // along with the new one.
        m_list->hide();
        m_list->deleteLater();
    }
    const QList<Provider> configured = m_presenter->configuredProviders();
    if (configured.isEmpty()) {
        m_list = placeholder(offered, this);
    } else {
        auto* box = new QGroupBox(this);
        box->setObjectName(QStringLiteral("integrationList"));
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(0, 4, 0, 4);
        for (qsizetype i = 0; i < configured.size(); ++i) {
            const Provider provider = configured.at(i);
            // The row gets callbacks and not the presenter. Removing a provider can therefore
            // signal a change while the row's click is still running, and the row survives until
            // the delayed rebuild.
            rows->addWidget(new IntegrationRow(
                provider, m_presenter->subtitle(provider), [this, provider] { open(provider); },
                [this, provider] { m_presenter->remove(provider); }, box));
            // Dividers go between rows: three rows get two, and a single row gets none.
            if (i + 1 < configured.size())
                rows->addWidget(SettingsRows::divider());
        }
        m_list = box;
    }
    m_listLayout->addWidget(m_list);
    // A child created after its parent is on screen starts out hidden.
    m_list->show();
}

// Stands in for the list while nothing is configured. Its marks are a fixed selection for show and
// do not follow `offered`; that list feeds the button's menu.
QWidget* IntegrationsSettingsView::placeholder(const QList<Provider>& offered, QWidget* parent)
{
    auto* box = new QGroupBox(parent);
    box->setObjectName(QStringLiteral("noIntegrations"));
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 16, 0, 16);
    stack->setSpacing(12);
    auto* marks = new QHBoxLayout;
    marks->setSpacing(12);
    marks->addStretch();
    for (const Provider provider :
        {Provider::zapier, Provider::make, Provider::n8n, Provider::notion, Provider::obsidian}) {
        auto* mark = new QLabel(box);
        mark->setPixmap(roundedMark(provider, 28, 10, box));
        mark->setAccessibleName(displayName(provider));
        marks->addWidget(mark);
    }
    marks->addStretch();
    stack->addLayout(marks);
    auto* text = new QLabel(QStringLiteral("No integrations configured"), box);
    text->setObjectName(QStringLiteral("emptyState"));
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    text->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(text);
    auto* add = new QToolButton(box);
    add->setObjectName(QStringLiteral("addIntegrationButton"));
    add->setIcon(Styles::symbolIcon(QStringLiteral("plus"), style()));
    add->setText(QStringLiteral("Add Integration"));
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add->setToolTip(QStringLiteral("Add integration"));
    add->setPopupMode(QToolButton::InstantPopup);
    add->setStyleSheet(QStringLiteral("QToolButton { background: palette(highlight); color: palette(highlighted-text); "
                                      "border-radius: 5px; padding: 4px 8px; } "
                                      "QToolButton::menu-indicator { image: none; }"));
    // A menu of its own, apart from the header's: as a child of this button it is deleted together
    // with the placeholder.
    add->setMenu(addMenu(offered, add));
    add->setEnabled(!offered.isEmpty());
    stack->addWidget(add, 0, Qt::AlignHCenter);
    return box;
}

// Serves both a new provider and an existing one. The sheet hangs on the top-level window, so it
// blocks that window and outlives a rebuilt row. `open()` returns at once, so no result is
// available here; the page learns of a saved change through the presenter.
void IntegrationsSettingsView::open(Provider provider)
{
    IntegrationConfigurationDialog::makeSheet(provider, m_presenter->settings(), window(), m_services)->open();
}

} // namespace Integrations
