/*
 * Fills sidebar sections with a job's properties and a per-speaker metric. BasicInfoSection is fed
 * from outside through setMetadata(), while the two sections built on CountingSection listen to
 * the model and recount by themselves. Their signals lead to scheduleRefresh(), which folds a
 * burst of changes into one refresh() from the event loop, or while hidden only marks the section
 * stale until it is shown. They hold the job or transcript weakly, and refresh() leaves the last
 * values standing once it is gone.
 */
#include "Screens/Transcript/Views/PropertiesSidebar/JobDetailsSections.h"

#include "Models/Settings/Transcript.h"
#include "Models/Formatting/PropertyFormatters.h"
#include "Screens/Transcript/Models/SpeakerMetrics.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Views/Components/SidebarWidgets.h"
#include "Views/Styles/Symbols.h"
#include "Screens/Transcript/Views/PropertiesSidebar/SourceRowView.h"
#include "Screens/Transcript/Views/SpeakersSidebar/SpeakerAvatar.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace TranscriptView {

namespace F = PropertyFormatters;

namespace {

// Giving the owner to the layout's constructor also installs the layout on it, so this may be
// called only once per widget.
QVBoxLayout* stack(QWidget* owner, int spacing)
{
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

} // namespace

// ---- CountingSection ----

void CountingSection::scheduleRefresh()
{
    // Counting walks the whole transcript, so a hidden section only notes that it is out of date.
    // isVisible() is also false while a parent is hidden.
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    m_stale = false;
    // A queued refresh reads the state when it runs, so it covers later calls too: three changes
    // within one event handler give one refresh.
    if (m_pending)
        return;
    m_pending = true;
    // The zero timer fires once control is back in the event loop. With this as its context it is
    // dropped if the section is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before refresh(), so that a change arriving during the refresh can queue another
        // one.
        m_pending = false;
        refresh();
    });
}

void CountingSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt already counts the widget as visible inside its show event, so this call passes the check
    // in scheduleRefresh() and queues the overdue refresh.
    if (m_stale)
        scheduleRefresh();
}

// ---- BasicInfoSection ----

BasicInfoSection::BasicInfoSection(QWidget* parent)
    : QWidget(parent)
    , m_column(stack(this, 12))
    , m_duration(new PropertyRow(QStringLiteral("waveform"), tr("Duration"), this))
    , m_changed(new PropertyRow(QStringLiteral("calendar.badge.clock"), tr("Changed"), this))
    , m_created(new PropertyRow(QStringLiteral("calendar"), tr("Created"), this))
{
    setObjectName(QStringLiteral("BasicInfoSection"));
    for (PropertyRow* row : {m_duration, m_changed, m_created})
        m_column->addWidget(row);
    // Empty metadata gives the rows their initial values and adds no source row.
    setMetadata({});
}

SourceRowView* BasicInfoSection::sourceRow() const
{
    return m_source;
}

void BasicInfoSection::setMetadata(const PropertiesMetadata& metadata)
{
    m_duration->setValue(F::formatDuration(metadata.audioDuration));
    m_changed->setValue(F::formatDate(metadata.modifiedDate));
    m_created->setValue(F::formatDate(metadata.createdDate));
    // The source row is rebuilt on each call, not updated. Deleting the widget also takes it out
    // of the layout, and a new one goes to the end, below the three fixed rows.
    delete m_source;
    if (metadata.sourceInfo) {
        m_source = new SourceRowView(*metadata.sourceInfo, this);
        m_column->addWidget(m_source);
    }
}

// ---- TranscriptionDetailsSection ----

