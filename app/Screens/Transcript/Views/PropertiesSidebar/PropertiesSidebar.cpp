/*
 * Builds a header over a scrolling column of sections once, then keeps that column current from
 * two sources. Coming on screen runs appear(), which blanks the sections and asks the job's store
 * for its record; the reply passes through apply() to the basic information and feedback sections.
 * Changes to the transcript's tags run followSpeakers(), which shows or hides the speakers'
 * section with its divider. The job is dereferenced without a check from the constructor on, so it
 * must not be null.
 */
#include "Screens/Transcript/Views/PropertiesSidebar/PropertiesSidebar.h"

#include "Models/Settings/Settings.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Views/Components/SidebarWidgets.h"
#include "Views/Styles/Symbols.h"
#include "Screens/Transcript/Views/PropertiesSidebar/EditableTitleSection.h"
#include "Screens/Transcript/Views/PropertiesSidebar/JobDetailsSections.h"
#include "Screens/Transcript/Views/PropertiesSidebar/QualityFeedbackSection.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace TranscriptView {

namespace {

QFrame* line(QWidget* parent)
{
    QFrame* divider = SidebarWidgets::divider(parent);
    divider->setObjectName(QStringLiteral("PropertiesDivider"));
    return divider;
}

} // namespace

PropertiesSidebar::PropertiesSidebar(std::shared_ptr<Model::TranscribeJob> job, Settings& settings, QWidget* parent)
    : QWidget(parent)
    , m_job(std::move(job))
{
    setObjectName(QStringLiteral("PropertiesSidebar"));
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // ---- the header ----
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 14, 16, 14);
    header->addWidget(SidebarWidgets::headline(tr("Properties"), this));
    header->addStretch(1);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("CloseSidebarButton"));
    m_close->setIcon(Styles::symbolIcon(QStringLiteral("xmark"), style()));
    m_close->setIconSize({12, 12});
    m_close->setAutoRaise(true);
    m_close->setToolTip(tr("Close sidebar"));
    m_close->setAccessibleName(tr("Close sidebar"));
    connect(m_close, &QToolButton::clicked, this, [this] { m_job->setShowTranscriptProperties(false); });
    header->addWidget(m_close);
    column->addLayout(header);
    // The header's divider joins the list too, so shownDividers() counts five with speakers (one
    // here, four between the sections) and four without.
    m_dividers << line(this);
    column->addWidget(m_dividers.last());

    // ---- the sections ----
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("PropertiesScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* sections = new QVBoxLayout(content);
    // The dividers run across the whole width; the sections keep the inset.
    sections->setContentsMargins(0, 16, 0, 16);
    sections->setSpacing(20);
    // The section sits in a box of its own, so hiding it empties the box and the column drops its
    // spacing as well.
    const auto inset = [&](QWidget* section) {
        auto* box = new QHBoxLayout;
        box->setContentsMargins(16, 0, 16, 0);
        box->addWidget(section);
        sections->addLayout(box);
    };
    const auto divider = [&] {
        QFrame* made = line(content);
        m_dividers << made;
        sections->addWidget(made);
        return made;
    };

    m_title = new EditableTitleSection(m_job, settings, content);
    inset(m_title);
    divider();
    m_basicInfo = new BasicInfoSection(content);
    inset(m_basicInfo);
    divider();
    m_details = new TranscriptionDetailsSection(m_job, content);
    inset(m_details);
    // Kept by name because it hides together with the speakers' section; the next divider then
    // parts the details from the feedback.
    m_speakersDivider = divider();
    m_speakers = new WordsPerSpeakerSection(m_job->transcript(), *settings.transcript(), content);
    inset(m_speakers);
    divider();
    m_feedback = new QualityFeedbackSection(m_job, content);
    inset(m_feedback);
    sections->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    const auto& tags = m_job->transcript()->tags();
    connect(tags.get(), &Model::Tags::allChanged, this, &PropertiesSidebar::followSpeakers);
    // Tags that are already there send no signal, so the first state is set by hand.
    followSpeakers();
}

int PropertiesSidebar::shownDividers() const
{
    // isHidden() tells the divider's own state, so hiding the whole sidebar after it was shown
    // leaves the count unchanged.
    return int(std::count_if(m_dividers.cbegin(), m_dividers.cend(), [](const QFrame* d) { return !d->isHidden(); }));
}

void PropertiesSidebar::followSpeakers()
{
    // Names change in place as well: follow each speaker's name too.
    const auto& all = m_job->transcript()->tags()->all();
    // This runs again on each change. Without the unique connection, one name's connections would
    // double each time it changed: 1, 2, 4, 8.
    for (const auto& tag : all)
        connect(tag.get(), &Model::Tag::contentChanged, this, &PropertiesSidebar::followSpeakers, Qt::UniqueConnection);
    const bool shown = hasSpeakers(all);
    m_speakersDivider->setHidden(!shown);
    m_speakers->setHidden(!shown);
}

void PropertiesSidebar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimized window is restored;
    // they must not wipe an answer already given.
    if (!event->spontaneous())
        appear();
}

void PropertiesSidebar::appear()
{
    // Each showing starts afresh, as a newly built sidebar would.
    ++m_showing;
    m_loaded = false;
    m_title->reset();
    m_feedback->reset();
    // Clears the last showing's facts until the record arrives. This emits metadataChanged() too,
    // while metadataLoaded() is still false.
    apply({});
    const quint64 showing = m_showing;
    m_job->store()->job().then(this, [this, showing](const Store::LinkableJob& record) {
        // A reply from an earlier showing is dropped: reopened before the first read ends, that
        // reply carries 1 while m_showing is 2.
        if (showing != m_showing)
            return;
        // Set before apply(), so that listeners to metadataChanged() already find metadataLoaded()
        // true.
        m_loaded = true;
        apply(PropertiesMetadata::from(record.stored()));
    });
}

void PropertiesSidebar::apply(const PropertiesMetadata& metadata)
{
    m_basicInfo->setMetadata(metadata);
    m_feedback->setAudioDuration(metadata.audioDuration);
    Q_EMIT metadataChanged();
}

} // namespace TranscriptView
