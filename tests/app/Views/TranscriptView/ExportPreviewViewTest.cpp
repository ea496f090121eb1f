#include "Screens/Transcript/Views/ExportPreview/ExportPreviewView.h"

#include "../../Models/Export/ExportFixtures.h"
#include "Processing/Export/Export.h"
#include "Views/Components/HTMLPreview.h"
#include "Views/Components/PDFPreview.h"
#include "Views/Platform/DesktopClipboard.h"
#include "Views/Styles/StyledButton.h"

#include "TestSupport/WaitUntil.h"

#include <QCheckBox>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QTextDocument>

#include <gmock/gmock.h>

using Format = Exporter::Format;

namespace {

class ExportPreviewViewTest : public ExportFixture {
protected:
    ExportPreviewViewTest()
    {
        Clipboard::setShared(std::make_shared<Views::DesktopClipboard>());
        m_parent.resize(1200, 800);
        m_parent.show();
    }
    ~ExportPreviewViewTest() override
    {
        delete m_view;
        Clipboard::setShared(nullptr);
    }

    ExportPreviewView& open(ExportPreviewModel::Services services = ExportPreviewModel::Services::desktop(),
        std::optional<int> header = std::nullopt)
    {
        ExportPreviewModel::Source source;
        source.jobId = QStringLiteral("job");
        source.segments = [this] { return segments; };
        source.title = [] { return QStringLiteral("Standup"); };
        services.notify = [](const QString&, const QString&) {};
        auto* model = new ExportPreviewModel(source, *settings, std::nullopt, services);
        m_view = new ExportPreviewView(model, &m_parent, header);
        m_view->show();
        return *m_view;
    }

    static QStringList chipTexts(const QList<ExportChip*>& chips)
    {
        QStringList out;
        for (const ExportChip* chip : chips)
            out.append(chip->text() + (chip->isSelected() ? QStringLiteral("*") : QString()));
        return out;
    }

    static ExportChip* chip(const QList<ExportChip*>& chips, const QString& text)
    {
        for (ExportChip* c : chips) {
            if (c->text() == text)
                return c;
        }
        return nullptr;
    }

    ExportPreviewModel::Segments segments{segment(0, 1000, QStringLiteral("First line."), QStringLiteral("Ana")),
        segment(1000, 2000, QStringLiteral("Second line."), QStringLiteral("Ben"))};
    QWidget m_parent;
    ExportPreviewView* m_view = nullptr;
};

TEST_F(ExportPreviewViewTest, ChipsAndOptionRowsFollowTheRules)
{
    settings->exportSection()->setLineWrap(true);
    settings->exportSection()->setMaxCharactersPerLine(80.7);
    ExportPreviewView& view = open();

    EXPECT_EQ(view.size(), QSize(1000, 580));
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Export"));
    EXPECT_EQ(view.previewHeader()->text(), QStringLiteral("Limited Preview"));
    EXPECT_EQ(chipTexts(view.typeChips()), (QStringList{"Transcript*", "Subtitles"}));
    EXPECT_EQ(chipTexts(view.formatChips()), (QStringList{"TXT*", "MD", "HTML", "PDF", "DOCX", "CSV", "JSON"}));
    EXPECT_EQ(view.characterLimitLabel()->text(), QStringLiteral("Max characters per line: 80"));
    EXPECT_TRUE(view.characterLimitRow()->isVisible());
    EXPECT_TRUE(view.timestampDetails()->isVisible());
    EXPECT_EQ(view.currentPreview(), view.textPreview());
    EXPECT_THAT(view.textPreview()->toPlainText().toStdString(), ::testing::HasSubstr("Second line."));

    // Text wrap off hides the slider row; on again shows the stored limit.
    view.optionSwitch(QStringLiteral("Text wrap"))->click();
    EXPECT_FALSE(settings->exportSection()->lineWrap());
    EXPECT_FALSE(view.characterLimitRow()->isVisible());
    view.optionSwitch(QStringLiteral("Text wrap"))->click();
    EXPECT_TRUE(view.characterLimitRow()->isVisible());
    EXPECT_EQ(view.characterLimitLabel()->text(), QStringLiteral("Max characters per line: 80"));
    view.characterLimitSlider()->setValue(1234);
    EXPECT_DOUBLE_EQ(settings->exportSection()->maxCharactersPerLine(), 123.4);
    EXPECT_EQ(view.characterLimitLabel()->text(), QStringLiteral("Max characters per line: 123"));

    // Show timestamps off hides its two rows and keeps their values.
    view.optionSwitch(QStringLiteral("Show timestamps"))->click();
    EXPECT_FALSE(view.timestampDetails()->isVisible());
    EXPECT_TRUE(settings->exportSection()->showFullTimestamps());

    QTest::mouseClick(chip(view.formatChips(), QStringLiteral("JSON")), Qt::LeftButton);
    EXPECT_FALSE(view.projectNameGroup()->isVisible());
    EXPECT_FALSE(view.textWrapGroup()->isVisible());
    // Columns of data line up: a narrow and a wide letter take the same room.
    const QFontMetricsF data(view.textPreview()->document()->defaultFont(), view.textPreview());
    EXPECT_DOUBLE_EQ(data.horizontalAdvance(QStringLiteral("iiii")), data.horizontalAdvance(QStringLiteral("MMMM")));

    QTest::mouseClick(chip(view.typeChips(), QStringLiteral("Subtitles")), Qt::LeftButton);
    EXPECT_EQ(chipTexts(view.formatChips()), (QStringList{"SRT*", "VTT", "SBV"}));
    EXPECT_FALSE(view.timestampsGroup()->isVisible());
    EXPECT_TRUE(view.projectNameGroup()->isVisible());
    EXPECT_TRUE(view.speakersGroup()->isVisible());
    EXPECT_THAT(view.textPreview()->toPlainText().toStdString(), ::testing::HasSubstr("00:00:01,000"));

    // Unselected type chips stay blue in the dark appearance; format chips turn white.
    QPalette dark = view.palette();
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    view.setPalette(dark);
    EXPECT_EQ(chip(view.formatChips(), QStringLiteral("VTT"))->labelColor().rgb(), QColor(Qt::white).rgb());
    EXPECT_NE(chip(view.typeChips(), QStringLiteral("Transcript"))->labelColor().rgb(), QColor(Qt::white).rgb());
}

TEST_F(ExportPreviewViewTest, PdfAndHtmlPreviewsShowTheirContent)
{
    ExportPreviewView& view = open();
    QTest::mouseClick(chip(view.formatChips(), QStringLiteral("PDF")), Qt::LeftButton);
    EXPECT_EQ(view.previewHeader()->text(), QStringLiteral("Limited Preview"));
    ASSERT_NE(view.pdfPreview(), nullptr);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view.pdfPreview()->document() != nullptr; }));
    EXPECT_EQ(view.currentPreview(), view.pdfPreview());

    QTest::mouseClick(chip(view.formatChips(), QStringLiteral("HTML")), Qt::LeftButton);
    ASSERT_NE(view.htmlPreview(), nullptr);
    EXPECT_EQ(view.currentPreview(), view.htmlPreview());
    EXPECT_EQ(view.htmlPreview()->htmlContent(), view.model()->previewTranscript());
    EXPECT_THAT(view.htmlPreview()->htmlContent().toStdString(), ::testing::HasSubstr("First line."));
}

