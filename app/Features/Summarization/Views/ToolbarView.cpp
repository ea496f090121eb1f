#include "Features/Summarization/Views/ToolbarView.h"

#include "Features/Summarization/Views/LLMModelSelectorView.h"
#include "Features/Summarization/Views/LanguageSelectorView.h"
#include "Views/Styles/StyledMenuButton.h"
#include "Views/Styles/Symbols.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>

namespace Summarization {

ToolbarView::ToolbarView(std::shared_ptr<Model::TranscribeJob> job, ::Settings& settings, ToolbarModel::Actions actions,
    QWidget* parent, std::shared_ptr<Clipboard> clipboard, ToolbarModel::Scheduler scheduler)
    : QWidget(parent)
    , m_model(new ToolbarModel(std::move(job), std::move(actions), std::move(clipboard), std::move(scheduler), this))
    , m_modelSelector(new LLMModelSelectorView(settings, this))
    , m_languageSelector(new LanguageSelectorView(settings, this))
{
    setObjectName(QStringLiteral("SummaryToolbar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(m_modelSelector);
    row->addWidget(m_languageSelector);
    if (m_model->offersRefresh()) {
        m_refresh = button(QStringLiteral("RefreshButton"), QStringLiteral("arrow.clockwise"), tr("Refresh"),
            tr("Re-generate summary with current settings"));
        connect(m_refresh, &QToolButton::clicked, m_model, &ToolbarModel::refresh);
        row->addWidget(m_refresh);
    }
    m_clear = button(QStringLiteral("ClearButton"), QStringLiteral("trash"), tr("Clear"), tr("Clear summary"));
    connect(m_clear, &QToolButton::clicked, this, &ToolbarView::confirmClear);
    row->addWidget(m_clear);
    m_properties = button(
        QStringLiteral("PropertiesButton"), QStringLiteral("info.circle"), tr("Info"), tr("Show summary info"));
    connect(m_properties, &QToolButton::clicked, m_model, &ToolbarModel::toggleProperties);
    row->addWidget(m_properties);
    row->addStretch(1);
    m_copy = button(
        QStringLiteral("CopyButton"), QStringLiteral("doc.on.doc"), tr("Copy"), tr("Copy summary to clipboard"));
    connect(m_copy, &QToolButton::clicked, m_model, &ToolbarModel::copy);
    row->addWidget(m_copy);

    connect(m_model, &ToolbarModel::changed, this, &ToolbarView::update);
    update();
}

QToolButton* ToolbarView::button(const QString& name, const QString& symbol, const QString& title, const QString& tip)
{
    // The style draws the icon only; the title stays the button's text.
    auto* made = new Styles::StyledMenuButton(title, Styles::CustomToolbarButtonStyle{28}, this);
    made->setObjectName(name);
    made->setIcon(Styles::symbolIcon(symbol, style()));
    made->setIconSize({18, 18});
    made->setToolTip(tip);
    made->setAccessibleName(tip);
    return made;
}

void ToolbarView::setSummaryText(const QString& text)
{
    m_model->setSummaryText(text);
}

void ToolbarView::update()
{
    m_clear->setEnabled(m_model->canClear());
    m_copy->setEnabled(m_model->canCopy());
    const bool copied = m_model->showsCopied();
    m_copy->setText(copied ? tr("Copied") : tr("Copy"));
    m_copy->setIcon(Styles::symbolIcon(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"), style()));
    m_copy->setAccessibleDescription(m_copy->text());
}

void ToolbarView::confirmClear()
{
    auto* question = new QMessageBox(QMessageBox::Question, tr("Clear summary?"),
        tr("The summary of this transcript will be deleted. This cannot be undone."), QMessageBox::Cancel, this);
    question->setObjectName(QStringLiteral("ClearSummaryConfirmation"));
    QPushButton* clear = question->addButton(tr("Clear"), QMessageBox::DestructiveRole);
    clear->setObjectName(QStringLiteral("ConfirmClearButton"));
    question->setDefaultButton(QMessageBox::Cancel);
    question->setAttribute(Qt::WA_DeleteOnClose);
    connect(question, &QMessageBox::buttonClicked, this, [this, clear](QAbstractButton* pressed) {
        if (pressed == clear)
            m_model->clear();
    });
    question->open();
}

} // namespace Summarization
