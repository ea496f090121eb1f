#include "TestSupport/RealApplication.h"
#include "TestSupport/WaitUntil.h"

#include <QFile>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString sentence = QStringLiteral("The weather is nice today. We will walk to the park and read a book.");

// The words of `text`, lower case, without punctuation.
QSet<QString> wordsOf(const QString& text)
{
    QSet<QString> words;
    for (const QString& word : text.toLower().split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts))
        words.insert(word);
    return words;
}

double heardShare(const QString& text)
{
    const QSet<QString> said = wordsOf(sentence);
    return double((wordsOf(text) & said).size()) / double(said.size());
}

// The user holds Meta+Alt+D in a text field of another application, says a
// sentence, lets go, and the sentence is typed there; the user's clipboard
// is theirs again afterwards and the history keeps the text.
class DictationRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString missing = TestSupport::RealApplication::missing();
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            GTEST_SKIP() << "needs the test command's sound server";
    }

    void TearDown() override
    {
        if (m_target.state() != QProcess::NotRunning) {
            m_target.kill();
            m_target.waitForFinished(5000);
        }
        m_app.terminate();
    }

    QString speech()
    {
        const QString text = m_app.filePath("sentence.txt");
        QFile file(text);
        if (!file.open(QIODevice::WriteOnly) || file.write(sentence.toUtf8()) < 0)
            return {};
        file.close();
        const QString wav = m_app.filePath("sentence.wav");
        int status = -1;
        m_app.run("text2wave", {"-eval", "(voice_cmu_us_slt_arctic_hts)", text, "-o", wav}, &status);
        return status == 0 ? wav : QString();
    }

    QString typed() const
    {
        QFile file(m_typed);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QString clipboard() { return m_app.run("xclip", {"-selection", "clipboard", "-o"}); }

    // The history's rows, one text per line, read as another program would.
    QStringList historyTexts()
    {
        const QString script = QStringLiteral(
            "import sqlite3, sys\n"
            "for (text,) in sqlite3.connect(sys.argv[1]).execute('SELECT text FROM DictationItem'):\n"
            "    print(text)\n");
        const QString database = m_app.filePath("data/default.store");
        return m_app.run("/usr/bin/python3", {"-c", script, database}).split('\n', Qt::SkipEmptyParts);
    }

    bool capturing() { return !m_app.run("pactl", {"list", "short", "source-outputs"}).trimmed().isEmpty(); }

    // Orvanta with the offline model, once its dictation key works.
    void startReady()
    {
        ASSERT_TRUE(m_app.writeSettings({{"models.active", "apple-transcription-multilingual"}}));
        QString error;
        ASSERT_TRUE(m_app.start({}, &error)) << error.toStdString();
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return m_app.log().contains("Dictation is ready on Meta+Alt+D"); }, 60s))
            << m_app.output().toStdString();
    }

    // The user holds the dictation key while `wav` is said.
    void sayHoldingTheKey(const QString& wav)
    {
    m_app.xdotool({"keydown", "super+alt+d"});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return capturing(); }, 20s)) << m_app.log().toStdString();
    int played = -1;
    m_app.run("paplay", {"-d", "micsink", wav}, &played);
    EXPECT_EQ(played, 0);
    m_app.xdotool({"keyup", "super+alt+d"});
    }

    // The text field of another application, with the keyboard focus.
    void focusPasteTarget(QString* window)
    {
        focusWindowOf(QStringLiteral(PASTE_TARGET), {m_typed}, QStringLiteral("Paste target"), window);
    }

    // Another application's window titled `title`, with the keyboard focus.
    void focusWindowOf(const QString& program, const QStringList& arguments, const QString& title, QString* window)
    {
        QProcessEnvironment environment = m_app.environment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        m_target.setProcessEnvironment(environment);
        m_target.start(program, arguments);
        ASSERT_TRUE(m_target.waitForStarted());
        const QStringList search{"search", "--name", u'^' + title + u'$'};
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !m_app.xdotool(search).trimmed().isEmpty(); }, 60s));
        *window = m_app.xdotool(search).trimmed().split('\n').first();
        // Found before it is mapped, a window cannot take the focus yet.
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            m_app.xdotool({"windowfocus", "--sync", *window});
            return m_app.xdotool({"getwindowfocus"}).trimmed() == *window;
        }, 60s)) << window->toStdString();
    }

    TestSupport::RealApplication m_app{QStringLiteral(ORVANTA_EXECUTABLE)};
    QProcess m_target;
    QString m_typed = m_app.filePath("typed.txt");
};

TEST_F(DictationRunTest, HoldingTheKeyTypesWhatIsSaidIntoTheFocusedWindow)
{
    const QString wav = speech();
    ASSERT_FALSE(wav.isEmpty());
    ASSERT_NO_FATAL_FAILURE(startReady());

    // The user's clipboard, kept by a program of its own.
    int copied = -1;
    m_app.run("sh", {"-c", "printf orig | xclip -selection clipboard"}, &copied);
    ASSERT_EQ(copied, 0);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return clipboard() == "orig"; }));

    QString window;
    ASSERT_NO_FATAL_FAILURE(focusPasteTarget(&window));

    ASSERT_NO_FATAL_FAILURE(sayHoldingTheKey(wav));

    EXPECT_TRUE(TestSupport::waitUntil([&] { return heardShare(typed()) >= 0.7; }, 60s))
        << "typed: " << typed().toStdString() << "\n" << m_app.log().toStdString();
    const QStringList history = historyTexts();
    ASSERT_EQ(history.size(), 1) << history.join('\n').toStdString();
    EXPECT_EQ(history.first(), typed());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return clipboard() == "orig"; }));
}

