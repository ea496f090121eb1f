#include "Screens/Settings/Views/SettingsView.h"

#include "Models/Settings/Settings.h"
#include "Screens/Settings/Models/SettingsSidebar.h"
#include "Utilities/Extensions/AppInfo.h"
#include "Screens/Settings/Views/SettingsSearchField.h"
#include "Views/Styles/Symbols.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

constexpr int kSectionRole = Qt::UserRole + 1;

// Drawn in the list's colours, so that the selected page's icon is as legible
// on the selection as its name.
QIcon pageIcon(SettingsSection section, const QPalette& palette, const QStyle* style)
{
    AppInfo::registerResources();
    return Styles::paletteIcon(SettingsSidebar::iconName(section), palette, 18, style);
}

// The page inside a scroll area that shows its scroll bars as needed (a
// page laid out as narrow as it goes may still be wider than a narrow
// window, and then scrolls rather than cuts its controls): 20 pixels above
// and below and 12 at the sides, inside the area or, with `insetOutside`,
// around it. The area takes the focus, so a reader
// names it by the page's title.
QWidget* scrolled(QWidget* page, bool insetOutside, const QString& title)
{
    auto* area = new QScrollArea;
    area->setAccessibleName(title);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    if (insetOutside) {
        area->setWidget(page);
        auto* holder = new QWidget;
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(12, 20, 12, 20);
        layout->addWidget(area);
        return holder;
    }
    auto* inset = new QWidget;
    auto* layout = new QVBoxLayout(inset);
    layout->setContentsMargins(12, 20, 12, 20);
    layout->addWidget(page);
    area->setWidget(inset);
    return area;
}

} // namespace

SettingsView::SettingsView(Settings& settings, UpdateManager& updates, SettingsPageRegistry pages, AboutTab& aboutTab,
    std::function<void()> restart, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_updates(updates)
    , m_pages(std::move(pages))
    , m_aboutTab(aboutTab)
    , m_restart(std::move(restart))
    , m_search(new SettingsSearchField)
    , m_sidebar(new QListWidget)
    , m_detail(new QVBoxLayout)
    , m_shown(settings.section())
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* sidebar = new QWidget;
    sidebar->setMinimumWidth(200);
    sidebar->setMaximumWidth(260);
    auto* sidebarLayout = new QVBoxLayout(sidebar);
    sidebarLayout->setContentsMargins(8, 8, 8, 8);
    sidebarLayout->setSpacing(6);
    sidebarLayout->addWidget(m_search);
    m_sidebar->setObjectName(QStringLiteral("sidebar"));
    m_sidebar->setAccessibleName(tr("Settings pages"));
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setIconSize({18, 18});
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const auto groups = SettingsSidebar::groups();
    for (qsizetype g = 0; g < groups.size(); ++g) {
        if (g > 0) {
            // A thin line between groups, which nothing can select.
            auto* separator = new QListWidgetItem(m_sidebar);
            separator->setFlags(Qt::NoItemFlags);
            separator->setSizeHint({0, 9});
            auto* line = new QFrame;
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Plain);
            line->setForegroundRole(QPalette::Mid);
            line->setContentsMargins(6, 0, 6, 0);
            m_sidebar->setItemWidget(separator, line);
        }
        for (const SettingsSection section : groups[g]) {
            auto* item = new QListWidgetItem(pageIcon(section, m_sidebar->palette(), style()), section.rawValue(), m_sidebar);
            item->setData(kSectionRole, int(section));
            item->setSizeHint({0, QFontMetrics(font()).height() + 12});
        }
    }
    sidebarLayout->addWidget(m_sidebar, 1);
    layout->addWidget(sidebar);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    layout->addWidget(divider);

    m_detail->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_detail, 1);

    connect(m_sidebar, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item && item->data(kSectionRole).isValid())
            m_settings.setSection(SettingsSection(SettingsSection::Case(item->data(kSectionRole).toInt())));
    });
    // A row selected without moving the current one, as an assistive
    // tool's selection does, opens its page too.
    connect(m_sidebar, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> chosen = m_sidebar->selectedItems();
        if (chosen.size() == 1 && chosen.first() != m_sidebar->currentItem())
            m_sidebar->setCurrentItem(chosen.first());
    });
    connect(m_search, &SettingsSearchField::chosen, this,
        [this](SettingsSection section) { m_settings.setSection(section); });
    connect(&settings, &Settings::sectionChanged, this, &SettingsView::showSection);

    selectRow(m_shown);
    showSection();
}

void SettingsView::setPageBar(QWidget* bar)
{
    m_detail->insertWidget(0, bar);
}

QString SettingsView::unavailableText()
{
    return tr("This page is not available yet.");
}

void SettingsView::selectRow(SettingsSection section)
{
    const QSignalBlocker blocker(m_sidebar);
    for (int row = 0; row < m_sidebar->count(); ++row) {
        QListWidgetItem* item = m_sidebar->item(row);
        if (item->data(kSectionRole).isValid() && item->data(kSectionRole).toInt() == int(section)) {
            m_sidebar->setCurrentItem(item);
            item->setSelected(true);
            return;
        }
    }
}

void SettingsView::showSection()
{
    const SettingsSection section = m_settings.section();
    // Showing the page already on screen keeps it (and its state).
    if (m_page && section == m_shown)
        return;
    m_shown = section;
    selectRow(section);

    delete m_holder;
    m_holder = nullptr;
    const SettingsPageContext context{m_settings, m_updates, m_aboutTab, m_restart};
    m_page = m_pages.make(section, context);
    if (!m_page) {
        auto* label = new QLabel(unavailableText());
        label->setObjectName(QStringLiteral("unavailable"));
        label->setAlignment(Qt::AlignCenter);
        label->setForegroundRole(QPalette::PlaceholderText);
        m_page = label;
    }
    if (section == SettingsSection::about)
        m_holder = m_page;
    else
        m_holder = scrolled(m_page, section == SettingsSection::integrations, section.rawValue());
    m_detail->addWidget(m_holder);
    m_holder->show();
    Q_EMIT pageShown(section);
}
