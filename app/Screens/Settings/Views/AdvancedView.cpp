#include "Screens/Settings/Views/AdvancedView.h"

#include "Features/Diarization/Views/SettingsView.h"
#include "Models/Settings/Settings.h"
#include "Views/Components/SettingsRows.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

using SettingsSections::General;

namespace {

// A slider at the small size, at most 150 pixels wide; its label shows only
// as its accessible name.
QSlider* smallSlider(const QString& hiddenLabel, int minimum, int maximum)
{
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setAccessibleName(hiddenLabel);
    slider->setRange(minimum, maximum);
    slider->setSingleStep(1);
    slider->setPageStep(1);
    slider->setFixedWidth(150);
    return slider;
}

int clampedWhole(double value, int minimum, int maximum)
{
    if (std::isnan(value))
        return minimum;
    return int(std::clamp(std::round(value), double(minimum), double(maximum)));
}

// A row that follows the one before it in a group and comes and goes with a
// setting: a divider, then the row.
QWidget* followingRow(QWidget* row)
{
    auto* follower = new QWidget;
    auto* layout = new QVBoxLayout(follower);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    layout->addWidget(divider);
    layout->addWidget(row);
    return follower;
}

// A column of a group's items, `spacing` pixels apart.
QWidget* column(int spacing, QVBoxLayout** layout)
{
    auto* widget = new QWidget;
    *layout = new QVBoxLayout(widget);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(spacing);
    return widget;
}

QLabel* titleLabelOf(QWidget* row)
{
    return row->findChild<QLabel*>();
}

} // namespace

AdvancedView::AdvancedView(Settings& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
    connect(&settings, &Settings::generalChanged, this, &AdvancedView::build);
    connect(&settings, &Settings::diarizationChanged, this, &AdvancedView::build);
}

