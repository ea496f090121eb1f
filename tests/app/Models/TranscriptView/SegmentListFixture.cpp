/*
 * Builds and dismantles the object graph the segment list tests run against. SetUp makes the
 * settings sections over the base fixture's store and installs a fake shared clipboard. A test
 * then calls open(), which stores its rows, restores a transcript from them and stacks model,
 * player, controller and menus on top. The lookup helpers read that state back, so they need
 * open() to have run first.
 */
#include "SegmentListFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

void SegmentListTest::SetUp()
{
    TranscriptTest::SetUp();
    m_general = std::make_unique<SettingsSections::General>(*m_settingsStore);
    m_summarization = std::make_unique<Summarization::Settings>(*m_settingsStore);
    m_ignoreList = std::make_unique<SettingsSections::IgnoreList>(*m_settingsStore);
    m_clipboard = std::make_shared<FakeClipboard>();
    Clipboard::setShared(m_clipboard);
    m_languageModel = std::make_shared<FakeLanguageModel>();
}

void SegmentListTest::TearDown()
{
    // The menus refer to the controller, which holds raw pointers to the model, the player and the
    // settings, so the users go before what they use.
    m_menus.reset();
    m_controller.reset();
    m_model.reset();
    m_player.reset();
    m_transcript.reset();
    // The shared clipboard is global state; clearing it keeps this test's fake from reaching the
    // next test.
    Clipboard::setShared(nullptr);
    TranscriptTest::TearDown();
}

void SegmentListTest::open(const QList<Row>& rows, const QList<Store::StoredTag>& tags)
{
    QList<Store::StoredSegment> segments;
    for (const Row& row : rows) {
        Store::StoredSegment segment = stored(QString::fromUtf8(row.id), row.start, row.end, row.tag);
        segment.content = QString::fromUtf8(row.text);
        segments.append(segment);
    }
    // The segments must be in the store before restore() reads the transcript back from it.
    reopenWith(segments, tags);
    m_transcript = restore();
    m_model = std::make_unique<TranscriptView::SegmentListModel>(m_transcript);
    m_player = std::make_unique<FakePlayer>();
    m_controller = std::make_unique<TranscriptView::SegmentsController>(m_model.get(), m_player.get(),
        TranscriptView::EditorSettings{
            m_general.get(), m_settings.get(), m_summarization.get(), m_ignoreList.get()});
    m_menus = std::make_unique<TranscriptView::SegmentMenus>(*m_controller, m_languageModel);
}

QStringList SegmentListTest::shownIds() const
{
    QStringList result;
    for (const Model::VisibleSegmentPtr& segment : m_model->shown())
        result << segment->id();
    return result;
}

QSet<QString> SegmentListTest::ids(std::initializer_list<const char*> list) const
{
    QSet<QString> result;
    for (const char* id : list)
        result.insert(QString::fromUtf8(id));
    return result;
}

Model::VisibleSegmentPtr SegmentListTest::at(const char* id) const
{
    return m_transcript->segment(QString::fromUtf8(id));
}

void SegmentListTest::configureLanguageModel()
{
    m_summarization->addConfiguration(Summarization::ModelConfiguration::make(Karvex::Provider::ollama,
        QStringLiteral("llama3"), QStringLiteral("Llama"), QUrl(QStringLiteral("http://127.0.0.1:11434"))));
}