// The user dictates into a terminal, whose Ctrl+V is its literal-next key:
// the sentence reaches the program running there.
TEST_F(DictationRunTest, HoldingTheKeyInATerminalTypesWhatIsSaidIntoTheProgramThere)
{
    const QString wav = speech();
    ASSERT_FALSE(wav.isEmpty());
    ASSERT_NO_FATAL_FAILURE(startReady());
    // The user's clipboard, and the text they marked last.
    int copied = -1;
    m_app.run("sh", {"-c", "printf orig | xclip -selection clipboard && printf marked | xclip -selection primary"},
        &copied);
    ASSERT_EQ(copied, 0);
    const auto marked = [&] { return m_app.run("xclip", {"-selection", "primary", "-o"}); };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return clipboard() == "orig" && marked() == "marked"; }));

    // The terminal's program writes every byte it gets, as it gets it.
    QString window;
    ASSERT_NO_FATAL_FAILURE(focusWindowOf(QStringLiteral("xterm"),
        {"-T", "Dictation terminal", "-e", "sh", "-c", "stty raw -echo && exec cat > \"$0\"", m_typed},
        QStringLiteral("Dictation terminal"), &window));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFile::exists(m_typed); }, 60s));

    ASSERT_NO_FATAL_FAILURE(sayHoldingTheKey(wav));

    EXPECT_TRUE(TestSupport::waitUntil([&] { return heardShare(typed()) >= 0.7; }, 60s))
        << "typed: " << typed().toUtf8().toHex().toStdString() << "\n" << m_app.log().toStdString();
    EXPECT_FALSE(typed().contains(QChar(0x16))) << "the literal-next key reached the terminal";
    const QStringList history = historyTexts();
    ASSERT_EQ(history.size(), 1) << history.join('\n').toStdString();
    EXPECT_EQ(history.first(), typed());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return clipboard() == "orig" && marked() == "marked"; }))
        << clipboard().toStdString() << " / " << marked().toStdString();
    EXPECT_TRUE(m_app.log().contains("Pasted ")) << m_app.log().toStdString();
}

// The user lets go of the key without a word, presses it again at once and
// speaks: the second dictation hears everything from its press on, though
// the empty one is still being transcribed.
TEST_F(DictationRunTest, ADictationRightAfterAnEmptyOneHearsItsFirstWords)
{
    const QString wav = speech();
    ASSERT_FALSE(wav.isEmpty());
    ASSERT_NO_FATAL_FAILURE(startReady());
    QString window;
    ASSERT_NO_FATAL_FAILURE(focusPasteTarget(&window));

    m_app.xdotool({"keydown", "super+alt+d"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_app.log().contains("Capturing a dictation from TestMic"); }, 20s))
        << m_app.log().toStdString();
    m_app.xdotool({"keyup", "super+alt+d", "keydown", "super+alt+d"});
    int played = -1;
    m_app.run("paplay", {"-d", "micsink", wav}, &played);
    EXPECT_EQ(played, 0);
    m_app.xdotool({"keyup", "super+alt+d"});

    EXPECT_TRUE(TestSupport::waitUntil([&] { return heardShare(typed()) >= 0.7; }, 60s))
        << "typed: " << typed().toStdString() << "\n" << m_app.log().toStdString();
    // The words said first.
    const QSet<QString> first{"weather", "nice", "today"};
    EXPECT_GE((wordsOf(typed()) & first).size(), 2) << "typed: " << typed().toStdString();
    EXPECT_EQ(historyTexts(), QStringList{typed()});
}

