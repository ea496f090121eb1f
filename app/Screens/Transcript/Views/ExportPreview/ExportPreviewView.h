#pragma once

#include "Models/Export/ExportPreviewModel.h"
#include "Views/Components/Sheet.h"

#include <QAbstractButton>
#include <QList>

class HTMLPreview;
class PDFPreview;
class QCheckBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QSlider;
class QStackedWidget;
class Settings;

namespace Model {
class TranscribeJob;
}

namespace Styles {
class StyledButton;
}

// A type or format chip of the export wizard: a rounded label, filled blue
// when selected.
class ExportChip : public QAbstractButton {
    Q_OBJECT

public:
    enum class Kind { type, format };

    ExportChip(Kind kind, const QString& text, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // What the label is drawn in now.
    QColor labelColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind m_kind;
    bool m_selected = false;
};

// The export wizard of one job: a 1000 by 600 sheet with the preview on the
// left and the type, format and options on the right, over an
// `ExportPreviewModel`.
class ExportPreviewView : public Sheet {
    Q_OBJECT

public:
    // Takes `model` as its child. `header` is the height of the top of
    // `parent`'s window that the sheet leaves in sight, when the window
    // knows it.
    ExportPreviewView(ExportPreviewModel* model, QWidget* parent, std::optional<int> header = std::nullopt);

    // Opens the wizard for `job` as a sheet on `parent`, starting on
    // `type` or on the transcript, below `header` pixels of the window.
    static ExportPreviewView* open(Model::TranscribeJob& job, Settings& settings, QWidget* parent,
        std::optional<ExportPreviewModel::ExportType> type = std::nullopt, std::optional<int> header = std::nullopt);

    ExportPreviewModel* model() const { return m_model; }

    // ---- parts, for tests ----
    QLabel* previewHeader() const { return m_header; }
    const QList<ExportChip*>& typeChips() const { return m_typeChips; }
    QList<ExportChip*> formatChips() const;
    QPlainTextEdit* textPreview() const { return m_text; }
    HTMLPreview* htmlPreview() const { return m_html; }
    PDFPreview* pdfPreview() const { return m_pdf; }
    QLabel* pdfMessage() const { return m_pdfMessage; }
    QWidget* currentPreview() const;
    QGroupBox* projectNameGroup() const { return m_projectNameGroup; }
    QGroupBox* speakersGroup() const { return m_speakersGroup; }
    QGroupBox* timestampsGroup() const { return m_timestampsGroup; }
    QGroupBox* textWrapGroup() const { return m_textWrapGroup; }
    QWidget* timestampDetails() const { return m_timestampDetails; }
    QWidget* characterLimitRow() const { return m_characterLimitRow; }
    QLabel* characterLimitLabel() const { return m_characterLimitLabel; }
    QSlider* characterLimitSlider() const { return m_characterLimitSlider; }
    // The option switches by their accessible names.
    QCheckBox* optionSwitch(const QString& name) const;
    Styles::StyledButton* copyButton() const { return m_copy; }
    Styles::StyledButton* exportButton() const { return m_export; }

private:
    QWidget* makePreviewPane();
    QWidget* makeOptionsPane();
    QWidget* optionRow(const QString& text, const QString& switchName, QWidget** row = nullptr);
    void rebuildFormatChips();
    void refresh();
    void refreshPreview();
    void showPdf();
    QFont textPreviewFont() const;

    ExportPreviewModel* m_model;
    QSize m_contentSize;
    QLabel* m_header = nullptr;
    QStackedWidget* m_previews = nullptr;
    QPlainTextEdit* m_text = nullptr;
    HTMLPreview* m_html = nullptr;
    PDFPreview* m_pdf = nullptr;
    QLabel* m_pdfMessage = nullptr;
    QByteArray m_pdfShown;
    QList<ExportChip*> m_typeChips;
    QHBoxLayout* m_formatRow = nullptr;
    QList<QCheckBox*> m_switches;
    QGroupBox* m_projectNameGroup = nullptr;
    QGroupBox* m_speakersGroup = nullptr;
    QGroupBox* m_timestampsGroup = nullptr;
    QGroupBox* m_textWrapGroup = nullptr;
    QWidget* m_timestampDetails = nullptr;
    QWidget* m_characterLimitRow = nullptr;
    QLabel* m_characterLimitLabel = nullptr;
    QSlider* m_characterLimitSlider = nullptr;
    Styles::StyledButton* m_copy = nullptr;
    Styles::StyledButton* m_export = nullptr;
    QUuid m_shownTrigger;
};
