#include "Features/Diarization/Views/SettingsView.h"

#include "Models/Settings/Diarization/Settings.h"
#include "Views/Components/SettingsRows.h"

#include <QCheckBox>
#include <QVBoxLayout>

namespace Diarization {

SettingsView::SettingsView(Settings* settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Laid out like the settings pages it is placed on.
    auto* section = new SettingsRows::Section(QStringLiteral("Speaker Diarization"), this, 8);
    m_switch = new SettingsRows::Switch(QStringLiteral("Detect speakers"));
    section->addRow(SettingsRows::row(QStringLiteral("Detect speakers"),
        QStringLiteral("Automatically detect and label speakers during transcription. Currently supports up to 4 "
                       "speakers."),
        m_switch));
    column->addWidget(section);

    if (m_settings) {
        m_switch->setChecked(m_settings->enabledByDefault());
        connect(m_settings, &Settings::enabledByDefaultChanged, m_switch, [this] {
            if (m_settings)
                m_switch->setChecked(m_settings->enabledByDefault());
        });
    }
    connect(m_switch, &QCheckBox::toggled, this, [this](bool on) {
        if (m_settings && m_settings->enabledByDefault() != on)
            m_settings->setEnabledByDefault(on);
    });
}

} // namespace Diarization