// In a Wayland session the application cannot grab keys or type into
// Wayland windows: the desktop's own shortcut runs `orvanta --dictation=toggle`
// and the text waits on the clipboard.
TEST_F(DictationRunTest, TheCommandLineTogglesDictationOntoTheClipboardInAWaylandSession)
{
    const QString wav = speech();
    ASSERT_FALSE(wav.isEmpty());
    ASSERT_TRUE(m_app.writeSettings({{"models.active", "apple-transcription-multilingual"}}));
    const QByteArray previous = qgetenv("XDG_SESSION_TYPE");
    qputenv("XDG_SESSION_TYPE", "wayland");
    QString error;
    const bool started = m_app.start({}, &error);
    qputenv("XDG_SESSION_TYPE", previous);
    ASSERT_TRUE(started) << error.toStdString();
    // No key is promised that the desktop's own windows would keep.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return m_app.log().contains("Dictation is ready: bind \\\"orvanta --dictation=toggle\\\""); }, 60s))
        << m_app.output().toStdString();
    EXPECT_FALSE(m_app.log().contains("Dictation is ready on ")) << m_app.log().toStdString();

    const auto toggle = [&] {
        int status = -1;
        m_app.run(QStringLiteral(ORVANTA_EXECUTABLE), {"--dictation=toggle"}, &status);
        return status;
    };
    // Push to talk still toggles from the command line: a bound command only presses.
    ASSERT_EQ(toggle(), 0) << m_app.log().toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return capturing(); }, 20s)) << m_app.log().toStdString();
    int played = -1;
    m_app.run("paplay", {"-d", "micsink", wav}, &played);
    EXPECT_EQ(played, 0);
    ASSERT_EQ(toggle(), 0);

    EXPECT_TRUE(TestSupport::waitUntil([&] { return heardShare(clipboard()) >= 0.7; }, 60s))
        << "clipboard: " << clipboard().toStdString() << "\n" << m_app.log().toStdString();
    const QStringList history = historyTexts();
    ASSERT_EQ(history.size(), 1) << history.join('\n').toStdString();
    EXPECT_EQ(history.first(), clipboard());
}

// The user opens the history over another application's text field with
// Meta+Alt+H, finds an earlier dictation by typing part of it without its accent
// and inserts it with Return.
TEST_F(DictationRunTest, TheHistoryKeyFindsAnEarlierDictationAndReturnInsertsItWhereTheUserWasTyping)
{
    ASSERT_NO_FATAL_FAILURE(startReady());
    // Two earlier dictations, written as another program would; timestamps
    // are seconds from 2001.
    const QString script = QStringLiteral(
        "import sqlite3, sys, uuid\n"
        "db = sqlite3.connect(sys.argv[1])\n"
        "for (seconds, text) in ((787000000.0, 'Caf\\u00e9 au lait'), (787000060.0, 'second')):\n"
        "    db.execute('INSERT INTO DictationItem (id, timestamp, text) VALUES (?, ?, ?)',\n"
        "        (str(uuid.uuid4()).upper(), seconds, text))\n"
        "db.commit()\n");
    int written = -1;
    m_app.run("/usr/bin/python3", {"-c", script, m_app.filePath("data/default.store")}, &written);
    ASSERT_EQ(written, 0);

    QString window;
    ASSERT_NO_FATAL_FAILURE(focusPasteTarget(&window));
    const auto focused = [&] { return m_app.xdotool({"getwindowfocus"}).trimmed(); };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return focused() == window; }));

    m_app.xdotool({"key", "super+alt+h"});
    ASSERT_TRUE(m_app.waitForWindow("Dictation history \u2014 Orvanta")) << m_app.log().toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return focused() != window; }));
    m_app.xdotool({"type", "cafe"});
    EXPECT_TRUE(m_app.read("reads|cafe").has_value());
    m_app.xdotool({"key", "Return"});

    EXPECT_TRUE(TestSupport::waitUntil([&] { return typed() == QStringLiteral("Caf\u00e9 au lait"); }, 30s))
        << "typed: " << typed().toStdString() << "\n" << m_app.log().toStdString();
    EXPECT_FALSE(m_app.mappedWindowTitles().contains("Dictation history \u2014 Orvanta"));
    EXPECT_EQ(focused(), window);
}

// A desktop shortcut bound to `orvanta --dictation=toggle` works while
// Orvanta is not running: the command starts it in the background, without
// a window, and it dictates.
TEST_F(DictationRunTest, TheCommandLineStartsOrvantaInTheBackgroundAndDictates)
{
    const QString wav = speech();
    ASSERT_FALSE(wav.isEmpty());
    ASSERT_TRUE(m_app.writeSettings({{"models.active", "apple-transcription-multilingual"}}));
    ASSERT_TRUE(m_app.startBus());
    const auto toggle = [&](QString* said) {
        int status = -1;
        *said = m_app.run(QStringLiteral(ORVANTA_EXECUTABLE), {"--dictation=toggle"}, &status, 180s);
        return status;
    };
    QString said;
    ASSERT_EQ(toggle(&said), 0) << said.toStdString();
    ASSERT_TRUE(m_app.followDetached()) << said.toStdString();
    // The first sound of a fresh start's microphone comes a while after its
    // stream opens; the begin sound tells the user to speak once it has.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_app.log().contains("Capturing a dictation from"); }, 60s))
        << m_app.log().toStdString();
    int played = -1;
    m_app.run("paplay", {"-d", "micsink", wav}, &played);
    EXPECT_EQ(played, 0);
    ASSERT_EQ(toggle(&said), 0) << said.toStdString();

    QStringList history;
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] {
            history = historyTexts();
            return history.size() == 1 && heardShare(history.first()) >= 0.7;
        },
        60s))
        << history.join('\n').toStdString() << "\n" << m_app.log().toStdString();
    EXPECT_TRUE(m_app.isRunning());
    EXPECT_FALSE(m_app.mappedWindowTitles().contains("Orvanta")) << m_app.mappedWindowTitles().join('|').toStdString();
    EXPECT_TRUE(m_app.log().contains("Started in the background: no window until one is asked for"));
}

} // namespace
