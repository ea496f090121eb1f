/*
 * Builds the provider forms of the integration sheet and ties their widgets to the working copy
 * held by `ConfigurationController`. In the webhook and Obsidian forms an edit changes a copy of
 * the record, which goes back whole through `setWorkingCopy`; the controller's `changed` signal
 * runs `refresh`, which fills the widgets from the record again. The Notion form sends its edits
 * to a `NotionPagePicker` instead and follows that object's `changed` as well. Since a refresh can
 * arrive while the user is typing, widgets are filled with signals blocked and a field whose text
 * already matches is left alone.
 */
#include "Features/Integrations/Views/ProviderForms.h"

#include "Features/Integrations/Models/ConfigurationController.h"
#include "Utilities/FileSystem/FilePanels.h"
#include "Views/Components/SettingsRows.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace Integrations {

namespace {

void showText(QLineEdit* field, const QString& text)
{
    // Only a differing text is set, so the caret of the field being typed
    // in stays where it is.
    if (field->text() != text) {
        // `setText` emits `textChanged` but not `textEdited`, the signal the forms write from. The
        // blocker silences the first too, so filling a field from the copy looks like no edit to a
        // listener.
        const QSignalBlocker blocker(field);
        field->setText(text);
    }
}

void showChoice(QComboBox* box, int value)
{
    const QSignalBlocker blocker(box);
    // `findData` answers -1 for a value the box has no item for, and index -1 leaves the box
    // without a current item.
    box->setCurrentIndex(box->findData(value));
}

void showLine(QLabel* line, const QString& text)
{
    line->setText(text);
    // An empty text hides the line, so the layout gives its height back instead of leaving a gap
    // under the field.
    line->setVisible(!text.isEmpty());
}

template <typename Record> Record copyOf(const ConfigurationController& sheet)
{
    // `get_if` gives null when the working copy holds another provider's record. The caller then
    // gets a default `Record`, so a form reads default values instead of failing.
    const auto* record = std::get_if<Record>(&sheet.workingCopy());
    return record ? *record : Record{};
}

// Applies `edit` to the working copy.
template <typename Record> void editCopy(ConfigurationController& sheet, const std::function<void(Record&)>& edit)
{
    // Starting from the current copy keeps the fields that `edit` does not touch. On a sheet
    // holding another record type this would store a default `Record` with the edit applied, so
    // `Record` must match the sheet's provider.
    Record record = copyOf<Record>(sheet);
    edit(record);
    sheet.setWorkingCopy(record);
}

// Every member of `Record` a text field writes.
template <typename Record> void bindText(ConfigurationController& sheet, QLineEdit* field, QString Record::*member)
{
    // With the field as context the connection ends when the field is destroyed, but `sheet` is
    // captured by reference and must outlive it. `textEdited` reports user input and not
    // `setText`, so a refresh cannot feed back into the copy.
    QObject::connect(field, &QLineEdit::textEdited, field,
        [&sheet, member](const QString& text) { editCopy<Record>(sheet, [&](Record& r) { r.*member = text; }); });
}

QString authText(AuthType type)
{
    switch (type) {
    case AuthType::none:
        return QStringLiteral("No Auth");
    case AuthType::basic:
        return QStringLiteral("Basic Auth");
    case AuthType::bearerToken:
        return QStringLiteral("Bearer Token");
    case AuthType::apiKey:
        return QStringLiteral("API Key");
    }
    // Reached when `type` matches none of the cases, as an integer cast to `AuthType` could; the
    // label is then empty.
    return {};
}

} // namespace

ProviderForm::ProviderForm(ConfigurationController& sheet, QWidget* parent)
    : QWidget(parent)
    , m_sheet(sheet)
    , m_rows(new QVBoxLayout(this))
{
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(16);
    // `refresh` is pure virtual here, so no `changed` may be emitted until the derived constructor
    // has run. Connecting does not fill the form either; the first fill comes from `appear`.
    connect(&m_sheet, &ConfigurationController::changed, this, [this] { refresh(); });
}

QWidget* ProviderForm::addRow(const QString& label, QWidget* field, Qt::Alignment labelAlignment, bool wide)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel(label, row);
    name->setTextFormat(Qt::PlainText);
    name->setFixedWidth(100);
    layout->addWidget(name, 0, labelAlignment);
    // The field moves from the form into the row, so hiding or deleting the returned row takes the
    // label and the field with it.
    field->setParent(row);
    // A wide field takes the spare width through its stretch of 1. Otherwise the trailing stretch
    // takes it, and a picker keeps the size of its content at the left.
    if (wide) {
        field->setMinimumWidth(250);
        layout->addWidget(field, 1);
    } else {
        layout->addWidget(field);
        layout->addStretch(1);
    }
    m_rows->addWidget(row);
    return row;
}

