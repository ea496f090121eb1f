#include "Screens/Settings/Views/SettingsWindow.h"

#include "Models/Settings/Settings.h"
#include "Screens/Settings/Models/AboutInfo.h"
#include "Screens/Settings/Views/SettingsView.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolBar>
#include <QToolButton>

SettingsWindow::SettingsWindow(Settings& settings, UpdateManager& updates, SettingsPageRegistry pages,
    std::function<void()> restart, QWidget* parent)
    : QMainWindow(parent)
    , m_settings(settings)
    , m_aboutTab(new AboutTab(AboutInfo::about, this))
    , m_view(new SettingsView(settings, updates, std::move(pages), *m_aboutTab, std::move(restart)))
    , m_infoBar(new QToolBar(tr("Info")))
    , m_infoPicker(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("settingsWindow"));
    // Opened at its preferred size; a tiling desktop may give it half a
    // laptop's screen, where the pages lay out narrower or scroll.
    setMinimumSize(minimumFrame);
    resize(preferredFrame);
    setCentralWidget(m_view);

    // Two segments side by side, at most 200 wide.
    m_infoBar->setObjectName(QStringLiteral("info"));
    m_infoBar->setMovable(false);
    m_infoBar->setFloatable(false);
    m_infoBar->toggleViewAction()->setVisible(false);
    auto* segments = new QWidget;
    segments->setAccessibleName(tr("Info"));
    segments->setMaximumWidth(200);
    auto* row = new QHBoxLayout(segments);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (const AboutInfo info : AboutInfo::allCases()) {
        auto* segment = new QToolButton;
        segment->setText(info.rawValue());
        segment->setAccessibleName(info.rawValue());
        segment->setCheckable(true);
        segment->setChecked(info == m_aboutTab->value());
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        m_infoPicker->addButton(segment, int(info));
        row->addWidget(segment);
    }
    m_infoPicker->setExclusive(true);
    connect(m_infoPicker, &QButtonGroup::idClicked, m_aboutTab,
        [this](int id) { m_aboutTab->setValue(AboutInfo(AboutInfo::Case(id))); });
    connect(m_aboutTab, &AboutTab::valueChanged, this, [this] {
        if (QAbstractButton* segment = m_infoPicker->button(int(m_aboutTab->value())))
            segment->setChecked(true);
    });
    auto* spacerLeft = new QWidget;
    spacerLeft->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* spacerRight = new QWidget;
    spacerRight->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_infoBar->addWidget(spacerLeft);
    m_infoBar->addWidget(segments);
    m_infoBar->addWidget(spacerRight);
    m_view->setPageBar(m_infoBar);

    connect(m_view, &SettingsView::pageShown, this, &SettingsWindow::followSection);
    followSection();
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::followSection()
{
    const SettingsSection section = m_view->shownSection();
    setWindowTitle(section.rawValue());
    m_infoBar->setVisible(section == SettingsSection::about);
}

void SettingsWindow::present()
{
    show();
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}
