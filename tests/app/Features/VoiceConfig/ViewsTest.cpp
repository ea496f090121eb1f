#include "Features/VoiceConfig/Models/CustomModelSheetModel.h"
#include "Models/VoiceConfig/Settings.h"
#include "Features/VoiceConfig/Models/VoiceModelsPage.h"
#include "Features/VoiceConfig/Views/ModelRows.h"
#include "Features/VoiceConfig/Views/Sheets.h"
#include "Features/VoiceConfig/Views/SettingsView.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Utilities/KeyStore/KeyStore.h"
#include "Views/Components/Sheet.h"

#include "Sonari/AppleTranscriptionVoiceModel.h"

#include "Brelin/ModelStorage.h"
#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include "../../Shell/WindowAudit.h"
#include "FakeKeyStore.h"
#include "FakeVoiceModel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace VoiceConfig;
using namespace VoiceConfigTests;
using TestSupport::processPendingEvents;
using TestSupport::waitUntil;

// What a row's trailing controls say: button names and label texts.
QStringList controls(const LocalModelRow& row)
{
    QStringList said;
    QWidget* actions = row.findChild<QWidget*>(QStringLiteral("rowActions"));
    if (!actions)
        return said;
    for (QWidget* child : actions->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isHidden())
            continue;
        if (auto* button = qobject_cast<QAbstractButton*>(child))
            said << (button->accessibleName().isEmpty() ? button->text() : button->accessibleName())
                    + (button->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
        else if (auto* label = qobject_cast<QLabel*>(child))
            said << label->text();
    }
    return said;
}

Sheet* shownSheet(const QString& name)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name && widget->isVisible())
            return qobject_cast<Sheet*>(widget);
    }
    return nullptr;
}

class ViewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        Brelin::ModelStorage::setApplicationSupportDirectory(m_dir.filePath(QStringLiteral("support")));
        m_store = SettingsStore::inMemory();
    }

    // One model for each state a local row can be in.
    std::unique_ptr<Settings> fixture()
    {
        Settings::Catalogue catalogue{
            .available =
                [] {
                    return QList<Sonari::AnyVoiceModel>{
                        FakeModel(QStringLiteral("custom-0a1b2c3d-0000-4000-8000-00000000000a"),
                            VoiceProvider::openAI, QStringLiteral("Mine"), {VoiceLanguage::en}, 10, false, true, false),
                        FakeModel(QStringLiteral("progress"), VoiceProvider::openAI, QStringLiteral("Progress"),
                            {VoiceLanguage::en}, 20, true, false, false),
                        FakeModel(QStringLiteral("silent"), VoiceProvider::openAI, QStringLiteral("Silent"),
                            {VoiceLanguage::en}, 30, true, false, false, false),
                        FakeModel(QStringLiteral("downloadable"), VoiceProvider::openAI, QStringLiteral("Downloadable"),
                            {VoiceLanguage::en}, 40, true, false, false),
                        FakeModel(QStringLiteral("unavailable"), VoiceProvider::parakeet, QStringLiteral("Elsewhere"),
                            {VoiceLanguage::en}, 50, true, false, false),
                        FakeModel(QStringLiteral("nova"), VoiceProvider::deepgram, QStringLiteral("Nova"),
                            {VoiceLanguage::various}, 0, false, false, true),
                    };
                },
            .bundled =
                [] {
                    return FakeModel(QStringLiteral("tiny"), VoiceProvider::openAI, QStringLiteral("Tiny"),
                        {VoiceLanguage::en}, 5, true, true, false, true, true);
                },
            .imported = [] { return QList<Sonari::AnyVoiceModel>{}; },
        };
        m_store->setString(QStringLiteral("voiceConfig.localModelFilter"), QStringLiteral("All"));
        return std::make_unique<Settings>(*m_store, &m_keys, catalogue);
    }

    LocalModelRow* row(QWidget& page, const QString& id)
    {
        for (LocalModelRow* candidate : page.findChildren<LocalModelRow*>()) {
            if (candidate->entry()->id() == id && !candidate->isHidden())
                return candidate;
        }
        return nullptr;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<SettingsStore> m_store;
    InMemoryKeyStore m_keys;
};