QLineEdit* ProviderForm::textField(const QString& accessibleName, const QString& placeholder, bool masked)
{
    auto* field = new QLineEdit(this);
    field->setAccessibleName(accessibleName);
    field->setPlaceholderText(placeholder);
    if (masked)
        field->setEchoMode(QLineEdit::Password);
    return field;
}

QLabel* ProviderForm::hintLine(bool red)
{
    auto* line = new QLabel(this);
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    SettingsRows::makeSecondary(line);
    if (red)
        line->setStyleSheet(QStringLiteral("color: #ff3b30;"));
    // An explicitly hidden widget stays hidden when its parent is shown, so the line appears once
    // `showLine` gives it a text.
    line->hide();
    return line;
}

namespace {

// A field above its hint, as one row's field.
QWidget* withHint(QWidget* field, QLabel* hint, QWidget* parent, Qt::Alignment fieldAlignment = {})
{
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // An empty alignment lets the field fill the column's width. The location picker passes
    // `Qt::AlignLeft` so that it is not stretched by the longer hint below it.
    layout->addWidget(field, 0, fieldAlignment);
    layout->addWidget(hint);
    return column;
}

} // namespace

WebhookFields::WebhookFields(ConfigurationController& sheet, const QString& placeholder, bool withKey, QWidget* parent)
    : ProviderForm(sheet, parent)
    , m_address(textField(QStringLiteral("Webhook URL"), placeholder))
    , m_hint(hintLine())
{
    m_hint->setObjectName(QStringLiteral("addressHint"));
    addRow(QStringLiteral("Webhook URL"), withHint(m_address, m_hint, this), Qt::AlignTop);
    connect(m_address, &QLineEdit::textEdited, this, [this](const QString& text) {
        std::visit(
            [&](auto record) {
                // The visitor is compiled for each record type of the variant, and this test drops
                // those without a `webhookURL`, for which an edit does nothing. One form can so
                // serve several providers without naming their records. Taking `record` by value
                // gives a copy to modify, which also stays valid while `setWorkingCopy` replaces
                // the original.
                if constexpr (requires { record.webhookURL; }) {
                    record.webhookURL = text;
                    m_sheet.setWorkingCopy(record);
                }
            },
            m_sheet.workingCopy());
    });
    if (withKey) {
        // Without `withKey` the pointer stays null, which `refresh` tests before filling the
        // field. The handler below works on a `MakeConfig`, so the key row belongs on a Make
        // sheet.
        m_key = textField(QStringLiteral("API Key"), QStringLiteral("API key"), true);
        addRow(QStringLiteral("API Key"), m_key);
        connect(m_key, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_sheet.setWorkingCopy(withTypedKey(copyOf<MakeConfig>(m_sheet), text)); });
    }
}

void WebhookFields::refresh()
{
    std::visit(
        [&](const auto& record) {
            if constexpr (requires { record.webhookURL; })
                showText(m_address, record.webhookURL);
        },
        m_sheet.workingCopy());
    // The key is optional in the record; a missing one shows as an empty field.
    if (m_key)
        showText(m_key, copyOf<MakeConfig>(m_sheet).apiKey.value_or(QString()));
    showLine(m_hint, m_sheet.addressHint());
}

ZapierFields::ZapierFields(ConfigurationController& sheet, QWidget* parent)
    : WebhookFields(sheet, QStringLiteral("https://hooks.zapier.com/hooks/catch/..."), false, parent)
{
}

N8nFields::N8nFields(ConfigurationController& sheet, QWidget* parent)
    : WebhookFields(sheet, QStringLiteral("https://team.app.n8n.cloud/webhook/..."), false, parent)
{
}

MakeFields::MakeFields(ConfigurationController& sheet, QWidget* parent)
    : WebhookFields(sheet, QStringLiteral("https://hook.eu1.make.com/..."), true, parent)
{
}