void AdvancedView::build()
{
    delete m_content;
    m_chunking = {};
    m_content = new QWidget;
    QVBoxLayout* page = SettingsRows::pageLayout(m_content);
    General& general = *m_settings.general();

    // Pre-processing, with the noise level while it is on.
    auto* preProcessing = new SettingsRows::Section(tr("Pre-Processing"));
    QVBoxLayout* items = nullptr;
    QWidget* group = column(0, &items);
    items->addWidget(SettingsRows::row(tr("Optimize audio"),
        tr("Removes silence and background noise which improves transcript quality, but makes the process slower"),
        SettingsRows::boundSwitch(tr("Optimize audio"), general, &General::audioPreProcessing,
            &General::setAudioPreProcessing, &General::audioPreProcessingChanged)));
    QSlider* noise = smallSlider(tr("Noise sensetivity"), -6, -2);
    QWidget* noiseRow = SettingsRows::row(TranscriptionPage::noiseTitle(general.noiseRemovalLevel()), {}, noise);
    noiseRow->setObjectName(QStringLiteral("noiseRow"));
    QWidget* noiseFollower = followingRow(noiseRow);
    items->addWidget(noiseFollower);
    const auto showNoise = [noise, noiseRow, noiseFollower, &general] {
        const QSignalBlocker blocker(noise);
        noise->setValue(clampedWhole(general.noiseRemovalLevel() / 10.0, -6, -2));
        titleLabelOf(noiseRow)->setText(TranscriptionPage::noiseTitle(general.noiseRemovalLevel()));
        noiseFollower->setVisible(general.audioPreProcessing());
    };
    showNoise();
    connect(
        noise, &QSlider::valueChanged, &general, [&general](int tens) { general.setNoiseRemovalLevel(tens * 10.0); });
    connect(&general, &General::noiseRemovalLevelChanged, noiseRow, showNoise);
    connect(&general, &General::audioPreProcessingChanged, noiseRow, showNoise);
    preProcessing->addRow(group);
    page->addWidget(preProcessing);

    page->addWidget(new Diarization::SettingsView(m_settings.diarization()));

    auto* segments = new SettingsRows::Section(tr("Segments"), nullptr, 8);
    segments->addRow(SettingsRows::row(tr("Remove duplicated segments"),
        tr("Helps prevent Whisper from adding false repetitions, but it will also remove actual repeated phrases "
           "from the transcript"),
        SettingsRows::boundSwitch(tr("Remove duplicated segments"), general, &General::filterOutDuplicates,
            &General::setFilterOutDuplicates, &General::filterOutDuplicatesChanged)));
    page->addWidget(segments);
    page->addWidget(chunkingGroup());

    auto* whisper = new SettingsRows::Section(tr("Whisper"), nullptr, 8);
    whisper->addRow(
        SettingsRows::row(tr("Flash attention"), tr("An optimization that can further increase transcription speed"),
            SettingsRows::boundSwitch(tr("Flash attention"), general, &General::whisperFlashAttention,
                &General::setWhisperFlashAttention, &General::whisperFlashAttentionChanged)));
    page->addWidget(whisper);

    // The strategy, with the beam size while beam search is chosen.
    auto* strategy = new SettingsRows::Section(QString());
    group = column(10, &items);
    auto* radios = new QWidget;
    auto* radioLayout = new QHBoxLayout(radios);
    radioLayout->setContentsMargins(0, 0, 0, 0);
    auto* choices = new QButtonGroup(radios);
    const std::pair<QString, QString> options[] = {
        {tr("Greedy"), QString::fromLatin1(TranscriptionPage::greedyStrategy)},
        {tr("Beam Search"), QString::fromLatin1(TranscriptionPage::beamSearchStrategy)},
    };
    for (const auto& [title, value] : options) {
        auto* radio = new QRadioButton(title);
        radio->setProperty("strategy", value);
        choices->addButton(radio);
        radioLayout->addWidget(radio);
        connect(radio, &QRadioButton::toggled, &general, [&general, value = value](bool on) {
            if (on)
                general.setWhisperStrategy(value);
        });
    }
    items->addWidget(SettingsRows::row(tr("Whisper strategy"),
        tr("Greedy always picks the most probable next token and is faster, while Beam Search maintains parallel "
           "hypotheses to find a better transcription, but is slower"),
        radios));
    QSlider* beam = smallSlider(tr("Beam size"), 1, 5);
    QWidget* beamRow = SettingsRows::row(TranscriptionPage::beamSizeTitle(general.whisperBeamSize()),
        tr("How many hypotheses are evaluated simultaneously."), beam);
    beamRow->setObjectName(QStringLiteral("beamRow"));
    QWidget* beamFollower = followingRow(beamRow);
    items->addWidget(beamFollower);
    const auto showStrategy = [choices, beamFollower, &general] {
        // A stored value that is neither choice marks neither.
        choices->setExclusive(false);
        for (QAbstractButton* radio : choices->buttons()) {
            const QSignalBlocker blocker(radio);
            radio->setChecked(radio->property("strategy").toString() == general.whisperStrategy());
        }
        choices->setExclusive(true);
        beamFollower->setVisible(general.whisperStrategy() == QLatin1StringView(TranscriptionPage::beamSearchStrategy));
    };
    const auto showBeam = [beam, beamRow, &general] {
        const QSignalBlocker blocker(beam);
        beam->setValue(clampedWhole(general.whisperBeamSize(), 1, 5));
        titleLabelOf(beamRow)->setText(TranscriptionPage::beamSizeTitle(general.whisperBeamSize()));
    };
    showStrategy();
    showBeam();
    connect(&general, &General::whisperStrategyChanged, radios, showStrategy);
    connect(&general, &General::whisperBeamSizeChanged, beamRow, showBeam);
    connect(beam, &QSlider::valueChanged, &general, [&general](int size) { general.setWhisperBeamSize(size); });
    strategy->addRow(group);
    page->addWidget(strategy);

    auto* intelligence = new SettingsRows::Section(tr("Intelligence"), nullptr, 8);
    QWidget* titleRow = SettingsRows::row(tr("Automatically generate title"),
        tr("Generate AI title instead of showing filenames and timestamps"),
        SettingsRows::boundSwitch(tr("Automatically generate title"), general, &General::autoGenerateTitle,
            &General::setAutoGenerateTitle, &General::autoGenerateTitleChanged));
    // This row's description is a caption, a little further below its title.
    if (auto* texts = titleRow->layout()->itemAt(0)->layout())
        texts->setSpacing(4);
    const QList<QLabel*> labels = titleRow->findChildren<QLabel*>();
    if (labels.size() > 1)
        SettingsRows::makeSecondary(labels.at(1), 0.85);
    intelligence->addRow(titleRow);
    page->addWidget(intelligence);
    page->addStretch();
    layout()->addWidget(m_content);
}

