#include "Features/Diarization/Views/SettingsView.h"

#include "Features/Diarization/Models/Settings.h"
#include "Views/SettingsView/SettingsRows.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace Diarization {

SettingsView::SettingsView(Settings* settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    auto* title = new QLabel(QStringLiteral("Speaker Diarization"), this);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    column->addWidget(title);

    auto* box = new QGroupBox(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(6, 4, 6, 4);
    auto* texts = new QVBoxLayout();
    auto* label = new QLabel(QStringLiteral("Detect speakers"), box);
    auto* description = new QLabel(
        QStringLiteral("Automatically detect and label speakers during transcription. Currently supports up to 4 "
                       "speakers."),
        box);
    description->setWordWrap(true);
    description->setForegroundRole(QPalette::PlaceholderText);
    QFont small = description->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    description->setFont(small);
    texts->addWidget(label);
    texts->addWidget(description);
    row->addLayout(texts, 1);
    // The settings pages' small switch, its label shown only to assistive technologies.
    m_switch = new SettingsRows::Switch(QStringLiteral("Detect speakers"), box);
    row->addWidget(m_switch, 0, Qt::AlignRight | Qt::AlignVCenter);
    column->addWidget(box);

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
