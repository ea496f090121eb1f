#pragma once

#include "Features/Integrations/Models/NotionPagePicker.h"

#include <QUrl>
#include <QWidget>

#include <functional>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace Integrations {

class ConfigurationController;

// Opens a web page in the user's browser.
using UrlOpener = std::function<void(const QUrl&)>;

// What a provider's form edits: the sheet's working copy, through its
// controller. A form writes every edit into the copy at once and shows
// again whatever the copy holds after any change; it checks and stores
// nothing. Rows are a label 100 wide and a field at least 250 wide.
class ProviderForm : public QWidget {
    Q_OBJECT
public:
    explicit ProviderForm(ConfigurationController& sheet, QWidget* parent = nullptr);

    // Runs once the sheet has loaded the working copy.
    virtual void appear() { refresh(); }

protected:
    virtual void refresh() = 0;

    // A labelled row appended to the form; `field` is taken as a child and,
    // unless it is a picker sized to its content, is at least 250 wide.
    QWidget* addRow(const QString& label, QWidget* field, Qt::Alignment labelAlignment = Qt::AlignVCenter,
        bool wide = true);
    QLineEdit* textField(const QString& accessibleName, const QString& placeholder, bool masked = false);
    // A small red (or secondary) line under a field, plain text.
    QLabel* hintLine(bool red = true);

    ConfigurationController& m_sheet;
    QVBoxLayout* m_rows;
};

// The address of Zapier, n8n or Make, with the address rule's hint; Make
// adds its optional key.
class WebhookFields : public ProviderForm {
    Q_OBJECT
protected:
    WebhookFields(ConfigurationController& sheet, const QString& placeholder, bool withKey, QWidget* parent);
    void refresh() override;

private:
    QLineEdit* m_address;
    QLabel* m_hint;
    QLineEdit* m_key = nullptr;
};

class ZapierFields : public WebhookFields {
    Q_OBJECT
public:
    explicit ZapierFields(ConfigurationController& sheet, QWidget* parent = nullptr);
};

class N8nFields : public WebhookFields {
    Q_OBJECT
public:
    explicit N8nFields(ConfigurationController& sheet, QWidget* parent = nullptr);
};

class MakeFields : public WebhookFields {
    Q_OBJECT
public:
    explicit MakeFields(ConfigurationController& sheet, QWidget* parent = nullptr);
};

// A webhook of the user's own: the address, then the authentication rows of
// the chosen type. Values of the other types stay in the copy, out of sight.
class CustomWebhookFields : public ProviderForm {
    Q_OBJECT
public:
    explicit CustomWebhookFields(ConfigurationController& sheet, QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    QLineEdit* m_url;
    QLabel* m_hint;
    QComboBox* m_authType;
    QWidget* m_usernameRow;
    QLineEdit* m_username;
    QWidget* m_passwordRow;
    QLineEdit* m_password;
    QWidget* m_tokenRow;
    QLineEdit* m_token;
    QWidget* m_keyNameRow;
    QLineEdit* m_keyName;
    QWidget* m_keyValueRow;
    QLineEdit* m_keyValue;
    QWidget* m_locationRow;
    QComboBox* m_location;
    QLabel* m_queryHint;
};

// The vault notes are written into (chosen with the desktop's folder panel)
// and the folder inside it.
class ObsidianFields : public ProviderForm {
    Q_OBJECT
public:
    explicit ObsidianFields(ConfigurationController& sheet, QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    void chooseVault();

    QLineEdit* m_vault;
    QLineEdit* m_folder;
};

// The integration's secret and the parent page picked among the pages it
// reaches. A thin view over `NotionPagePicker`.
class NotionFields : public ProviderForm {
    Q_OBJECT
public:
    NotionFields(ConfigurationController& sheet, NotionPagePicker::Fetch fetch, UrlOpener opener,
        QWidget* parent = nullptr);

    NotionPagePicker& picker() const { return *m_picker; }
    void appear() override;

    // Where Notion's integrations are made and managed.
    static QUrl integrationsPage() { return QUrl(QStringLiteral("https://www.notion.so/profile/integrations")); }

protected:
    void refresh() override;

private:
    NotionPagePicker* m_picker;
    QLineEdit* m_secret;
    QStackedWidget* m_pageState;
    QProgressBar* m_loading;
    QLabel* m_noPages;
    QComboBox* m_pages;
    QLabel* m_error;
};

// The form of `sheet`'s provider.
ProviderForm* makeProviderForm(
    ConfigurationController& sheet, NotionPagePicker::Fetch fetch, UrlOpener opener, QWidget* parent = nullptr);

} // namespace Integrations
