#include "Views/Components/SettingsRows.h"

#include <QEvent>

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace SettingsRows {

namespace {

constexpr int kTrackWidth = 26;
constexpr int kTrackHeight = 15;

} // namespace

Switch::Switch(const QString& hiddenLabel, QWidget* parent)
    : QCheckBox(parent)
{
    setAccessibleName(hiddenLabel);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Switch::sizeHint() const
{
    return {kTrackWidth + 2, kTrackHeight + 2};
}

bool Switch::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

void Switch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(1, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
    const QPalette& colors = palette();
    QColor fill = isChecked() ? colors.color(QPalette::Highlight) : colors.color(QPalette::Mid);
    if (!isEnabled())
        fill.setAlphaF(0.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
    const double knob = kTrackHeight - 3;
    const double x = isChecked() ? track.right() - knob - 1.5 : track.left() + 1.5;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));
    if (hasFocus()) {
        QPen focus(colors.color(QPalette::Highlight));
        focus.setWidthF(1.0);
        painter.setPen(focus);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), kTrackHeight / 2.0, kTrackHeight / 2.0);
    }
}

Section::Section(const QString& header, QWidget* parent, int topInset)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, topInset, 0, 0);
    layout->setSpacing(6);
    if (!header.isEmpty()) {
        m_header = new QLabel(header);
        QFont headline = m_header->font();
        headline.setPointSizeF(headline.pointSizeF() * 1.1);
        headline.setWeight(QFont::DemiBold);
        m_header->setFont(headline);
        m_header->setAccessibleName(header);
        layout->addWidget(m_header);
    }
    m_box = new QGroupBox;
    m_rows = new QVBoxLayout(m_box);
    m_rows->setContentsMargins(4, 4, 4, 4);
    m_rows->setSpacing(0);
    layout->addWidget(m_box);
}

void Section::addRow(QWidget* row)
{
    if (m_rows->count() > 0)
        m_rows->addWidget(divider());
    m_rows->addWidget(row);
}

QFrame* divider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

QLabel* headline(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    font.setPointSizeF(font.pointSizeF() * 1.1);
    label->setFont(font);
    return label;
}

QWidget* row(const QString& title, const QString& description, QWidget* control)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new QLabel(title);
    titleLabel->setTextFormat(Qt::PlainText);
    texts->addWidget(titleLabel);
    if (!description.isEmpty()) {
        auto* descriptionLabel = new QLabel(description);
        descriptionLabel->setTextFormat(Qt::PlainText);
        descriptionLabel->setWordWrap(true);
        makeSecondary(descriptionLabel);
        texts->addWidget(descriptionLabel);
    }
    layout->addLayout(texts, 1);
    if (control) {
        if (control->accessibleDescription().isEmpty() && !description.isEmpty())
            control->setAccessibleDescription(description);
        layout->addWidget(control, 0, Qt::AlignVCenter | Qt::AlignRight);
    }
    return row;
}

void makeSecondary(QLabel* label, double scale)
{
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
}

QVBoxLayout* pageLayout(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(15);
    return layout;
}

} // namespace SettingsRows

namespace {

class ShowWatcher : public QObject {
public:
    ShowWatcher(QWidget* watched, std::function<void()> action)
        : QObject(watched)
        , m_action(std::move(action))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            m_action();
        return false;
    }

private:
    std::function<void()> m_action;
};

} // namespace

void SettingsRows::onEachShow(QWidget* widget, std::function<void()> action)
{
    new ShowWatcher(widget, std::move(action));
}
