#include "Screens/Settings/Views/SettingsSearchField.h"

#include "Screens/Settings/Models/SettingsSuggestionsModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Two lines per suggestion: the setting's title, then its page's title in
// the caption size and the secondary colour.
class SuggestionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        const QFontMetrics title(option.font);
        const QFontMetrics caption(captionFont(option.font));
        return {200, 4 + title.height() + 2 + caption.height() + 4};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

        const bool selected = option.state & QStyle::State_Selected;
        const QRect area = option.rect.adjusted(8, 4, -8, -4);
        const QFontMetrics titleMetrics(option.font);
        painter->save();
        painter->setFont(option.font);
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(QRect(area.left(), area.top(), area.width(), titleMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
        const QFont caption = captionFont(option.font);
        painter->setFont(caption);
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        painter->drawText(
            QRect(area.left(), area.top() + titleMetrics.height() + 2, area.width(), QFontMetrics(caption).height()),
            Qt::AlignLeft | Qt::AlignVCenter, index.data(SettingsSuggestionsModel::CaptionRole).toString());
        painter->restore();
    }

private:
    static QFont captionFont(QFont font)
    {
        font.setPointSizeF(font.pointSizeF() * 0.8);
        return font;
    }
};

} // namespace

SettingsSearchField::SettingsSearchField(QWidget* parent)
    : QLineEdit(parent)
    , m_suggestions(new SettingsSuggestionsModel(SettingsSearchRegistry::shared(), this))
    , m_completer(new QCompleter(this))
{
    setPlaceholderText(tr("Search Settings"));
    setAccessibleName(tr("Search Settings"));
    setClearButtonEnabled(true);
    // The completer drives only the popup: it never writes into the field.
    m_completer->setModel(m_suggestions);
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setWidget(this);
    m_completer->setMaxVisibleItems(8);
    m_completer->popup()->setItemDelegate(new SuggestionDelegate(m_completer->popup()));
    m_completer->popup()->setAccessibleName(tr("Suggestions"));
    connect(m_completer, qOverload<const QModelIndex&>(&QCompleter::activated), this, [this](const QModelIndex& index) {
        chooseSection(index.data(SettingsSuggestionsModel::SectionRole).value<SettingsSection>());
    });
    connect(this, &QLineEdit::textChanged, this, &SettingsSearchField::showSuggestions);
}

QAbstractItemView* SettingsSearchField::popup() const
{
    return m_completer->popup();
}

void SettingsSearchField::showSuggestions(const QString& text)
{
    m_suggestions->setSearchText(text);
    if (m_suggestions->rowCount() == 0) {
        m_completer->popup()->hide();
        return;
    }
    m_completer->complete(rect());
}

void SettingsSearchField::choose(int row)
{
    if (row >= 0 && row < m_suggestions->rowCount())
        chooseSection(m_suggestions->item(row).section);
}

void SettingsSearchField::chooseSection(SettingsSection section)
{
    Q_EMIT chosen(section);
    m_completer->popup()->hide();
    clear();
}
