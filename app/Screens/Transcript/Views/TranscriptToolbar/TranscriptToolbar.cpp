#include "Screens/Transcript/Views/TranscriptToolbar/TranscriptToolbar.h"

#include "Features/Summarization/Views/SummaryView.h"
#include "Models/Settings/Settings.h"
#include "Screens/Transcript/Models/PageChoice.h"
#include "Views/Components/SettingsButton.h"
#include "Views/Styles/Symbols.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

namespace TranscriptView {

namespace {

QWidget* flexibleSpace(QWidget* parent)
{
    auto* space = new QWidget(parent);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return space;
}

QToolButton* segment(const QString& name, const QString& text, const QString& symbol, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setAccessibleName(text);
    button->setIcon(Styles::symbolIcon(symbol, parent->style()));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setCheckable(true);
    button->setAutoRaise(true);
    return button;
}

} // namespace

TranscriptToolbar::TranscriptToolbar(TranscriptScreen& screen, Settings& settings, QWidget* parent)
    : QToolBar(parent)
    , m_screen(&screen)
    , m_modes(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("TranscriptToolbar"));
    setMovable(false);
    setFloatable(false);

    addWidget(flexibleSpace(this));
    auto* modeSwitch = new QWidget(this);
    modeSwitch->setObjectName(QStringLiteral("ViewModeSwitch"));
    modeSwitch->setAccessibleName(tr("View Mode"));
    modeSwitch->setToolTip(tr("Switch between Transcript and Summary views"));
    auto* row = new QHBoxLayout(modeSwitch);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_transcript
        = segment(QStringLiteral("TranscriptModeButton"), tr("Transcript"), QStringLiteral("doc.text"), modeSwitch);
    m_summary = segment(QStringLiteral("SummaryModeButton"), tr("Summary"), QStringLiteral("sparkles"), modeSwitch);
    row->addWidget(m_transcript);
    row->addWidget(m_summary);
    m_modes->setExclusive(true);
    m_modes->addButton(m_transcript, int(TranscriptScreen::Mode::transcript));
    m_modes->addButton(m_summary, int(TranscriptScreen::Mode::summary));
    m_switch = addWidget(modeSwitch);
    m_switch->setVisible(Summarization::SummaryView::isRegistered());
    addWidget(flexibleSpace(this));

    QPointer<Settings> target(&settings);
    m_settingsButton = new SettingsButton(
        [this, target] {
            if (target && m_screen)
                PageChoice::choose(*target, m_screen->mode());
        },
        this);
    m_settingsButton->setObjectName(QStringLiteral("TranscriptSettingsButton"));
    m_settingsButton->setText(tr("Settings"));
    m_settingsButton->setToolTip(tr("Settings"));
    m_settingsButton->setAccessibleName(tr("Settings"));
    m_settingsButton->setIcon(Styles::symbolIcon(QStringLiteral("gearshape"), style()));
    m_settingsButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    addWidget(m_settingsButton);

    // Toggled rather than clicked: assistive technologies toggle a
    // checkable button without a click.
    connect(m_modes, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked && m_screen)
            m_screen->setMode(TranscriptScreen::Mode(id));
    });
    connect(&screen, &TranscriptScreen::modeChanged, this, &TranscriptToolbar::followMode);
    followMode();
}

bool TranscriptToolbar::showsModeSwitch() const
{
    return m_switch->isVisible();
}

void TranscriptToolbar::followMode()
{
    if (!m_screen)
        return;
    QAbstractButton* current = m_modes->button(int(m_screen->mode()));
    if (current && !current->isChecked())
        current->setChecked(true);
}

} // namespace TranscriptView
