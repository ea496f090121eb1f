#pragma once

#include "Features/Summarization/Models/ModelConfigDialogState.h"

#include <QWidget>

#include <functional>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class Sheet;

namespace Summarization {

// The sheet's content that adds or edits one language-model configuration:
// the type choice when editing, the cloud form (provider, masked key, key
// status) or the local form (server, address, connection status), the model
// row, then Test, Cancel and Done. A thin view over `ModelConfigDialogState`.
class ModelConfigurationDialog : public QWidget {
    Q_OBJECT
public:
    // Opens a web page; QDesktopServices unless a test puts its own in.
    using UrlOpener = std::function<void(const QUrl&)>;

    ModelConfigurationDialog(ModelConfigDialogState* state, UrlOpener opener = {}, QWidget* parent = nullptr);

    ModelConfigDialogState& state() const { return *m_state; }

    // The sheet, 400 wide, deleted when it closes; open it with `open()`.
    static Sheet* makeSheet(std::optional<ModelConfigDialogState::ConfigurationType> initialType,
        std::optional<ModelConfiguration> existing, ModelConfigDialogState::OnSave onSave, QWidget* parent,
        ModelConfigDialogState::Services services = {}, UrlOpener opener = {});

Q_SIGNALS:
    void titleChanged(const QString& title);

private:
    void refresh();
    void refreshKeyStatus();
    void refreshConnectionStatus();
    void refreshModelRow();

    ModelConfigDialogState* m_state;
    UrlOpener m_opener;
    QWidget* m_typeRow;
    QButtonGroup* m_types;
    QWidget* m_cloudForm;
    QComboBox* m_provider;
    QLineEdit* m_key;
    QWidget* m_keyStatus;
    QWidget* m_localForm;
    QComboBox* m_localProvider;
    QLineEdit* m_url;
    QWidget* m_connectionStatus;
    QLabel* m_warning;
    QWidget* m_repositoryBox;
    QLineEdit* m_repository;
    QProgressBar* m_loading;
    QComboBox* m_models;
    QLabel* m_noModels;
    QPushButton* m_test;
    QProgressBar* m_testing;
    QPushButton* m_done;
    QLabel* m_saveError;
};

} // namespace Summarization
