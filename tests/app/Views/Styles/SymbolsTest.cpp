// The interface's symbols on a desktop with and without an icon theme: a
// theme's icon of the matching name when the theme has one, else the
// picture the application ships, never an unrelated picture of the style.

#include "Views/Styles/Symbols.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QStyle>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class SymbolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_searchPaths = QIcon::themeSearchPaths();
        m_fallbackPaths = QIcon::fallbackSearchPaths();
        m_theme = QIcon::themeName();
        useTheme(QString(), {});
    }
    void TearDown() override
    {
        QIcon::setThemeSearchPaths(m_searchPaths);
        QIcon::setFallbackSearchPaths(m_fallbackPaths);
        QIcon::setThemeName(m_theme);
    }

    static void useTheme(const QString& name, const QStringList& paths)
    {
        QIcon::setThemeSearchPaths(paths);
        QIcon::setFallbackSearchPaths({});
        QIcon::setThemeName(name);
    }

    static QImage image(const QIcon& icon) { return icon.pixmap(QSize(32, 32)).toImage(); }

    QStringList m_searchPaths;
    QStringList m_fallbackPaths;
    QString m_theme;
};

// Every symbol of the tools bar, the sidebars and the player.
const char* const shownSymbols[] = {"play.fill", "pause.fill", "gobackward.15", "goforward.30", "goforward",
    "speaker.fill", "speaker.wave.1.fill", "speaker.wave.2.fill", "speaker.wave.3.fill", "speaker.slash.fill",
    "captions.bubble", "captions.bubble.fill", "pip.enter", "person.2", "person.2.slash", "plus", "plus.circle.fill",
    "minus.circle.fill", "trash", "trash.fill", "pencil", "sparkles", "arrow.clockwise", "info.circle",
    "document.on.document", "doc.on.doc", "doc.on.clipboard", "checkmark", "square.and.arrow.up", "magnifyingglass",
    "xmark.circle.fill", "chevron.up", "chevron.down", "character.textbox", "textformat", "text.quote",
    "line.3.horizontal.decrease.circle", "line.3.horizontal.decrease.circle.fill", "ellipsis.circle", "tag",
    "quote.bubble.fill", "arrow.left.arrow.right", "arrow.up.to.line", "arrow.down.to.line", "waveform",
    "sparkles.rectangle.stack", "questionmark.circle", "xmark", "chevron.left", "chevron.right", "square.on.square"};

TEST_F(SymbolsTest, WithoutAThemeEverySymbolOfTheBarsSidebarsAndPlayerIsTheApplicationsOwnPicture)
{
    const QStyle* style = QApplication::style();
    for (const char* symbol : shownSymbols) {
        const QString name = QString::fromLatin1(symbol);
        const QString own = QStringLiteral(":/orvanta/icons/symbols/") + name + QStringLiteral(".svg");
        ASSERT_TRUE(QFile::exists(own)) << symbol;
        const QIcon icon = Styles::symbolIcon(name, style);
        ASSERT_FALSE(icon.isNull()) << symbol;
        const QImage drawn = image(icon);
        EXPECT_EQ(drawn, image(QIcon(own))) << symbol;
        // Something is drawn, not an empty square.
        bool painted = false;
        for (int y = 0; y < drawn.height() && !painted; ++y) {
            for (int x = 0; x < drawn.width() && !painted; ++x)
                painted = qAlpha(drawn.pixel(x, y)) > 128;
        }
        EXPECT_TRUE(painted) << symbol;
    }
    // Adding a speaker is not opening a folder.
    EXPECT_NE(image(Styles::symbolIcon(QStringLiteral("plus.circle.fill"), style)),
        image(style->standardIcon(QStyle::SP_DialogOpenButton)));
    EXPECT_NE(image(Styles::symbolIcon(QStringLiteral("plus"), style)),
        image(style->standardIcon(QStyle::SP_FileDialogNewFolder)));
}

TEST_F(SymbolsTest, AThemeThatHasTheMatchingNameIsUsedAndAddingIsNeverShownAsOpening)
{
    // A theme of two icons: "list-add" and "document-open".
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString theme = folder.filePath(QStringLiteral("plain/16x16/actions"));
    ASSERT_TRUE(QDir().mkpath(theme));
    QFile index(folder.filePath(QStringLiteral("plain/index.theme")));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=plain\nDirectories=16x16/actions\n\n[16x16/actions]\nSize=16\nType=Fixed\n");
    index.close();
    for (const char* name : {"list-add", "document-open"}) {
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(QString::fromLatin1(name) == QLatin1String("list-add") ? Qt::green : Qt::blue);
        ASSERT_TRUE(picture.save(theme + QStringLiteral("/") + QString::fromLatin1(name) + QStringLiteral(".png")));
    }
    useTheme(QStringLiteral("plain"), {folder.path()});

    EXPECT_EQ(Styles::symbolIcon(QStringLiteral("plus.circle.fill"), QApplication::style()).name(),
        QStringLiteral("list-add"));
    EXPECT_EQ(Styles::symbolIcon(QStringLiteral("plus"), QApplication::style()).name(), QStringLiteral("list-add"));
    // A symbol the theme lacks is still the application's own.
    const QIcon pencil = Styles::symbolIcon(QStringLiteral("pencil"), QApplication::style());
    EXPECT_EQ(image(pencil), image(QIcon(QStringLiteral(":/orvanta/icons/symbols/pencil.svg"))));
}

// Tinted in one colour, our own pictures keep the details they draw in white
// (the warning triangle's mark, a filled circle's cross) as holes, as a
// theme's symbolic icon has them, instead of becoming one filled shape.
TEST_F(SymbolsTest, TintedInOneColourAPictureKeepsItsWhiteDetailsAsHoles)
{
    const QColor tint(0x33, 0x66, 0x99);
    QStringList withDetails;
    for (const QString& name : Styles::symbolNames()) {
        const QString own = QStringLiteral(":/orvanta/icons/symbols/") + name + QStringLiteral(".svg");
        if (!QFile::exists(own))
            continue;
        const QImage drawn = image(QIcon(own)).convertToFormat(QImage::Format_ARGB32);
        const QImage tinted = Styles::tintedSymbol(name, tint, 32, 1.0, QApplication::style())
                                  .toImage()
                                  .convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(tinted.size(), drawn.size()) << name.toStdString();
        int white = 0;
        int kept = 0;
        int painted = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor shown = drawn.pixelColor(x, y);
                if (shown.alpha() == 255 && std::min({shown.red(), shown.green(), shown.blue()}) >= 250) {
                    ++white;
                    kept += qAlpha(tinted.pixel(x, y)) < 32 ? 1 : 0;
                }
                painted += tinted.pixelColor(x, y) == tint ? 1 : 0;
            }
        }
        EXPECT_GT(painted, 0) << name.toStdString() << " is drawn in the colour";
        if (white == 0)
            continue;
        withDetails.append(name);
        EXPECT_EQ(kept, white) << name.toStdString() << " lost its white details";
    }
    EXPECT_TRUE(withDetails.contains(QStringLiteral("exclamationmark.triangle.fill")))
        << withDetails.join(u' ').toStdString();
}

} // namespace
