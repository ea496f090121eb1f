/*
 * Lays out the landing page: a tool bar on top, a centred column with the button tiles and a slot
 * for the web address, and the drop hint at the bottom. The constructor builds everything but the
 * speech-model and language menus, which a zero-delay timer adds after the first show event. Their
 * titles and the note on the chosen model come from the page model, whose signals keep them
 * current, while the speech-model entries are rebuilt at each opening. The first flexible space is
 * remembered as the place where the two menus go in.
 */
#include "Screens/Main/Views/LandingView/LandingView.h"

#include "Features/VoiceConfig/Views/PickerMenu.h"
#include "Screens/Main/Models/LandingPage.h"
#include "Models/Settings/Settings.h"
#include "Utilities/Extensions/AppInfo.h"
#include "Views/Components/LanguagePickerView.h"
#include "Views/Components/SettingsButton.h"
#include "Screens/Main/Views/ButtonsRow/ButtonsRow.h"
#include "Views/Styles/StyledButton.h"
#include "Views/Styles/StyledMenuButton.h"
#include "Views/Styles/Symbols.h"

#include "Services/UpdateManager/UpdateManager.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QShowEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace Views {

namespace {

// A tool bar has no stretch of its own, so an empty expanding widget takes the spare width. Two of
// them share it, which keeps the help button between the left group and the settings button.
QWidget* flexibleSpace(QWidget* parent)
{
    auto* space = new QWidget(parent);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return space;
}

// Works on a copy and sets the text colour for the active, inactive and disabled groups alike, so
// the gray does not change when the window loses focus.
QPalette grayText(QPalette palette)
{
    palette.setColor(QPalette::WindowText, QColor(Qt::gray));
    return palette;
}

} // namespace

