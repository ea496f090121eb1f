#include "Features/Prompts/Views/IconPickerView.h"

#include "Features/Prompts/Models/IconFilter.h"
#include "Views/Styles/RaisedSurface.h"
#include "Views/Styles/Symbols.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace Prompts {

namespace {

constexpr int cellSize = 36;
constexpr int columnWidth = 40;
constexpr int columnSpacing = 6;
constexpr int rowSpacing = 8;
constexpr int columns = 6;
constexpr int glyphSize = 18;
constexpr int gridHeight = 160;

// A cell: the symbol in the chosen colour, or white on a tile of it when it
// is the chosen icon.
class IconCellDelegate : public QStyledItemDelegate {
public:
    explicit IconCellDelegate(const IconPickerView* picker)
        : QStyledItemDelegate(const_cast<IconPickerView*>(picker))
        , m_picker(picker)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return {cellSize, cellSize};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QString name = index.data().toString();
        const QColor tint = m_picker->selectedColor().color();
        const bool selected = name == m_picker->selectedIcon();
        const QRect cell(option.rect.center() - QPoint(cellSize / 2 - 1, cellSize / 2 - 1), QSize(cellSize, cellSize));
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (selected) {
            QPainterPath tile;
            tile.addRoundedRect(QRectF(cell), 6, 6);
            painter->fillPath(tile, tint);
        }
        const QPixmap glyph = Styles::tintedSymbol(name, selected ? QColor(Qt::white) : tint, glyphSize,
            painter->device()->devicePixelRatioF(), option.widget ? option.widget->style() : nullptr);
        if (!glyph.isNull())
            painter->drawPixmap(QRect(cell.center() - QPoint(glyphSize / 2 - 1, glyphSize / 2 - 1),
                                    QSize(glyphSize, glyphSize)),
                glyph);
        painter->restore();
    }

private:
    const IconPickerView* m_picker;
};

} // namespace

ColorDot::ColorDot(PromptColor color, QWidget* parent)
    : QAbstractButton(parent)
    , m_color(color)
{
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(color.rawValue());
    setToolTip(color.rawValue());
}

void ColorDot::setChosen(bool chosen)
{
    if (chosen == m_chosen)
        return;
    m_chosen = chosen;
    update();
}

void ColorDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(0, 0, 20, 20);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color.color());
    painter.drawEllipse(disc);
    if (m_chosen) {
        // The ring lies inside the disc's edge.
        constexpr double ring = 2.5;
        painter.setPen(QPen(Qt::white, ring));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(disc.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
    }
}

IconPickerView::IconPickerView(
    const QString& selectedIcon, PromptColor selectedColor, IconCatalogue::Source source, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
    , m_selectedIcon(selectedIcon)
    , m_selectedColor(selectedColor)
    , m_source(std::move(source))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Icon and Color"));
    setAccessibleName(windowTitle());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("IconPickerSearchField"));
    m_search->setPlaceholderText(tr("Search for Symbol"));
    m_search->setAccessibleName(m_search->placeholderText());
    m_search->setClearButtonEnabled(true);
    // The field's buttons are read by the names of their actions.
    if (auto* clear = m_search->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction")))
        clear->setText(tr("Clear search"));
    m_search->addAction(Styles::symbolIcon(QStringLiteral("magnifyingglass"), style()), QLineEdit::LeadingPosition)
        ->setText(tr("Search"));
    column->addWidget(m_search);

    m_names = new QStringListModel(this);
    m_grid = new QListView(this);
    m_grid->setObjectName(QStringLiteral("IconPickerGrid"));
    m_grid->setAccessibleName(tr("Symbols"));
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setMovement(QListView::Static);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setUniformItemSizes(true);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setGridSize(QSize(columnWidth + columnSpacing, cellSize + rowSpacing));
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setModel(m_names);
    m_grid->setItemDelegate(new IconCellDelegate(this));
    m_grid->setFixedSize(columns * (columnWidth + columnSpacing) + m_grid->verticalScrollBar()->sizeHint().width() + 2,
        gridHeight);
    column->addWidget(m_grid);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* dots = new QHBoxLayout;
    dots->setSpacing(8);
    dots->addStretch();
    for (const PromptColor color : PromptColor::allCases()) {
        auto* dot = new ColorDot(color, this);
        dot->setObjectName(QStringLiteral("IconPickerColor_") + color.rawValue());
        dot->setChosen(color == m_selectedColor);
        connect(dot, &QAbstractButton::clicked, this, [this, color] {
            setSelectedColor(color);
            Q_EMIT colorPicked(color);
        });
        dots->addWidget(dot);
        m_dots.append(dot);
    }
    dots->addStretch();
    column->addLayout(dots);

    connect(m_search, &QLineEdit::textChanged, this, &IconPickerView::refresh);
    connect(m_grid, &QListView::clicked, this, &IconPickerView::pickIcon);
    refresh();
}

