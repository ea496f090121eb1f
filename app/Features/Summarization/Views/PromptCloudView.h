#pragma once

#include "Features/Prompts/Models/Prompt.h"
#include "Views/Components/WrapLayout.h"

#include <QAbstractButton>
#include <QList>
#include <QPainterPath>
#include <QWidget>

class QPainter;

class QLabel;

namespace Summarization {

// Shades the soft shadow of a rounded rectangle that floats over the pane
// (a chip, the prompt panel) and answers its shape, for the fill.
QPainterPath floatingShape(QPainter& painter, const QRectF& rect, qreal radius);

// One prompt of the cloud: its icon and title on a rounded chip.
class PromptChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit PromptChip(const Prompts::Prompt& prompt, QWidget* parent = nullptr);

    const Prompts::Prompt& prompt() const { return m_prompt; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Prompts::Prompt m_prompt;
};

// The prompts to start a summary with, as chips under a heading.
class PromptCloudView : public QWidget {
    Q_OBJECT
public:
    explicit PromptCloudView(QWidget* parent = nullptr);

    void setPrompts(const QList<Prompts::Prompt>& prompts);
    QList<PromptChip*> chips() const;

Q_SIGNALS:
    void promptSelected(const Prompts::Prompt& prompt);

private:
    QWidget* m_chipArea;
    ::Views::WrapLayout* m_chips;
    QList<PromptChip*> m_chipList;
};

} // namespace Summarization
