/*
 * Holds one provider's record while its form is open, judges whether it is complete, sends it as a
 * test and saves it. load() and setWorkingCopy() replace the working copy; test() and done() read
 * it and do nothing unless isValid() passes. A test's answer, its time limit and the timer that
 * ends its success message all carry the run number they started with, so a callback from an
 * earlier run finds another number and changes nothing. changed() tells the form to read the state
 * again, dismissed() that it can close.
 */
#include "Features/Integrations/Models/ConfigurationController.h"

#include "Models/Settings/Integrations/Settings.h"
#include "Features/Integrations/Services/SenderSupport.h"
#include "Features/Integrations/Services/Service.h"

#include <QPointer>
#include <QTimer>

namespace Integrations {

namespace {

// The alternative held by the variant has to match the provider, because isValid() takes the
// custom record out with std::get, which throws on any other kind.
AnyConfig newRecord(Provider provider)
{
    switch (provider) {
    case Provider::zapier:
        return ZapierConfig{};
    case Provider::n8n:
        return N8nConfig{};
    case Provider::make:
        return MakeConfig{};
    case Provider::notion:
        return NotionConfig{};
    case Provider::obsidian:
        return ObsidianConfig{};
    case Provider::custom:
        return CustomConfig{};
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new provider is not handled.
    return CustomConfig{};
}

QString noAnswerMessage(Provider provider)
{
    // The limit is kept in milliseconds and shown in whole seconds: 15000 reads as 15.
    const qint64 seconds
        = std::chrono::duration_cast<std::chrono::seconds>(ConfigurationController::testAnswerLimit).count();
    switch (provider) {
    case Provider::notion:
        return QStringLiteral("Notion did not answer within %1 seconds. Check your connection and try again.")
            .arg(seconds);
    case Provider::obsidian:
        return QStringLiteral("The vault did not answer within %1 seconds. Check that its folder is available.")
            .arg(seconds);
    case Provider::zapier:
    case Provider::n8n:
    case Provider::make:
    case Provider::custom:
        break;
    }
    return QStringLiteral("The receiver did not answer within %1 seconds. Check that it is running and that "
                          "this computer can reach its address.")
        .arg(seconds);
}

bool usableAddress(const QString& text)
{
    // Blanks around the text are dropped for this check only; the working copy keeps them. Strict
    // parsing makes malformed text an invalid URL, where the tolerant mode would try to mend it.
    return isReachableAddress(QUrl(text.trimmed(), QUrl::StrictMode));
}

} // namespace

MakeConfig withTypedKey(MakeConfig record, const QString& typed)
{
    // The record is taken by value, so the caller's own stays as it was until the result is handed
    // to setWorkingCopy().
    record.apiKey = typed.isEmpty() ? std::nullopt : std::optional(typed);
    return record;
}

// The copy starts as an empty record of the right kind, so the other methods can be called before
// load().
ConfigurationController::ConfigurationController(
    Provider provider, Settings& settings, Service* service, Scheduler scheduler, QObject* parent)
    : QObject(parent)
    , m_provider(provider)
    , m_settings(settings)
    , m_service(service)
    , m_scheduler(std::move(scheduler))
    , m_copy(newRecord(provider))
{
    if (!m_scheduler) {
        // The timer has this controller as its context, so destroying the controller drops the
        // pending action. A scheduler passed in gives no such promise, which is why test() guards
        // its actions with a QPointer.
        m_scheduler = [this](std::chrono::milliseconds delay, std::function<void()> action) {
            QTimer::singleShot(delay, this, std::move(action));
        };
    }
}

void ConfigurationController::load()
{
    // Edits not yet saved are replaced here.
    m_copy = m_settings.config(m_provider).value_or(newRecord(m_provider));
    Q_EMIT changed();
}

void ConfigurationController::setWorkingCopy(const AnyConfig& copy)
{
    // A record of another provider is ignored without a signal, which keeps the copy's kind in
    // step with m_provider.
    if (providerOf(copy) != m_provider)
        return;
    m_copy = copy;
    // The message belonged to the record that could not be saved, so an edit clears it.
    m_saveError.clear();
    Q_EMIT changed();
}

QString ConfigurationController::address() const
{
    return webhookAddress(m_copy);
}

bool ConfigurationController::isValid() const
{
    if (!isConfigured(m_copy))
        return false;
    switch (m_provider) {
    case Provider::zapier:
    case Provider::n8n:
    case Provider::make:
        return usableAddress(address());
    case Provider::custom: {
        const auto& custom = std::get<CustomConfig>(m_copy);
        // The header name matters only when the key travels in a header; with a key in the query
        // or another kind of authorization it is not looked at.
        if (custom.authType == AuthType::apiKey && custom.apiKeyLocation == ApiKeyLocation::header
            && !isHeaderName(custom.apiKeyHeader))
            return false;
        return usableAddress(custom.url);
    }
    case Provider::notion:
    // These two have no address to check, so isConfigured() above has already decided.
    case Provider::obsidian:
        return true;
    }
    return false;
}

QString ConfigurationController::addressHint() const
{
    const QString text = address().trimmed();
    if (text.isEmpty())
        return {};
    // This has to come before the usable check: plain http on the user's own network passes that
    // one too and would return without the warning.
    if (isPlainHttpOnOwnNetwork(QUrl(text, QUrl::StrictMode)))
        return QStringLiteral("This address uses http://: what is sent travels unencrypted over your network, "
                              "where others on it can read it. Use https:// if the receiver offers it.");
    if (usableAddress(text))
        return {};
    return QStringLiteral("The address must start with https:// (http:// only for this computer or a private "
                          "address or local name on your own network).");
}

QString ConfigurationController::queryHint() const
{
    const auto* custom = std::get_if<CustomConfig>(&m_copy);
    if (!custom || custom->authType != AuthType::apiKey || custom->apiKeyLocation != ApiKeyLocation::queryParam)
        return {};
    return QStringLiteral("The key will be part of the address, where servers and proxies may log it.");
}

void ConfigurationController::test()
{
    // canTest() is false while a test runs, so a second call cannot start another send beside it.
    if (!canTest())
        return;
    const quint64 run = ++m_testRun;
    m_testState = TestState::running;
    m_testMessage.clear();
    Q_EMIT changed();
    Service& service = m_service ? *m_service : Service::shared();
    // The receiver is this controller: a sheet closed meanwhile drops the
    // answer and stops the send.
    Core::Channel<Service::Sent> channel = service.testConnection(m_copy, m_settings);
    QPointer<ConfigurationController> self(this);
    // The action holds its own handle to the channel, so it stops the send of this run. It is
    // scheduled even when the answer comes quickly, and the checks inside make it harmless then.
    m_scheduler(testAnswerLimit, [self, run, channel]() mutable {
        // Drops the limit when the controller is gone, a newer test has begun or this one has
        // ended. With an answer after 2 seconds, the state is idle again at 5, and the limit finds
        // nothing running at 15.
        if (!self || run != self->m_testRun || self->m_testState != TestState::running)
            return;
        // A new run, so the end the stopped send still reports is dropped.
        ++self->m_testRun;
        channel.cancel();
        self->m_testState = TestState::failed;
        self->m_testMessage = noAnswerMessage(self->m_provider);
        Q_EMIT self->changed();
    });
    // What arrives is ignored; only the end of the channel decides, where a null error means
    // success.
    channel.onReceive(
        this, [](const Service::Sent&) {},
        [this, run](std::exception_ptr error) {
            // After the limit struck, the counter is one ahead of this run, so a late end cannot
            // replace the time limit message.
            if (run != m_testRun)
                return;
            if (!error) {
                m_testState = TestState::succeeded;
                QPointer<ConfigurationController> self(this);
                // The success message goes back to idle after 3 seconds. A test started in that
                // time raises the counter, so this timer leaves the newer test's state alone. A
                // failure has no such timer and stays until the next test.
                m_scheduler(successShown, [self, run] {
                    if (self && run == self->m_testRun && self->m_testState == TestState::succeeded) {
                        self->m_testState = TestState::idle;
                        Q_EMIT self->changed();
                    }
                });
            } else {
                m_testState = TestState::failed;
                m_testMessage = Core::messageOf(error);
            }
            Q_EMIT changed();
        });
}

QString ConfigurationController::resultLine() const
{
    switch (m_testState) {
    case TestState::succeeded:
        return QStringLiteral("Success: Test sent successfully!");
    case TestState::failed:
        return QStringLiteral("Failed: ") + m_testMessage;
    case TestState::idle:
    case TestState::running:
        break;
    }
    return {};
}

void ConfigurationController::done()
{
    if (!isValid())
        return;
    try {
        // A failed save leaves through the return below, so dismissed() is not emitted and the
        // form keeps the edits for another try.
        m_settings.save(m_copy);
    } catch (const Settings::SaveError& error) {
        m_saveError = QStringLiteral("Failed: ") + error.userMessage();
        Q_EMIT changed();
        return;
    }
    Q_EMIT dismissed();
}

void ConfigurationController::cancel()
{
    // Nothing is written or reset; the edits stay in the working copy until load() replaces it.
    Q_EMIT dismissed();
}

} // namespace Integrations