TranscriptionDetailsSection::TranscriptionDetailsSection(
    const std::shared_ptr<Model::TranscribeJob>& job, QWidget* parent)
    : CountingSection(parent)
    , m_job(job)
{
    setObjectName(QStringLiteral("TranscriptionDetailsSection"));
    auto* column = stack(this, 12);
    column->addWidget(SidebarWidgets::sectionHeadline(tr("Transcription"), this));
    // refresh() addresses these rows by position, 0 for the model up to 5 for the segments, so a
    // change of order here needs the same change there.
    const std::pair<const char*, QString> rows[] = {
        {"sparkles", tr("Model")},
        {"gearshape.2", tr("Engine")},
        {"globe", tr("Language")},
        {"textformat.abc", tr("Characters")},
        {"text.word.spacing", tr("Words")},
        {"rectangle.3.group", tr("Segments")},
    };
    for (const auto& [icon, label] : rows) {
        m_rows << new PropertyRow(QString::fromLatin1(icon), label, this);
        column->addWidget(m_rows.last());
    }

    const auto schedule = [this] { scheduleRefresh(); };
    connect(job.get(), &Model::TranscribeJob::modelChanged, this, schedule);
    connect(job.get(), &Model::TranscribeJob::languageChanged, this, schedule);
    if (job->language())
        connect(job->language().get(), &Model::Language::detectedChanged, this, schedule);
    if (const auto& transcript = job->transcript()) {
        connect(transcript.get(), &Model::Transcript::plainChanged, this, schedule);
        connect(transcript.get(), &Model::Transcript::visibleSegmentsChanged, this, schedule);
    }
    // Called directly because a section under construction is not visible yet, and
    // scheduleRefresh() would only mark it stale.
    refresh();
}

// Compares with the translated label the row was built with, and returns null when none matches.
PropertyRow* TranscriptionDetailsSection::row(const QString& label) const
{
    for (PropertyRow* row : m_rows) {
        if (row->label() == label)
            return row;
    }
    return nullptr;
}

void TranscriptionDetailsSection::refresh()
{
    const auto job = m_job.lock();
    if (!job)
        return;
    const auto& model = job->model();
    // A job without a model leaves both the model and the engine row blank.
    m_rows[0]->setValue(model ? model->model().name() : QString());
    m_rows[1]->setValue(model ? F::engineLabel(model->model().provider()) : QString());
    m_rows[2]->setValue(job->language() ? job->language()->detected().rawValue() : QString());
    const auto& transcript = job->transcript();
    // Without a transcript the counters run on an empty text, and the segment count below falls
    // back to 0.
    const QString plain = transcript ? transcript->plain() : QString();
    m_rows[3]->setValue(F::formatNumber(F::characterCount(plain)));
    m_rows[4]->setValue(F::formatNumber(F::wordCount(plain)));
    m_rows[5]->setValue(F::formatNumber(transcript ? transcript->visibleSegments().size() : 0));
}

// ---- WordsPerSpeakerSection ----

WordsPerSpeakerSection::WordsPerSpeakerSection(const std::shared_ptr<Model::Transcript>& transcript,
    SettingsSections::Transcript& transcriptSettings, QWidget* parent)
    : CountingSection(parent)
    , m_transcript(transcript)
    , m_settings(&transcriptSettings)
    , m_header(new QWidget(this))
    , m_headerTitle(SidebarWidgets::sectionHeadline(QString(), m_header))
    , m_headerIcon(new QLabel(m_header))
    , m_list(new QFrame(this))
    , m_rows(stack(m_list, 2))
{
    // The initialisers above build on each other: the title and icon need m_header, and m_rows
    // needs m_list. Members are initialised in declaration order, so the class must declare them
    // in that order.
    setObjectName(QStringLiteral("WordsPerSpeakerSection"));
    auto* column = stack(this, 12);

    m_header->setObjectName(QStringLiteral("SpeakerMetricHeader"));
    m_header->setToolTip(tr("Click to switch metric"));
    m_header->setCursor(Qt::PointingHandCursor);
    // A plain QWidget has no click signal, so eventFilter() turns a left button release on the
    // header into the metric switch.
    m_header->installEventFilter(this);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(m_headerTitle);
    header->addStretch(1);
    header->addWidget(m_headerIcon);
    column->addWidget(m_header);

    m_list->setObjectName(QStringLiteral("SpeakerMetricList"));
    m_rows->setContentsMargins(8, 8, 8, 8);
    m_list->setAutoFillBackground(true);
    m_list->setBackgroundRole(QPalette::AlternateBase);
    column->addWidget(m_list);

    connect(m_settings, &SettingsSections::Transcript::propertiesSpeakerMetricChanged, this,
        &WordsPerSpeakerSection::scheduleRefresh);
    // A changed segment or tag list needs new item connections as well as a recount. The
    // connections are renewed at once even while hidden, so that changes in new items still mark
    // the section stale.
    connect(transcript.get(), &Model::Transcript::visibleSegmentsChanged, this, [this] {
        followSegments();
        scheduleRefresh();
    });
    connect(transcript->tags().get(), &Model::Tags::allChanged, this, [this] {
        followSegments();
        scheduleRefresh();
    });
    followSegments();
    refresh();
}