IconCatalogue::Source IconPickerView::defaultSource()
{
    return [] { return Styles::symbolNames(); };
}

void IconPickerView::popup(QWidget* anchor, const QRect& anchorRect)
{
    m_anchor = anchor;
    adjustSize();
    move(placement(size(), anchor->mapToGlobal(anchorRect.bottomLeft() + QPoint(0, 4)),
        anchor->window()->frameGeometry()));
    show();
    raise();
    activateWindow();
    m_search->setFocus();
}

void IconPickerView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    qApp->removeEventFilter(this);
}

void IconPickerView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool IconPickerView::eventFilter(QObject* watched, QEvent* event)
{
    // A press anywhere else in the application closes the popup, as a
    // click outside a menu does; the press still reaches what it was on.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* pressed = static_cast<QWidget*>(watched);
        const bool inside = pressed == this || isAncestorOf(pressed);
        const bool onAnchor = m_anchor && (pressed == m_anchor || m_anchor->isAncestorOf(pressed));
        if (!inside && !onAnchor)
            close();
    }
    return false;
}

QPoint IconPickerView::placement(const QSize& size, const QPoint& wanted, const QRect& within)
{
    // As far left and up as needed to stay inside, never beyond the
    // leading or top edge.
    const QRect inner = within.adjusted(windowInset, windowInset, -windowInset, -windowInset);
    const int x = std::max(inner.left(), std::min(wanted.x(), inner.right() + 1 - size.width()));
    const int y = std::max(inner.top(), std::min(wanted.y(), inner.bottom() + 1 - size.height()));
    return {x, y};
}

void IconPickerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Styles::paintRaisedSurface(painter, rect(), palette());
}

void IconPickerView::setSelectedIcon(const QString& icon)
{
    if (icon == m_selectedIcon)
        return;
    m_selectedIcon = icon;
    m_grid->viewport()->update();
}

void IconPickerView::setSelectedColor(PromptColor color)
{
    if (color == m_selectedColor)
        return;
    m_selectedColor = color;
    for (ColorDot* dot : std::as_const(m_dots))
        dot->setChosen(dot->color() == color);
    m_grid->viewport()->update();
}

QStringList IconPickerView::shownNames() const
{
    return m_names->stringList();
}

void IconPickerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    qApp->installEventFilter(this);
    if (m_catalogue.symbols().isEmpty()) {
        m_catalogue.load(m_source);
        refresh();
    }
}

void IconPickerView::refresh()
{
    const QStringList names = IconFilter::filter(m_catalogue.symbols(), m_search->text());
    if (names != m_names->stringList())
        m_names->setStringList(names);
}

void IconPickerView::pickIcon(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    // Stays open: the colour is often picked next.
    setSelectedIcon(index.data().toString());
    Q_EMIT iconPicked(m_selectedIcon);
}

} // namespace Prompts
