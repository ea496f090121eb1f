#include "TestSupport/WaitUntil.h"
#include "Views/Platform/DesktopClipboard.h"
#include "Views/Platform/DesktopFilePanels.h"
#include "Views/Platform/MessageBoxAlertPresenter.h"
#include "Views/Platform/MessageBoxTitles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Waits for the modal widget of type T that the code under test opens, and
// hands it to `answer`, which must close it.
template <typename T> void whenModalOpens(std::function<void(T*)> answer)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        if (auto* widget = qobject_cast<T*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            answer(widget);
        }
    });
    poll->start();
}

TEST(MessageBoxAlertPresenterTest, ShowsTheWholeMessageAsPlainTextUntilAnswered)
{
    QString text;
    QString informative;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    whenModalOpens<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        informative = box->informativeText();
        format = box->textFormat();
        icon = box->icon();
        for (QAbstractButton* button : box->buttons())
            buttons << button->text();
        box->buttons().first()->click();
    });

    Views::MessageBoxAlertPresenter().runModal({ModalAlert::Style::Critical,
        "Unable to create internal storage: <b>Not a directory</b>\nsecond line", "More", "Ok"});

    EXPECT_EQ(text, "Unable to create internal storage: <b>Not a directory</b>\nsecond line");
    EXPECT_EQ(informative, "More");
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, QStringList({"Ok"}));
}

TEST(DesktopClipboardTest, TheTextReplacesTheClipboardsContents)
{
    QGuiApplication::clipboard()->setText("earlier");
    EXPECT_TRUE(Views::DesktopClipboard().setText("--- Orvanta Logs ---\nline"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "--- Orvanta Logs ---\nline");
}

class DesktopFilePanelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        QDir().mkpath(path("Interview.ov"));
        QFile file(path("talk.m4a"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QString path(const QString& name) const { return QDir(m_folder.path()).filePath(name); }

    QTemporaryDir m_folder;
    Views::DesktopFilePanels m_panels;
};

TEST_F(DesktopFilePanelsTest, TheSavePanelIsPrefilledAndAnswersTheChosenPlace)
{
    QString title;
    QStringList filters;
    QString suffix;
    bool readOnly = true;
    whenModalOpens<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        suffix = dialog->defaultSuffix();
        readOnly = dialog->testOption(QFileDialog::ReadOnly);
        dialog->setDirectory(m_folder.path());
        dialog->selectFile("Interview export");
        static_cast<QDialog*>(dialog)->accept();
    });

    FilePanels::SaveOptions options;
    options.suggestedName = "Interview";
    options.allowedTypes = {UTType::m4a()};
    options.message = "Select folder where to export the file";
    const auto chosen = m_panels.runSavePanel(options);

    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->toLocalFile(), path("Interview export.m4a"));
    EXPECT_EQ(title, "Select folder where to export the file");
    ASSERT_EQ(filters.size(), 1);
    EXPECT_TRUE(filters.first().startsWith("MPEG-4 audio (*.m4a")) << filters.first().toStdString();
    EXPECT_EQ(suffix, "m4a");
    EXPECT_FALSE(readOnly);
}

TEST_F(DesktopFilePanelsTest, CancellingAPanelAnswersNothing)
{
    whenModalOpens<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_FALSE(m_panels.runOpenPanel({}));
}

TEST_F(DesktopFilePanelsTest, TheOpenPanelAnswersTheChosenFile)
{
    QFileDialog::FileMode mode = QFileDialog::Directory;
    whenModalOpens<QFileDialog>([&](QFileDialog* dialog) {
        mode = dialog->fileMode();
        dialog->setDirectory(m_folder.path());
        dialog->selectFile("talk.m4a");
        static_cast<QDialog*>(dialog)->accept();
    });

    FilePanels::OpenOptions options;
    options.allowedTypes = {UTType::audio(), UTType::orvantaPackage()};
    const auto chosen = m_panels.runOpenPanel(options);

    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->toLocalFile(), path("talk.m4a"));
    EXPECT_EQ(mode, QFileDialog::ExistingFile);
}

TEST_F(DesktopFilePanelsTest, OpeningADocumentPackageChoosesIt)
{
    whenModalOpens<QFileDialog>([&](QFileDialog* dialog) {
        dialog->setDirectory(m_folder.path());
        dialog->selectFile("Interview.ov");
        static_cast<QDialog*>(dialog)->accept();
    });

    FilePanels::OpenOptions options;
    options.allowedTypes = {UTType::audio(), UTType::orvantaPackage()};
    const auto chosen = m_panels.runOpenPanel(options);

    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->toLocalFile(), path("Interview.ov"));
}

TEST_F(DesktopFilePanelsTest, SteppingIntoADocumentPackageChoosesIt)
{
    whenModalOpens<QFileDialog>([&](QFileDialog* dialog) {
        // What a double click on the package in the list ends in.
        Q_EMIT dialog->directoryEntered(path("Interview.ov"));
    });

    FilePanels::OpenOptions options;
    options.allowedTypes = {UTType::orvantaPackage()};
    const auto chosen = m_panels.runOpenPanel(options);

    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->toLocalFile(), path("Interview.ov"));
}

