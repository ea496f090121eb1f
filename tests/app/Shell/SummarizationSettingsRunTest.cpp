// The built application's "Summarization" settings page as a user meets
// it: without a model it leads to the models page; with models, its
// switches and its prompt menu change the settings on disk.

#include "TestSupport/RealApplication.h"
#include "TestSupport/WaitUntil.h"

#include "Models/Settings/Summarization/ModelConfiguration.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Drives the real executable through its windows and then reads its settings back to see what the
// clicks stored. A test that needs models writes them to the settings before openPage() starts the
// application, and only then works the page. openPage() can end in a fatal failure or a skip, and
// neither ends the test that called it, so each test looks for both right after the call. Each
// test finishes by expecting a clean exit.
class SummarizationSettingsRun : public ::testing::Test {
protected:
    // Starts the application and opens its settings window on the
    // "Summarization" page.
    void openPage()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server";
        ASSERT_EQ(TestSupport::RealApplication::missing(), QString()) << "scripts/install-deps installs it";
        QString error;
        ASSERT_TRUE(m_app.start({}, &error)) << error.toStdString();
        ASSERT_TRUE(m_app.waitForWindow("Orvanta", 60s)) << m_app.output().toStdString();
        ASSERT_TRUE(m_app.passWelcome(&error)) << error.toStdString();
        ASSERT_TRUE(m_app.drive({"press|Orvanta|menu item", "press|Settings\u2026|menu item"}, &error))
            << error.toStdString();
        // The window title names the page shown, so it tells when the settings window is up and,
        // after the click, when the page has changed.
        ASSERT_TRUE(m_app.waitForWindow("General \u2014 Orvanta"))
            << m_app.mappedWindowTitles().join(", ").toStdString();
        ASSERT_TRUE(m_app.drive({"click|Summarization|list item"}, &error)) << error.toStdString();
        ASSERT_TRUE(m_app.waitForWindow("Summarization \u2014 Orvanta"))
            << m_app.mappedWindowTitles().join(", ").toStdString();
    }

    // The application stores settings in its own process, so they are read again until the value
    // matches or the wait runs out. A key not yet written reads as undefined, which equals neither
    // true nor false.
    bool stored(const QString& key, const QJsonValue& value)
    {
        return TestSupport::waitUntil([&] { return m_app.settings().value(key) == value; });
    }

    TestSupport::RealApplication m_app{QStringLiteral(ORVANTA_EXECUTABLE)};
};

TEST_F(SummarizationSettingsRun, WithoutAModelThePageLeadsToTheModelsPage)
{
    ASSERT_NO_FATAL_FAILURE(openPage());
    // A skip is not a failure, so the assertion above lets it through.
    if (IsSkipped())
        return;
    QString error;
    // Waiting for the section first means the check box is found absent on a page already drawn.
    ASSERT_TRUE(m_app.drive(
        {"wait|Intelligence", "gone|Automatically summarize|check box", "press|Add Intelligence Model|push button"},
        &error))
        << error.toStdString();
    ASSERT_TRUE(m_app.waitForWindow("Intelligence Models \u2014 Orvanta"))
        << m_app.mappedWindowTitles().join(", ").toStdString();
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
}

TEST_F(SummarizationSettingsRun, TheSwitchesAndThePromptMenuStoreTheirSettings)
{
    const auto work = Summarization::ModelConfiguration::make(Karvex::Provider::openAI, "gpt-4o", "Work");
    const auto home = Summarization::ModelConfiguration::make(Karvex::Provider::ollama, "llama3", QString());
    // The active id comes from the same object as the first list entry, so it names a
    // configuration that exists.
    ASSERT_TRUE(m_app.writeSettings(QJsonObject{
        {"summarization.configurations", QJsonArray{work.toJson(), home.toJson()}},
        {"summarization.active_configuration_id", work.toJson().value("id")},
    }));
    ASSERT_NO_FATAL_FAILURE(openPage());
    if (IsSkipped())
        return;
    QString error;
    ASSERT_TRUE(
        m_app.drive({"wait|Active model", "press|Show prompt|check box", "checked|Show prompt|check box"}, &error))
        << error.toStdString();
    EXPECT_TRUE(stored("summarization.show_prompt_in_output", true))
        << QJsonDocument(m_app.settings()).toJson().toStdString();
    ASSERT_TRUE(
        m_app.drive({"press|Automatically summarize|check box", "checked|Automatically summarize|check box"}, &error))
        << error.toStdString();
    EXPECT_TRUE(stored("summarization.auto_summarize", true)) << QJsonDocument(m_app.settings()).toJson().toStdString();

    // The prompt row came with the switch; its menu names the first prompt,
    // which the page made the selected one.
    ASSERT_TRUE(m_app.drive({"wait|Summary prompt"}, &error)) << error.toStdString();
    // Read before the menu is used, as the value the later choice must differ from.
    const QString first = m_app.settings().value("summarization.selected_prompt_id").toString();
    EXPECT_FALSE(first.isEmpty()) << QJsonDocument(m_app.settings()).toJson().toStdString();
    ASSERT_TRUE(m_app.drive({"click|Prompt", "popup|Meeting"}, &error)) << error.toStdString();
    // The new id is not known here, so any other one will do. The empty check matters: a missing
    // key reads as an empty string, which would also differ from the first id.
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        const QString chosen = m_app.settings().value("summarization.selected_prompt_id").toString();
        return !chosen.isEmpty() && chosen != first;
    })) << QJsonDocument(m_app.settings()).toJson().toStdString();
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
}

} // namespace
