#pragma once

#include "Models/VoiceConfig/ModelSettings.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class Sheet;

namespace VoiceConfig {

class CloudModelSheetModel;
class CustomModelSheetModel;
class Settings;

// The form of the sheet that sets up one cloud model.
class CloudModelSheetContent : public QWidget {
    Q_OBJECT
public:
    CloudModelSheetContent(Settings& settings, ModelSettingsPtr existingModel, QWidget* parent = nullptr);
    CloudModelSheetModel& model() const { return *m_model; }

Q_SIGNALS:
    void done();
    void cancelled();

private:
    void refresh();
    void refreshModels();

    CloudModelSheetModel* m_model;
    QComboBox* m_provider;
    QLineEdit* m_key;
    QWidget* m_status;
    QComboBox* m_models;
    QLabel* m_noModels;
    QPushButton* m_test;
    QPushButton* m_done;
};

// The sheet "Cloud Voice Model"; `existingModel` set edits that entry.
Sheet* makeCloudModelSheet(Settings& settings, ModelSettingsPtr existingModel, QWidget* parent);

// The form of the sheet that imports a model file of the user's.
class CustomModelSheetContent : public QWidget {
    Q_OBJECT
public:
    explicit CustomModelSheetContent(Settings& settings, QWidget* parent = nullptr);
    CustomModelSheetModel& model() const { return *m_model; }

Q_SIGNALS:
    void done();
    void cancelled();

protected:
    void dragEnterEvent(class QDragEnterEvent* event) override;
    void dropEvent(class QDropEvent* event) override;

private:
    void refresh();
    void choose();

    CustomModelSheetModel* m_model;
    QStackedWidget* m_fileBox;
    QLabel* m_fileName;
    QWidget* m_details;
    QLineEdit* m_name;
    QComboBox* m_language;
    QLabel* m_error;
    QPushButton* m_import;
};

// The sheet "Import Whisper Model".
Sheet* makeCustomModelSheet(Settings& settings, QWidget* parent);

} // namespace VoiceConfig