TEST_F(DesktopFilePanelsTest, AnOrdinaryFolderIsSteppedIntoNotChosen)
{
    QDir().mkpath(path("Recordings"));
    QFile file(path("Recordings/inner.m4a"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    int accepts = 0;
    whenModalOpens<QFileDialog>([&](QFileDialog* dialog) {
        dialog->setDirectory(m_folder.path());
        dialog->selectFile("Recordings");
        static_cast<QDialog*>(dialog)->accept();
        ++accepts;
        if (dialog->isVisible()) {
            dialog->selectFile("inner.m4a");
            static_cast<QDialog*>(dialog)->accept();
        }
    });

    FilePanels::OpenOptions options;
    options.allowedTypes = {UTType::audio(), UTType::orvantaPackage()};
    const auto chosen = m_panels.runOpenPanel(options);

    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->toLocalFile(), path("Recordings/inner.m4a"));
    EXPECT_EQ(accepts, 1);
}

TEST_F(DesktopFilePanelsTest, FoldersAllowedBesideFilesAreChosenByOpenAndFilesStillAre)
{
    QDir().mkpath(path("Calendars"));
    for (const char* selected : {"Calendars", "talk.m4a"}) {
        QFileDialog::FileMode mode = QFileDialog::Directory;
        whenModalOpens<QFileDialog>([&](QFileDialog* dialog) {
            mode = dialog->fileMode();
            dialog->setDirectory(m_folder.path());
            dialog->selectFile(selected);
            static_cast<QDialog*>(dialog)->accept();
        });

        FilePanels::OpenOptions options;
        options.allowedTypes = {UTType::audio()};
        options.canChooseDirectories = true;
        const auto chosen = m_panels.runOpenPanel(options);

        ASSERT_TRUE(chosen) << selected;
        EXPECT_EQ(chosen->toLocalFile(), path(selected));
        EXPECT_EQ(mode, QFileDialog::ExistingFile) << selected;
    }
}

TEST(DesktopFilePanelsFilterTest, SeveralTypesShareOneFilterOfAllTheirExtensions)
{
    const QStringList filters = Views::DesktopFilePanels::nameFilters({UTType::mkv(), UTType::orvantaPackage()});
    ASSERT_EQ(filters.size(), 1);
    EXPECT_TRUE(filters.first().startsWith("Supported files (*.mkv"));
    EXPECT_TRUE(filters.first().contains("*.ov"));
    EXPECT_TRUE(Views::DesktopFilePanels::nameFilters({}).isEmpty());
}

// A message box's title, body and second line before it shows, and what it
// shows: the application's name on top, the whole question in the body.
struct RetitleCase {
    const char* name;
    const char* title;
    const char* text;
    const char* informative;
    const char* shownText;
    const char* shownInformative;
};

class MessageBoxTitlesTest : public ::testing::TestWithParam<RetitleCase> {
protected:
    void SetUp() override
    {
        m_previousName = QApplication::applicationDisplayName();
        QApplication::setApplicationDisplayName(QStringLiteral("Orvanta"));
    }
    void TearDown() override { QApplication::setApplicationDisplayName(m_previousName); }

    QString m_previousName;
};

TEST_P(MessageBoxTitlesTest, TheTitleMovesIntoTheBody)
{
    const RetitleCase& c = GetParam();
    Views::MessageBoxTitles watch;
    qApp->installEventFilter(&watch);
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(c.title), QString::fromUtf8(c.text));
    box.setInformativeText(QString::fromUtf8(c.informative));
    box.show();
    qApp->removeEventFilter(&watch);

    EXPECT_EQ(box.windowTitle(), QStringLiteral("Orvanta"));
    if (qstrlen(c.title) > 0 && box.windowTitle() != QString::fromUtf8(c.title))
        EXPECT_EQ(box.accessibleName(), QString::fromUtf8(c.title));
    EXPECT_EQ(box.text(), QString::fromUtf8(c.shownText));
    EXPECT_EQ(box.informativeText(), QString::fromUtf8(c.shownInformative));
}

INSTANTIATE_TEST_SUITE_P(Boxes, MessageBoxTitlesTest,
    ::testing::Values(
        RetitleCase{"QuestionAsTitle", "Re-run Transcription?", "Speaker detection needs a new run.", "",
            "Re-run Transcription?", "Speaker detection needs a new run."},
        RetitleCase{"TitleRepeatsTheText", "Do you want to delete this recording?",
            "Do you want to delete this recording?", "It cannot be undone.", "Do you want to delete this recording?",
            "It cannot be undone."},
        RetitleCase{"AllThreeTexts", "Speaker Detection", "The speaker models are not available.", "Try again.",
            "The speaker models are not available.", "Try again."},
        RetitleCase{"OnlyATitle", "Prompt Error", "", "", "Prompt Error", ""},
        RetitleCase{"NoTitle", "", "Saved.", "", "Saved.", ""},
        RetitleCase{"TheApplicationsName", "Orvanta", "Saved.", "", "Saved.", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