// One line made of an icon and a caption, both gray. The icon is asked for at the height of the
// widget's font, so it grows with the text.
DragAndDropHint::DragAndDropHint(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("DragAndDropHint"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto* icon = new QLabel(this);
    const QFontMetrics metrics(font());
    icon->setPixmap(Styles::symbolIcon(QStringLiteral("square.on.square"), style()).pixmap(metrics.height()));
    // A label that holds only a pixmap has no text for a screen reader to speak.
    icon->setAccessibleName(tr("Drag and Drop"));
    icon->setPalette(grayText(icon->palette()));
    layout->addWidget(icon);

    auto* text = new QLabel(tr("Drag and Drop or Paste your files here"), this);
    text->setTextFormat(Qt::PlainText);
    QFont caption = text->font();
    // Scales with the user's font instead of fixing a size: 13 points become 10, and 9.75 become
    // 7.5.
    caption.setPointSizeF(caption.pointSizeF() * 10.0 / 13.0);
    text->setFont(caption);
    text->setPalette(grayText(text->palette()));
    layout->addWidget(text);
}

LandingView::LandingView(
    Model::Main& model, Settings& settings, UpdateManager& updates, LabelManager& labels, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_settings(settings)
    , m_page(new Model::LandingPage(settings, this))
{
    setObjectName(QStringLiteral("LandingView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_toolBar = new QToolBar(this);
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    layout->addWidget(m_toolBar);
    buildToolBar(updates);

    // A centred column: the buttons and the web-address slot in the middle,
    // the hint at the bottom edge.
    auto* row = new QHBoxLayout;
    // Room at the sides, so wrapped tiles and the address bar never touch
    // the history or the window's edge.
    row->setContentsMargins(20, 0, 20, 0);
    // Equal stretches on both sides keep the column in the middle; the two inside the column do
    // the same for the block in the height above the hint.
    row->addStretch(1);
    auto* column = new QVBoxLayout;
    column->addStretch(1);
    auto* block = new QVBoxLayout;
    block->setSpacing(30);
    m_buttonsRow = new ButtonsRow(model, settings, labels, this);
    block->addWidget(m_buttonsRow, 0, Qt::AlignHCenter);
    m_downloadSlot = new QWidget(this);
    m_downloadSlot->setObjectName(QStringLiteral("DownloadView"));
    // The slot starts empty, with a layout ready for its content. The fixed vertical policy holds
    // it to the height that content asks for, so it takes no share of the spare height.
    m_downloadSlot->setLayout(new QVBoxLayout);
    m_downloadSlot->layout()->setContentsMargins(0, 0, 0, 0);
    m_downloadSlot->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    block->addWidget(m_downloadSlot, 0, Qt::AlignHCenter);
    column->addLayout(block);
    column->addStretch(1);
    column->addWidget(new DragAndDropHint(this), 0, Qt::AlignHCenter);
    column->addSpacing(10);
    row->addLayout(column);
    row->addStretch(1);
    layout->addLayout(row, 1);
}

LandingView::~LandingView() = default;

// Fills the bar from left to right: update notice, space, help, space, settings. Needs m_toolBar
// to exist, as each widget is created as its child.
void LandingView::buildToolBar(UpdateManager& updates)
{
    auto* notice = new Styles::StyledButton(
        tr("Update available"), Styles::CustomBlueButtonStyle{false, std::nullopt, std::nullopt}, m_toolBar);
    notice->setObjectName(QStringLiteral("UpdateNotice"));
    notice->setIcon(Styles::symbolIcon(QStringLiteral("arrow.down.circle"), style()));
    connect(notice, &QAbstractButton::clicked, this, [&updates] { Model::LandingPage::pressUpdateNotice(updates); });
    m_updateNotice = notice;
    // The bar governs a widget's visibility through its action, so the action is kept and switched
    // instead of the button.
    m_updateAction = m_toolBar->addWidget(notice);
    const auto followUpdates = [this, &updates] { m_updateAction->setVisible(updates.updateAvailable()); };
    connect(&updates, &UpdateManager::updateAvailableChanged, this, followUpdates);
    // Covers an update found before this page was built, for which no signal will come.
    followUpdates();

    m_firstSpace = m_toolBar->addWidget(flexibleSpace(m_toolBar));

    m_helpButton = new QToolButton(m_toolBar);
    m_helpButton->setObjectName(QStringLiteral("HelpCenterButton"));
    m_helpButton->setText(tr("Help Center"));
    m_helpButton->setToolTip(tr("Help Center"));
    m_helpButton->setAccessibleName(tr("Help Center"));
    m_helpButton->setIcon(Styles::symbolIcon(QStringLiteral("questionmark.circle"), style()));
    m_helpButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_helpButton->setPopupMode(QToolButton::InstantPopup);
    // An instant-popup button draws a small menu arrow; this leaves the icon alone.
    m_helpButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    auto* help = new QMenu(m_helpButton);
    const QList<Model::LandingPage::HelpEntry> entries = Model::LandingPage::helpEntries(AppInfo::main());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // A copy for the lambda to keep, since the list is gone when this method returns.
        const Model::LandingPage::HelpEntry entry = entries.at(i);
        help->addAction(entry.title, this, [entry] { Model::LandingPage::openHelp(entry); });
        // Separators follow the first and the second entry only: four entries would show as A | B
        // | C D.
        if (i < 2)
            help->addSeparator();
    }
    m_helpButton->setMenu(help);
    m_toolBar->addWidget(m_helpButton);
    m_toolBar->addWidget(flexibleSpace(m_toolBar));

    m_settingsButton = new SettingsButton({}, m_toolBar);
    m_settingsButton->setObjectName(QStringLiteral("SettingsButton"));
    m_settingsButton->setText(tr("Settings"));
    m_settingsButton->setToolTip(tr("Settings"));
    m_settingsButton->setIcon(Styles::symbolIcon(QStringLiteral("gearshape"), style()));
    m_settingsButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolBar->addWidget(m_settingsButton);
}

void LandingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The page can be hidden and shown again; without this flag each showing would add another
    // pair of menus.
    if (m_menusRequested)
        return;
    m_menusRequested = true;
    // The menus come in just after the first showing, as their own step.
    QTimer::singleShot(0, this, &LandingView::showMenus);
}

// Must run once only, as it creates both menus and their connections anew. The timer has this page
// as its context, so the call is dropped if the page is destroyed first.
void LandingView::showMenus()
{
    // The language menu is switched on first; the speech-model menu stands
    // before it in the tool bar.
    m_languageMenu = new Styles::StyledMenuButton(m_page->languageTitle(),
        Styles::MainButtonStyle{std::nullopt, 26, false, Styles::paint(Styles::PlatformColor::systemGray, 0.15),
            Styles::paint(Styles::PlatformColor::label), 5},
        m_toolBar);
    m_languageMenu->setObjectName(QStringLiteral("LanguageMenu"));
    auto* languages = new QMenu(m_languageMenu);
    // The menu owns the picker, so no pointer is kept. The languages come through a callback and
    // not as a list, so each call asks the model that is active at that moment.
    new LanguagePickerView(
        *m_settings.general(), [this] { return m_settings.voiceConfig()->active()->model().supportedLanguages(); },
        LanguagePicker::Style::inline_, languages);
    m_languageMenu->setMenu(languages);
    connect(m_page, &Model::LandingPage::languageTitleChanged, m_languageMenu,
        [this] { m_languageMenu->setText(m_page->languageTitle()); });

    m_voiceModelMenu = new Styles::StyledMenuButton(m_page->voiceModelTitle(),
        Styles::MainButtonStyle{std::nullopt, 26, false, Styles::paint(Styles::PlatformColor::systemGray, 0.15),
            Styles::paint(Styles::PlatformColor::label), 5},
        m_toolBar);
    m_voiceModelMenu->setObjectName(QStringLiteral("VoiceModelMenu"));
    m_voiceModelMenu->setIcon(Styles::symbolIcon(QStringLiteral("cpu"), style()));
    m_voiceModelMenu->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* models = new QMenu(m_voiceModelMenu);
    // Rebuilt just before each opening, so the entries and the note match the settings of that
    // moment.
    connect(models, &QMenu::aboutToShow, this, &LandingView::fillVoiceModelMenu);
    m_voiceModelMenu->setMenu(models);
    // The note has no connection of its own here; it is read again together with the title.
    connect(m_page, &Model::LandingPage::voiceModelTitleChanged, m_voiceModelMenu, [this] {
        m_voiceModelMenu->setText(m_page->voiceModelTitle());
        showVoiceModelNote();
    });
    // Filled once now as well, so the menu is not empty before its first opening.
    fillVoiceModelMenu();
    showVoiceModelNote();

    // Both go in front of the same space, so the second lands to the right of the first: notice,
    // speech model, language, space.
    m_toolBar->insertWidget(m_firstSpace, m_voiceModelMenu);
    m_toolBar->insertWidget(m_firstSpace, m_languageMenu);
}

void LandingView::fillVoiceModelMenu()
{
    QMenu* menu = m_voiceModelMenu->menu();
    // Runs again and again on the same menu; without clearing, the entries would pile up. Clearing
    // deletes the actions the menu owns, so pointers to them must not be kept between openings.
    menu->clear();
    // The menu opens on why the chosen model cannot transcribe yet.
    if (const std::optional<QString> note = m_page->voiceModelNote()) {
        QAction* said = menu->addAction(*note);
        said->setObjectName(QStringLiteral("voiceModelNote"));
        // Disabled, so it reads as a line of text and cannot be chosen.
        said->setEnabled(false);
        menu->addSeparator();
    }
    VoiceConfig::PickerMenu::fill(*menu, m_settings, VoiceConfig::PickerMenu::ManageItem::titleOnly);
}

// Puts the note on the closed button: a warning icon, and the text as tool tip and accessible
// description. When there is no note all three are reset, so an old warning does not outlive its
// cause.
void LandingView::showVoiceModelNote()
{
    const std::optional<QString> note = m_page->voiceModelNote();
    m_voiceModelMenu->setIcon(
        Styles::symbolIcon(note ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("cpu"), style()));
    m_voiceModelMenu->setToolTip(note.value_or(QString()));
    m_voiceModelMenu->setAccessibleDescription(note.value_or(QString()));
}

} // namespace Views