TEST_F(ViewsTest, LocalRowsShowTheControlsOfTheirState)
{
    auto settings = fixture();
    const auto find = [&](const char* id) {
        for (const auto& e : settings->localEnglish()) {
            if (e->id() == QLatin1StringView(id))
                return e;
        }
        return ModelSettingsPtr();
    };
    for (const char* id : {"progress", "silent"})
        find(id)->download()->progressTo(Quillon::Status::active(QStringLiteral("Downloading")));
    find("progress")->download()->progressTo(0.427);
    SettingsView page(*settings, *m_store);
    page.resize(700, 900);
    page.show();
    processPendingEvents();

    const QList<std::pair<const char*, QStringList>> table{
        {"custom-0a1b2c3d-0000-4000-8000-00000000000a", {"Set active", "Remove"}},
        {"tiny", {"Set active", "Cannot remove - bundled or system model (disabled)"}},
        {"progress", {"42%", "Cancel"}},
        {"silent", {"Downloading (progress not available)", "Cancel"}},
        {"downloadable", {"Download"}},
        {"unavailable", {"Not available on Linux"}},
    };
    for (const auto& [id, expected] : table) {
        LocalModelRow* shown = row(page, QLatin1StringView(id));
        ASSERT_TRUE(shown) << id;
        EXPECT_EQ(controls(*shown), expected) << id;
    }
    LocalModelRow* imported = row(page, QStringLiteral("custom-0a1b2c3d-0000-4000-8000-00000000000a"));
    bool badge = false;
    for (QLabel* label : imported->findChildren<QLabel*>())
        badge = badge || label->text().compare(QStringLiteral("Imported"), Qt::CaseInsensitive) == 0;
    EXPECT_TRUE(badge);

    // Progress follows the activity without a rebuild.
    find("progress")->download()->progressTo(0.999);
    EXPECT_EQ(controls(*row(page, QStringLiteral("progress"))).constFirst(), QStringLiteral("99%"));

    const QString png = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("voice-models-page.png"));
    EXPECT_TRUE(page.grab().save(png));
}

TEST_F(ViewsTest, TheSearchNarrowsThePageAndAddModelOpensTheSheet)
{
    auto settings = fixture();
    SettingsView page(*settings, *m_store);
    page.resize(700, 900);
    page.show();
    processPendingEvents();

    auto* add = page.findChild<QPushButton*>(QStringLiteral("addCloudModel"));
    ASSERT_TRUE(add) << "no cloud model configured: the empty state offers Add Model";
    add->click();
    ASSERT_TRUE(waitUntil([] { return shownSheet(QStringLiteral("cloudModelSheet")) != nullptr; }));
    shownSheet(QStringLiteral("cloudModelSheet"))->reject();

    page.searchField()->setText(QStringLiteral("no such model"));
    Q_EMIT page.searchField()->textEdited(page.searchField()->text());
    processPendingEvents();
    bool noMatches = false;
    for (QLabel* label : page.findChildren<QLabel*>())
        noMatches = noMatches || (label->isVisible() && label->text() == QLatin1StringView("No matching models"));
    EXPECT_TRUE(noMatches);
    EXPECT_FALSE(row(page, QStringLiteral("tiny")));
}