CustomWebhookFields::CustomWebhookFields(ConfigurationController& sheet, QWidget* parent)
    : ProviderForm(sheet, parent)
    , m_url(textField(QStringLiteral("URL"), QStringLiteral("https://example.com/webhook")))
    , m_hint(hintLine())
    , m_authType(new QComboBox(this))
    , m_username(textField(QStringLiteral("Username"), QStringLiteral("Username")))
    , m_password(textField(QStringLiteral("Password"), QStringLiteral("Password"), true))
    , m_token(textField(QStringLiteral("Token"), QStringLiteral("Bearer token"), true))
    , m_keyName(textField(QStringLiteral("Key Name"), QStringLiteral("X-API-Key")))
    , m_keyValue(textField(QStringLiteral("Key Value"), QStringLiteral("API key value"), true))
    , m_location(new QComboBox(this))
    , m_queryHint(hintLine(false))
{
    m_hint->setObjectName(QStringLiteral("addressHint"));
    m_queryHint->setObjectName(QStringLiteral("queryHint"));
    addRow(QStringLiteral("URL"), withHint(m_url, m_hint, this), Qt::AlignTop);
    // The enum value travels as the item's data: `activated` casts it back and `showChoice` finds
    // the item by it. The order of the items therefore carries no meaning and may change.
    for (const AuthType type : allCases<AuthType>())
        m_authType->addItem(authText(type), int(type));
    m_authType->setAccessibleName(QStringLiteral("Auth Type"));
    m_authType->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    addRow(QStringLiteral("Auth Type"), m_authType, Qt::AlignVCenter, false);
    // The row widgets are kept so that `refresh` can show or hide label and field together. These
    // pointers have no initial value, so they must be assigned before the first `refresh`.
    m_usernameRow = addRow(QStringLiteral("Username"), m_username);
    m_passwordRow = addRow(QStringLiteral("Password"), m_password);
    m_tokenRow = addRow(QStringLiteral("Token"), m_token);
    m_keyNameRow = addRow(QStringLiteral("Key Name"), m_keyName);
    m_keyValueRow = addRow(QStringLiteral("Key Value"), m_keyValue);
    m_location->addItem(QStringLiteral("Header"), int(ApiKeyLocation::header));
    m_location->addItem(QStringLiteral("Query Parameter"), int(ApiKeyLocation::queryParam));
    m_location->setAccessibleName(QStringLiteral("Location"));
    m_location->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_locationRow = addRow(
        QStringLiteral("Location"), withHint(m_location, m_queryHint, this, Qt::AlignLeft), Qt::AlignTop);

    bindText<CustomConfig>(m_sheet, m_url, &CustomConfig::url);
    bindText<CustomConfig>(m_sheet, m_username, &CustomConfig::basicUsername);
    bindText<CustomConfig>(m_sheet, m_password, &CustomConfig::basicPassword);
    bindText<CustomConfig>(m_sheet, m_token, &CustomConfig::bearerToken);
    bindText<CustomConfig>(m_sheet, m_keyName, &CustomConfig::apiKeyHeader);
    bindText<CustomConfig>(m_sheet, m_keyValue, &CustomConfig::apiKeyValue);
    // `activated` fires for a pick by the user and not for `setCurrentIndex`, so showing the
    // stored type does not write it again. Only `authType` changes here: going from Basic to
    // Bearer and back finds the username and password still in the record.
    connect(m_authType, &QComboBox::activated, this, [this](int index) {
        const auto type = AuthType(m_authType->itemData(index).toInt());
        editCopy<CustomConfig>(m_sheet, [type](CustomConfig& r) { r.authType = type; });
    });
    connect(m_location, &QComboBox::activated, this, [this](int index) {
        const auto location = ApiKeyLocation(m_location->itemData(index).toInt());
        editCopy<CustomConfig>(m_sheet, [location](CustomConfig& r) { r.apiKeyLocation = location; });
    });
}

void CustomWebhookFields::refresh()
{
    const CustomConfig record = copyOf<CustomConfig>(m_sheet);
    showText(m_url, record.url);
    showText(m_username, record.basicUsername);
    showText(m_password, record.basicPassword);
    showText(m_token, record.bearerToken);
    showText(m_keyName, record.apiKeyHeader);
    showText(m_keyValue, record.apiKeyValue);
    showChoice(m_authType, int(record.authType));
    showChoice(m_location, int(record.apiKeyLocation));
    // The chosen type decides which of the six rows show: two for `basic`, one for `bearerToken`,
    // three for `apiKey`, and none of them for `none`. The fields were filled above whether or not
    // their row is visible.
    m_usernameRow->setVisible(record.authType == AuthType::basic);
    m_passwordRow->setVisible(record.authType == AuthType::basic);
    m_tokenRow->setVisible(record.authType == AuthType::bearerToken);
    m_keyNameRow->setVisible(record.authType == AuthType::apiKey);
    m_keyValueRow->setVisible(record.authType == AuthType::apiKey);
    m_locationRow->setVisible(record.authType == AuthType::apiKey);
    showLine(m_hint, m_sheet.addressHint());
    // This line sits inside the location row, so even a non-empty hint stays out of sight unless
    // the type is `apiKey`.
    showLine(m_queryHint, m_sheet.queryHint());
}