QWidget* AdvancedView::chunkingGroup()
{
    General& general = *m_settings.general();
    auto* section = new SettingsRows::Section(QString());
    QVBoxLayout* items = nullptr;
    QWidget* group = column(10, &items);

    auto* picker = new QComboBox;
    picker->setAccessibleName(tr("Chunking mode"));
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const ChunkingMode::Mode mode : ChunkingMode::all())
        picker->addItem(ChunkingMode::menuText(mode), ChunkingMode::tag(mode));
    items->addWidget(
        SettingsRows::row(tr("Chunking mode"), tr("Choose how to split transcript into segments"), picker));

    QSlider* sentences = smallSlider(tr("Sentences per paragraph"), 2, 10);
    QWidget* sentencesRow
        = SettingsRows::row(TranscriptionPage::sentencesTitle(general.sentencesPerSegment()), {}, sentences);
    sentencesRow->setObjectName(QStringLiteral("sentencesRow"));
    m_sentencesRow = followingRow(sentencesRow);
    items->addWidget(m_sentencesRow);

    // Tenths of a character, so the slider moves without steps.
    QSlider* maximumLength = smallSlider(tr("Maximum segment length"), 100, 5000);
    QWidget* maximumLengthRow
        = SettingsRows::row(TranscriptionPage::maximumLengthTitle(general.whisperMaxSegmentLength()),
            tr("Allows you to cap the maximum characters in a segment"), maximumLength);
    maximumLengthRow->setObjectName(QStringLiteral("maximumLengthRow"));
    m_maximumLengthRow = followingRow(maximumLengthRow);
    items->addWidget(m_maximumLengthRow);

    const auto showPicker = [picker, &general] {
        const QSignalBlocker blocker(picker);
        picker->setCurrentIndex(int(ChunkingMode::all().indexOf(ChunkingMode::derived(general))));
    };
    showPicker();
    for (const auto changed :
        {&General::whisperWordLevelTimestampsChanged, &General::whisperLimitLengthOfSegmentsChanged,
            &General::unifySegmentsToParagraphsChanged, &General::sentencesPerSegmentChanged})
        connect(&general, changed, picker, showPicker);
    connect(picker, &QComboBox::activated, this, [this, &general](int index) {
        if (index < 0 || index >= ChunkingMode::all().size())
            return;
        m_chunking.choose(general, ChunkingMode::all().at(index));
        showChunkingRows();
    });
    SettingsRows::onEachShow(picker, [this, &general] {
        m_chunking.pickerShown(general);
        showChunkingRows();
    });

    const auto showSentences = [sentences, sentencesRow, &general] {
        const QSignalBlocker blocker(sentences);
        sentences->setValue(clampedWhole(std::trunc(general.sentencesPerSegment()), 2, 10));
        titleLabelOf(sentencesRow)->setText(TranscriptionPage::sentencesTitle(general.sentencesPerSegment()));
    };
    const auto showMaximumLength = [maximumLength, maximumLengthRow, &general] {
        const QSignalBlocker blocker(maximumLength);
        maximumLength->setValue(clampedWhole(general.whisperMaxSegmentLength() * 10.0, 100, 5000));
        titleLabelOf(maximumLengthRow)
            ->setText(TranscriptionPage::maximumLengthTitle(general.whisperMaxSegmentLength()));
    };
    showSentences();
    showMaximumLength();
    connect(&general, &General::sentencesPerSegmentChanged, sentencesRow, showSentences);
    connect(&general, &General::whisperMaxSegmentLengthChanged, maximumLengthRow, showMaximumLength);
    connect(
        sentences, &QSlider::valueChanged, &general, [&general](int count) { general.setSentencesPerSegment(count); });
    connect(maximumLength, &QSlider::valueChanged, &general,
        [&general](int tenths) { general.setWhisperMaxSegmentLength(tenths / 10.0); });

    showChunkingRows();
    section->addRow(group);
    return section;
}

void AdvancedView::showChunkingRows()
{
    m_sentencesRow->setVisible(m_chunking.showsSentencesRow());
    m_maximumLengthRow->setVisible(m_chunking.showsMaximumLengthRow());
}