TEST_F(ViewsTest, TheCustomSheetShowsTheImportFailureAsPlainText)
{
    auto settings = fixture();
    QTemporaryDir picked;
    QFile small(picked.filePath(QStringLiteral("<b>small.bin")));
    ASSERT_TRUE(small.open(QIODevice::WriteOnly));
    small.write(QByteArray(999'999, 'x'));
    small.close();
    CustomModelSheetContent sheet(*settings);
    sheet.model().handleFileSelection({small.fileName()});
    sheet.model().importModel();
    ASSERT_TRUE(waitUntil([&] { return !sheet.model().isImporting(); }));
    auto* error = sheet.findChild<QLabel*>(QStringLiteral("importError"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), QStringLiteral("Import failed: The file is too small to be a valid whisper model."));
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
}

// A visible label of `widget` by object name, or null.
QLabel* shownLabel(const QWidget& widget, const QString& name)
{
    for (QLabel* label : widget.findChildren<QLabel*>(name)) {
        if (label->isVisible())
            return label;
    }
    return nullptr;
}

TEST_F(ViewsTest, AFailedDownloadSaysWhyUnderItsRowUntilTheNextAttempt)
{
    auto settings = fixture();
    SettingsView page(*settings, *m_store);
    page.resize(700, 900);
    page.show();
    processPendingEvents();
    LocalModelRow* shown = row(page, QStringLiteral("downloadable"));
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shownLabel(*shown, QStringLiteral("downloadError")));

    const QString reason = QStringLiteral("Unable to download: could not reach “<b>models.example.org</b>”. Check your "
                                          "internet connection and try again.");
    shown->entry()->setDownloadError(reason);
    shown->entry()->download()->progressTo(Quillon::Status::failed(QStringLiteral("Failed")));
    processPendingEvents();
    QLabel* error = shownLabel(*shown, QStringLiteral("downloadError"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), reason);
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
    EXPECT_EQ(controls(*shown), QStringList{QStringLiteral("Download")}) << "the user can try again";

    settings->download(shown->entry());
    processPendingEvents();
    EXPECT_FALSE(shownLabel(*shown, QStringLiteral("downloadError")));
}

TEST_F(ViewsTest, ThePageSaysWhatBringsTheOfflineRecogniserWhenItsRowIsMissing)
{
    QTemporaryDir recogniser;
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "installed" : "missing");
        Sonari::AppleTranscriptionVoiceModel::setModelDirectory(TestSupport::recogniserFolder(recogniser.path(), installed));
        Settings settings(*m_store, &m_keys);
        SettingsView page(settings, *m_store);
        page.resize(700, 900);
        page.show();
        processPendingEvents();
        QLabel* note = shownLabel(page, QStringLiteral("missingRecogniser"));
        if (installed) {
            EXPECT_FALSE(note);
        } else {
            ASSERT_TRUE(note);
            EXPECT_TRUE(note->text().contains(QStringLiteral("“pocketsphinx-en-us”"))) << qPrintable(note->text());
            EXPECT_TRUE(note->text().contains(QStringLiteral("download a model"))) << qPrintable(note->text());
        }
    }
    Sonari::AppleTranscriptionVoiceModel::setModelDirectory(
        Sonari::AppleTranscriptionVoiceModel::defaultModelDirectory());
}

TEST_F(ViewsTest, TheCloudSheetSaysAtOnceThatATypedKeyWasNotStoredAndWhy)
{
    FakeKeyStore keyring;
    Settings refusing(*m_store, &keyring);
    CloudModelSheetContent sheet(refusing, nullptr);
    sheet.show();
    processPendingEvents();
    EXPECT_FALSE(shownLabel(sheet, QStringLiteral("keyStoreProblem"))) << "reading works, so nothing is said yet";

    auto* key = sheet.findChild<QLineEdit*>();
    ASSERT_TRUE(key);
    key->setText(QStringLiteral("sk-typed"));
    Q_EMIT key->textEdited(key->text());
    ASSERT_TRUE(waitUntil([&] { return shownLabel(sheet, QStringLiteral("keyStoreProblem")) != nullptr; }));
    const QString said = shownLabel(sheet, QStringLiteral("keyStoreProblem"))->text();
    EXPECT_TRUE(said.contains(QStringLiteral("not stored"))) << qPrintable(said);
    EXPECT_TRUE(said.contains(QStringLiteral("No login collection"))) << qPrintable(said);
}

TEST_F(ViewsTest, TheCloudSheetShowsAllItsTextFromItsFirstOpening)
{
    std::unique_ptr<Settings> settings = fixture();
    std::unique_ptr<Sheet> sheet(makeCloudModelSheet(*settings, nullptr, nullptr));
    sheet->show();
    processPendingEvents();
    EXPECT_EQ(WindowAudit::layoutFaults(sheet.get()) + WindowAudit::cutLines(sheet.get()), QStringList());
}

} // namespace