ObsidianFields::ObsidianFields(ConfigurationController& sheet, QWidget* parent)
    : ProviderForm(sheet, parent)
    , m_vault(textField(QStringLiteral("Vault"), QStringLiteral("No vault chosen")))
    , m_folder(textField(QStringLiteral("Folder"), QStringLiteral("/orvanta")))
{
    // The path comes from `chooseVault`; the field has no edit handler, so typed text would not
    // reach the record.
    m_vault->setReadOnly(true);
    auto* vaultRow = new QWidget(this);
    auto* vaultLayout = new QHBoxLayout(vaultRow);
    vaultLayout->setContentsMargins(0, 0, 0, 0);
    vaultLayout->addWidget(m_vault, 1);
    auto* choose = new QPushButton(QStringLiteral("Choose\u2026"), vaultRow);
    choose->setObjectName(QStringLiteral("chooseVault"));
    vaultLayout->addWidget(choose);
    addRow(QStringLiteral("Vault"), vaultRow);
    addRow(QStringLiteral("Folder"), m_folder);
    auto* note = new QLabel(
        QStringLiteral("Each transcript is written as a Markdown note into this folder of the vault."), this);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    SettingsRows::makeSecondary(note);
    m_rows->addWidget(note);

    bindText<ObsidianConfig>(m_sheet, m_folder, &ObsidianConfig::folder);
    connect(choose, &QPushButton::clicked, this, &ObsidianFields::chooseVault);
}

void ObsidianFields::chooseVault()
{
    FilePanels::OpenOptions options;
    options.canChooseDirectories = true;
    options.message = QStringLiteral("Choose the Obsidian vault");
    options.prompt = QStringLiteral("Choose");
    const std::optional<QUrl> chosen = FilePanels::shared()->runOpenPanel(options);
    // Without a choice, or with a URL that names no local file, the record keeps its previous
    // vault.
    if (!chosen || !chosen->isLocalFile())
        return;
    // The path is stored normalized and with forward slashes: "/srv/notes/../vault/" becomes
    // "/srv/vault". `refresh` converts the separators for display.
    const QString vault = QDir::cleanPath(chosen->toLocalFile());
    editCopy<ObsidianConfig>(m_sheet, [&vault](ObsidianConfig& r) { r.vault = vault; });
}

void ObsidianFields::refresh()
{
    const ObsidianConfig record = copyOf<ObsidianConfig>(m_sheet);
    showText(m_vault, QDir::toNativeSeparators(record.vault));
    showText(m_folder, record.folder);
}

