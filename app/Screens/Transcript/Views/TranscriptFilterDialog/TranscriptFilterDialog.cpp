#include "Screens/Transcript/Views/TranscriptFilterDialog/TranscriptFilterDialog.h"

#include "Screens/Transcript/Models/FilterMenu.h"
#include "Views/Styles/Symbols.h"

#include <QCoreApplication>
#include <QMenu>

namespace TranscriptView {

namespace {

QIcon labelIcon(Model::VisibleSegment::Label label)
{
    const QString name = [label] {
        switch (label) {
        case Model::VisibleSegment::Label::decision:
            return QStringLiteral("decision");
        case Model::VisibleSegment::Label::actionItem:
            return QStringLiteral("actionItem");
        case Model::VisibleSegment::Label::question:
            return QStringLiteral("question");
        case Model::VisibleSegment::Label::highlight:
            return QStringLiteral("highlight");
        case Model::VisibleSegment::Label::positive:
            return QStringLiteral("positive");
        case Model::VisibleSegment::Label::negative:
            return QStringLiteral("negative");
        }
        return QString();
    }();
    return QIcon(QStringLiteral(":/orvanta/icons/labels/%1.svg").arg(name));
}

} // namespace

TranscriptFilterDialog::TranscriptFilterDialog(
    Model::TranscriptPtr transcript, Model::TranscribeStatus* status, QWidget* parent)
    : QToolButton(parent)
    , m_transcript(std::move(transcript))
    , m_status(status)
    , m_menu(new QMenu(this))
{
    setObjectName(QStringLiteral("FilterDialog"));
    setAccessibleName(QCoreApplication::translate("FilterDialog", "Filter transcript"));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setIconSize(QSize(15, 15));
    // The menu opens from the icon alone, without its arrow.
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    setMenu(m_menu);
    m_menu->setObjectName(QStringLiteral("FilterMenu"));
    connect(m_menu, &QMenu::aboutToShow, this, &TranscriptFilterDialog::rebuild);

    Model::Transcript* observed = m_transcript.get();
    for (auto signal : {&Model::Transcript::visibleSegmentsChanged, &Model::Transcript::filteredSpeakersChanged,
             &Model::Transcript::filteredLabelsChanged})
        connect(observed, signal, this, &TranscriptFilterDialog::follow);
    connect(observed->tags().get(), &Model::Tags::allChanged, this, &TranscriptFilterDialog::follow);
    if (status)
        connect(status, &Model::TranscribeStatus::stageChanged, this, &TranscriptFilterDialog::follow);
    follow();
    rebuild();
}

bool TranscriptFilterDialog::wantsToShow() const
{
    return m_wantsToShow;
}

void TranscriptFilterDialog::follow()
{
    const FilterMenu::Menu menu = FilterMenu::menuOf(*m_transcript);
    setIcon(Styles::symbolIcon(menu.symbol, style()));
    setToolTip(menu.tooltip);
    setAccessibleDescription(menu.tooltip);
    // The accent colour while a filter narrows the list.
    setForegroundRole(menu.filterActive ? QPalette::Highlight : QPalette::PlaceholderText);
    const bool wants = m_status && FilterMenu::isShown(m_status->stage(), *m_transcript);
    if (wants != m_wantsToShow) {
        m_wantsToShow = wants;
        Q_EMIT wantsToShowChanged();
    }
}

void TranscriptFilterDialog::rebuild()
{
    m_menu->clear();
    for (QMenu* submenu : m_menu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        submenu->deleteLater();
    const FilterMenu::Menu menu = FilterMenu::menuOf(*m_transcript);
    const std::weak_ptr<Model::Transcript> weak = m_transcript;

    QMenu* speakers = m_menu->addMenu(Styles::symbolIcon(QStringLiteral("person.2"), style()), tr("Speakers"));
    speakers->setObjectName(QStringLiteral("SpeakersFilter"));
    speakers->setEnabled(menu.speakersEnabled);
    for (const FilterMenu::SpeakerItem& item : menu.speakers) {
        QAction* action = speakers->addAction(item.text);
        action->setCheckable(true);
        action->setChecked(item.checked);
        connect(action, &QAction::toggled, this, [weak, id = item.id](bool on) {
            if (const auto transcript = weak.lock())
                FilterMenu::setSpeaker(*transcript, id, on);
        });
    }
    if (menu.offersClearSpeakers) {
        speakers->addSeparator();
        speakers->addAction(Styles::symbolIcon(QStringLiteral("xmark"), style()), tr("Clear Speakers"), this, [weak] {
            if (const auto transcript = weak.lock())
                FilterMenu::clearSpeakers(*transcript);
        });
    }

    QMenu* labels = m_menu->addMenu(Styles::symbolIcon(QStringLiteral("tag"), style()), tr("Labels"));
    labels->setObjectName(QStringLiteral("LabelsFilter"));
    for (qsizetype group = 0; group < menu.labelGroups.size(); ++group) {
        if (group > 0)
            labels->addSeparator();
        for (const FilterMenu::LabelItem& item : menu.labelGroups.at(group)) {
            QAction* action = labels->addAction(labelIcon(item.label), item.text);
            action->setCheckable(true);
            action->setChecked(item.checked);
            connect(action, &QAction::toggled, this, [weak, label = item.label](bool on) {
                if (const auto transcript = weak.lock())
                    FilterMenu::setLabel(*transcript, label, on);
            });
        }
    }
    if (menu.offersClearLabels) {
        labels->addSeparator();
        labels->addAction(Styles::symbolIcon(QStringLiteral("xmark"), style()), tr("Clear Labels"), this, [weak] {
            if (const auto transcript = weak.lock())
                FilterMenu::clearLabels(*transcript);
        });
    }

    if (menu.offersClearAll) {
        m_menu->addSeparator();
        m_menu->addAction(Styles::symbolIcon(QStringLiteral("xmark"), style()), tr("Clear All Filters"), this, [weak] {
            if (const auto transcript = weak.lock())
                FilterMenu::clearAll(*transcript);
        });
    }
}

} // namespace TranscriptView