bool WordsPerSpeakerSection::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_header && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The click only stores the next metric. The header and the list follow when the settings
        // announce propertiesSpeakerMetricChanged.
        if (m_settings)
            m_settings->setPropertiesSpeakerMetric(
                SpeakerMetrics::rawValue(SpeakerMetrics::next(m_settings->propertiesSpeakerMetric())));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Reads the rows back from the widgets, so it gives what was last built, not a new count. A
// speaker "Speaker 1" with the value "120" becomes "Speaker 1=120".
QStringList WordsPerSpeakerSection::shownRows() const
{
    QStringList rows;
    for (const QLabel* name : m_list->findChildren<QLabel*>(QStringLiteral("SpeakerName"))) {
        const auto* value = name->parentWidget()->findChild<QLabel*>(QStringLiteral("SpeakerMetricValue"));
        rows << name->text() + u'=' + (value ? value->text() : QString());
    }
    return rows;
}

void WordsPerSpeakerSection::followSegments()
{
    // Each segment's and speaker's own changes show at once too.
    for (const auto& connection : std::as_const(m_itemConnections))
        disconnect(connection);
    // The old connections must go first: an item that stays in the list would otherwise gain one
    // more connection with every call, and each of its changes would call scheduleRefresh() that
    // many times.
    m_itemConnections.clear();
    const auto transcript = m_transcript.lock();
    if (!transcript)
        return;
    // One connection per segment: a transcript can hold thousands.
    for (const auto& segment : transcript->visibleSegments()) {
        m_itemConnections << connect(
            segment.get(), &Model::VisibleSegment::changed, this, [this](Model::VisibleSegment::Change what) {
                using Change = Model::VisibleSegment::Change;
                // Other kinds of change start no recount.
                if (what == Change::text || what == Change::tag || what == Change::startTime || what == Change::endTime)
                    scheduleRefresh();
            });
    }
    for (const auto& tag : transcript->tags()->all()) {
        m_itemConnections << connect(
            tag.get(), &Model::Tag::contentChanged, this, &WordsPerSpeakerSection::scheduleRefresh);
        m_itemConnections << connect(
            tag.get(), &Model::Tag::colorChanged, this, &WordsPerSpeakerSection::scheduleRefresh);
    }
}

void WordsPerSpeakerSection::refresh()
{
    const auto transcript = m_transcript.lock();
    if (!transcript || !m_settings)
        return;
    const SpeakerMetric metric = SpeakerMetrics::metricFrom(m_settings->propertiesSpeakerMetric());
    m_headerTitle->setText(SpeakerMetrics::title(metric));
    m_headerIcon->setPixmap(Styles::symbolIcon(SpeakerMetrics::symbol(metric), style()).pixmap(14, 14));

    // takeAt() hands over the layout item, and deleting that item does not delete its widget, so
    // both are deleted. Immediate deletion works because refresh() runs here from the constructor
    // or the timer, not from inside an event of one of the rows.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Rows appear in the order compute() returns the entries; nothing is sorted here.
    const QList<SpeakerMetrics::Entry> entries
        = SpeakerMetrics::compute(transcript->tags()->all(), transcript->visibleSegments(), metric);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        auto* row = new QWidget(m_list);
        row->setObjectName(QStringLiteral("SpeakerMetricRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 6, 4, 6);
        line->setSpacing(10);
        line->addWidget(new SpeakerAvatar(entry.tag->content(), entry.tag->color(), row));
        auto* name = new QLabel(entry.tag->content(), row);
        name->setObjectName(QStringLiteral("SpeakerName"));
        // Speaker names are shown literally, even when they contain markup.
        name->setTextFormat(Qt::PlainText);
        line->addWidget(name, 1);
        auto* value = new QLabel(entry.displayValue, row);
        value->setObjectName(QStringLiteral("SpeakerMetricValue"));
        value->setTextFormat(Qt::PlainText);
        value->setForegroundRole(QPalette::PlaceholderText);
        line->addWidget(value);
        m_rows->addWidget(row);
        // Dividers go only between rows: three entries get two, a single entry none.
        if (i + 1 < entries.size()) {
            QFrame* divider = SidebarWidgets::divider(m_list);
            divider->setContentsMargins(40, 0, 0, 0);
            m_rows->addWidget(divider);
        }
    }
}

} // namespace TranscriptView