TEST_F(ExportPreviewViewTest, AFailedPdfShowsTheMessage)
{
    ExportPreviewModel::Services services = ExportPreviewModel::Services::desktop();
    services.buildPdf
        = [](const ExportPreviewModel::Segments&, const QString&, const Exporter::Options&) -> QByteArray {
        throw Exporter::ExportError(QStringLiteral("no"));
    };
    ExportPreviewView& view = open(services);
    QTest::mouseClick(chip(view.formatChips(), QStringLiteral("PDF")), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view.currentPreview() == view.pdfMessage(); }));
    EXPECT_EQ(view.pdfMessage()->text(), QStringLiteral("Unable to generate PDF preview"));
}

TEST_F(ExportPreviewViewTest, CopyLabelReturnsAfterASecond)
{
    ExportPreviewView& view = open();
    EXPECT_EQ(view.copyButton()->text(), QStringLiteral("Copy"));
    EXPECT_EQ(view.copyButton()->toolTip(), QStringLiteral("Copy transcript to clipboard"));
    EXPECT_EQ(view.exportButton()->text(), QStringLiteral("Export file"));
    view.copyButton()->click();
    EXPECT_EQ(view.copyButton()->text(), QStringLiteral("Copied"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view.copyButton()->text() == QStringLiteral("Copy"); }));
}

// Over a window as wide as the sheet would be, the sheet gives way: it
// leaves the window's header (its title and the Transcript | Summary switch)
// and a margin at each side uncovered, and the preview narrows.
// Over a window that says how tall its header is, the sheet starts below it;
// over one that does not, below the band of the title and the switch.
TEST_F(ExportPreviewViewTest, TheSheetLeavesTheWindowsHeaderAndSidesUncovered)
{
    struct Case {
        QSize window;
        std::optional<int> header;
        int uncovered;
        int widestPreview; // the preview gives way in a narrow window
    };
    for (const Case& c : {Case{{1000, 760}, std::nullopt, 110, 599}, Case{{1000, 760}, 140, 140, 599},
             Case{{1280, 800}, 140, 140, 600}, Case{{1000, 760}, 300, 300, 599}}) {
        SCOPED_TRACE(c.header.value_or(-1));
        m_parent.resize(c.window);
        ExportPreviewView& view = open(ExportPreviewModel::Services::desktop(), c.header);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        const QRect window = m_parent.geometry();
        const QRect sheet = view.geometry();
        EXPECT_TRUE(window.contains(sheet));
        EXPECT_GE(sheet.top() - window.top(), c.uncovered) << "the window's header stays in sight";
        EXPECT_GE(sheet.left() - window.left(), 40);
        EXPECT_GE(window.right() - sheet.right(), 40);
        EXPECT_LE(view.previewHeader()->width(), c.widestPreview);
        EXPECT_GE(view.previewHeader()->width(), 360);
        delete m_view;
        m_view = nullptr;
    }
}

} // namespace