NotionFields::NotionFields(
    ConfigurationController& sheet, NotionPagePicker::Fetch fetch, UrlOpener opener, QWidget* parent)
    : ProviderForm(sheet, parent)
    , m_picker(new NotionPagePicker(sheet, std::move(fetch), this))
    , m_secret(textField(QStringLiteral("Secret"), QStringLiteral("ntn_"), true))
    , m_pageState(new QStackedWidget(this))
    , m_loading(new QProgressBar(this))
    , m_noPages(new QLabel(QStringLiteral("Enter secret to load pages"), this))
    , m_pages(new QComboBox(this))
    , m_error(hintLine())
{
    auto* secretColumn = new QWidget(this);
    auto* secretLayout = new QVBoxLayout(secretColumn);
    secretLayout->setContentsMargins(0, 0, 0, 0);
    secretLayout->setSpacing(4);
    secretLayout->addWidget(m_secret);
    auto* create = new QToolButton(secretColumn);
    create->setObjectName(QStringLiteral("createIntegration"));
    create->setAutoRaise(true);
    create->setText(QStringLiteral("Create Notion Integration"));
    create->setCursor(Qt::PointingHandCursor);
    create->setStyleSheet(QStringLiteral("QToolButton { color: palette(link); padding: 0; }"));
    secretLayout->addWidget(create, 0, Qt::AlignLeft);
    addRow(QStringLiteral("Secret"), secretColumn, Qt::AlignTop);

    // A range of 0 to 0 makes the bar a busy indicator, since the number of pages to come is not
    // known.
    m_loading->setRange(0, 0);
    m_loading->setTextVisible(false);
    m_loading->setFixedSize(28, 12);
    m_loading->setAccessibleName(QStringLiteral("Loading pages"));
    auto* loadingHolder = new QWidget(m_pageState);
    auto* loadingLayout = new QHBoxLayout(loadingHolder);
    loadingLayout->setContentsMargins(0, 0, 0, 0);
    loadingLayout->addWidget(m_loading);
    loadingLayout->addStretch();
    // `refresh` selects the stack's pages by number, so the order of the three `addWidget` calls
    // matters: 0 is the loading bar, 1 the "Enter secret" text, 2 the page box.
    m_pageState->addWidget(loadingHolder);
    m_noPages->setObjectName(QStringLiteral("noPages"));
    m_noPages->setTextFormat(Qt::PlainText);
    m_noPages->setForegroundRole(QPalette::PlaceholderText);
    m_pageState->addWidget(m_noPages);
    m_pages->setAccessibleName(QStringLiteral("Parent Page"));
    m_pageState->addWidget(m_pages);
    addRow(QStringLiteral("Parent Page"), m_pageState);
    m_error->setObjectName(QStringLiteral("pagesError"));
    m_rows->addWidget(m_error);

    connect(m_secret, &QLineEdit::textEdited, m_picker, &NotionPagePicker::setSecret);
    connect(m_pages, &QComboBox::activated, this,
        [this](int index) { m_picker->choosePage(m_pages->itemData(index).toString()); });
    connect(create, &QToolButton::clicked, this, [opener] {
        // The opener may be empty, and calling an empty `std::function` throws; the button then
        // does nothing.
        if (opener)
            opener(integrationsPage());
    });
    // The base class already refreshes on the sheet's `changed`; this adds the picker's own
    // changes, such as loading, pages and errors.
    connect(m_picker, &NotionPagePicker::changed, this, &NotionFields::refresh);
}

void NotionFields::appear()
{
    // The picker goes first, so the refresh after it shows the state the picker has just entered.
    m_picker->appear();
    refresh();
}

void NotionFields::refresh()
{
    showText(m_secret, m_picker->secret());
    const QList<NotionPage>& pages = m_picker->availablePages();
    // Loading wins over pages already present: with three pages the stack shows index 0 during a
    // load and index 2 after it.
    if (m_picker->isLoadingPages())
        m_pageState->setCurrentIndex(0);
    else
        m_pageState->setCurrentIndex(pages.isEmpty() ? 1 : 2);
    {
        // Clearing and refilling the box moves its current index several times; the blocker hides
        // these steps from listeners.
        const QSignalBlocker blocker(m_pages);
        m_pages->clear();
        m_pages->addItem(NotionPagePicker::noPageText(), QString());
        for (const NotionPage& page : pages)
            m_pages->addItem(page.title, page.id);
        // A selected id that is not among the loaded pages gives -1, and the box then shows no
        // current item.
        m_pages->setCurrentIndex(m_pages->findData(m_picker->selectedPageId()));
    }
    showLine(m_error, m_picker->errorMessage());
}

// Makes the form but does not fill it; `appear` must follow once the working copy is loaded.
// `fetch` and `opener` are used by the Notion form alone.
ProviderForm* makeProviderForm(
    ConfigurationController& sheet, NotionPagePicker::Fetch fetch, UrlOpener opener, QWidget* parent)
{
    switch (sheet.provider()) {
    case Provider::zapier:
        return new ZapierFields(sheet, parent);
    case Provider::n8n:
        return new N8nFields(sheet, parent);
    case Provider::make:
        return new MakeFields(sheet, parent);
    case Provider::notion:
        return new NotionFields(sheet, std::move(fetch), std::move(opener), parent);
    case Provider::obsidian:
        return new ObsidianFields(sheet, parent);
    case Provider::custom:
        return new CustomWebhookFields(sheet, parent);
    }
    // A provider value outside the cases above falls back to the custom webhook form, so the
    // result is not null.
    return new CustomWebhookFields(sheet, parent);
}

} // namespace Integrations
