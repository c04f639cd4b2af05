/*
 * Checks the grid export from the grid's cells to the bytes on disk: the three formats, the choice
 * of columns, the footer, failures and the save command. The fixture fills one grid, a view is
 * laid over it, and GridExport reads through the view and writes into the test's own folder. The
 * earlier tests call GridExport directly; the last goes through a window's command with a replaced
 * file chooser.
 */
#include "keldra/model/activity.h"
#include "quorlap/service/savefilechooser.h"
#include "quorlap/views/gridexport.h"
#include "tests/quorlap/grids_harness.h"

#include <QDir>
#include <QFile>
#include <unistd.h>

namespace {

const QByteArray kHtmlHead =
    "<HTML>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
    "charset=UTF-8\">\r\n<meta name=\"description\" content=\"Quorlap\">\r\n</head>\r\n";

// A file that can't be opened reads as "<missing>", which keeps an absent file apart from an empty
// one.
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A view whose columns are language texts; mapped either plainly or as the table grid
// (record k in column k + 1, the mark record in column 0).
class CaptionsView : public ReadOnlyGrid {
public:
    CaptionsView(CGeneralKalveroDialog* main, CKalveroDB* db, CKalveroGridCtrl* grid, bool tableMapping)
        : ReadOnlyGrid(main, db, grid), m_Table(tableMapping) {}
    void Add(int caption, bool show) {
        ColumnRecord record(Translated(caption, QStringLiteral("C%1").arg(caption), QString()));
        record.show = show;
        m_Columns.push_back(record);
    }
    // With three records in table mapping, column 0 gives record 2, column 1 record 0 and column 2
    // record 1, so the mark record has to be added last.
    int RecordOfColumn(int column) const override {
        if (!m_Table)
            return column;
        return column == 0 ? GetColumnRecordCount() - 1 : column - 1;
    }

private:
    bool m_Table;
};

class ExportTest : public GridsTest {
protected:
    // A grid of the given cells, every column 60 wide.
    void Fill(const std::vector<QStringList>& rows) {
        // The first row sets the column count, so there must be at least one row and no row may be
        // longer than the first.
        m_Grid.SetRowCount(int(rows.size()));
        m_Grid.SetColumnCount(int(rows.front().size()));
        m_Grid.SetFixedRowCount(1);
        for (int r = 0; r < int(rows.size()); ++r)
            for (int c = 0; c < rows[size_t(r)].size(); ++c) {
                m_Grid.SetItemText(r, c, rows[size_t(r)][c]);
                m_Grid.SetColumnWidth(c, 60);
            }
    }
    QString Path(const QString& name) { return m_Dir.File(name); }

    CKalveroGridCtrl m_Grid{&m_Ini, nullptr};
};

TEST_F(ExportTest, ThreeFormatsAreWrittenByteForByte) {
    const std::vector<QStringList> rows{{"Plac", "Nr", "Tid"}, {"1", "7", "1:02:345"}};
    struct Case {
        QString file;
        QByteArray bytes;
    };
    // Each cell is followed by a tab, the last one too. Text has an empty line after the title and
    // before the footer, xls has neither. In xls the cell 1:02:345 becomes 1.02.345, while the
    // footer's 12:00 keeps its colon.
    const Case cases[] = {
        {"r.txt", "Resultat\r\n\r\nPlac\tNr\tTid\t\r\n1\t7\t1:02:345\t\r\n\r\nF 12:00"},
        {"r.xls", "Resultat\r\nPlac\tNr\tTid\t\r\n1\t7\t1.02.345\t\r\nF 12:00"},
        {"r.html", kHtmlHead +
                       "<H2 align=\"center\">Resultat</H2><TABLE BORDER=2 CELLSPACING=0 CELLPADDING=2 "
                       "align=\"center\">\r\n<tr>\r\n<td>\r\nPlac</td>\r\n<td>\r\nNr</td>\r\n<td>\r\nTid</"
                       "td>\r\n</tr>\r\n<tr>\r\n<td>\r\n1</td>\r\n<td>\r\n7</td>\r\n<td>\r\n1:02:345</"
                       "td>\r\n</tr>\r\n</TABLE>\r\n<H3 align=\"center\">F 12:00</H3></HTML>\r\n"},
        // ".html" is looked for first; a name that is nothing of the three is not written.
        {"r.html.txt", {}},
        {"r.csv", "<missing>"},
    };
    Fill(rows);
    ReadOnlyGrid view(&m_Main, m_Conn, &m_Grid);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QFile::remove(Path(c.file));
        const bool written = GridExport::SaveByPath(view, Path(c.file), "Resultat", "F 12:00");
        // The empty bytes of r.html.txt differ from "<missing>", so that row counts as written;
        // its content is checked by the head alone.
        EXPECT_EQ(written, c.bytes != "<missing>");
        if (c.file == "r.html.txt")
            EXPECT_TRUE(Read(Path(c.file)).startsWith(kHtmlHead));
        else
            EXPECT_EQ(Read(Path(c.file)), c.bytes);
    }
    EXPECT_EQ(GridExport::KindOfPath(".html"), GridExport::Kind::None);
    EXPECT_EQ(GridExport::KindOfPath("a.xls.txt"), GridExport::Kind::Text);
}

TEST_F(ExportTest, PageEscapesMarkupAndAllFilesAreUtf8) {
    const QString name = QStringLiteral("Åsa <B> & Co");
    const std::vector<QStringList> rows{{QStringLiteral("Körs på")}, {name}};
    const QByteArray html = GridExport::AsHtml(rows, name, name);
    const QByteArray escaped = QStringLiteral("Åsa &lt;B&gt; &amp; Co").toUtf8();
    EXPECT_TRUE(html.contains("<H2 align=\"center\">" + escaped + "</H2>"));
    EXPECT_TRUE(html.contains("<td>\r\n" + escaped + "</td>"));
    EXPECT_TRUE(html.contains("<td>\r\n" + QStringLiteral("Körs på").toUtf8() + "</td>"));
    EXPECT_TRUE(html.contains("<H3 align=\"center\">" + escaped + "</H3>"));
    EXPECT_FALSE(html.contains("<B>"));
    EXPECT_TRUE(GridExport::AsText(rows, name, "F").contains(name.toUtf8() + "\t\r\n"));
    EXPECT_TRUE(GridExport::AsXls(rows, name, "F").startsWith(name.toUtf8() + "\r\n"));
}

TEST_F(ExportTest, ColumnsNeverWrittenAreLeftOut) {
    // Shown captions 201 and 279, a hidden 139, the mark 242, live comparisons 375-377 and
    // 571-573, and a column squeezed to nothing.
    const std::vector<std::pair<int, bool>> records{{201, true},  {242, true}, {375, true}, {376, true},
                                                    {377, true},  {571, true}, {572, true}, {573, true},
                                                    {139, false}, {279, true}, {603, true}};
    // Plain mapping: column i is record i. Of the eleven only 0 (caption 201) and 9 (caption 279)
    // are left: 1 is the mark, 2 to 7 are the comparisons, 8 is hidden and 10 has no width.
    CaptionsView view(&m_Main, m_Conn, &m_Grid, false);
    for (auto [id, show] : records)
        view.Add(id, show);
    QStringList header;
    for (int i = 0; i < int(records.size()); ++i)
        header << QString::number(i);
    Fill({header});
    // Has to come after Fill, which sets each width to 60.
    m_Grid.SetColumnWidth(10, 0);
    EXPECT_EQ(GridExport::WrittenColumns(view), std::vector<int>({0, 9}));

    // As the table grid maps it: every data column, never the mark column 0.
    CaptionsView table(&m_Main, m_Conn, &m_Grid, true);
    table.Add(201, true);
    table.Add(279, true);
    // Added last so that column 0 maps to it; columns 1 and 2 then map to 201 and 279.
    table.Add(242, true);
    Fill({{"mark", "a", "b"}});
    EXPECT_EQ(GridExport::WrittenColumns(table), std::vector<int>({1, 2}));

    // Without records every column is written.
    ReadOnlyGrid bare(&m_Main, m_Conn, &m_Grid);
    EXPECT_EQ(GridExport::WrittenColumns(bare), std::vector<int>({0, 1, 2}));
}

TEST_F(ExportTest, FailuresAreToldAndAnswerFalse) {
    const QString missing = Path("no/such/folder/x.txt");
    EXPECT_FALSE(GridExport::WriteFile(missing, "abc"));
    ASSERT_EQ(TestPrompter().Texts().size(), 1);
    EXPECT_FALSE(TestPrompter().Texts().front().isEmpty());
    // A file that can't be opened is told with another text than a write that fails, which is
    // tested below.
    EXPECT_NE(TestPrompter().Texts().front(), "Unable to save grid list");
    EXPECT_FALSE(QFile::exists(missing));
    // The last check compares the whole list of messages, so this one must be gone.
    TestPrompter().Clear();

    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const QString full = Path("full.txt");
    // /dev/full can be opened, but writing to it fails as on a full disk; the link gives it a path
    // in the test folder.
    ASSERT_EQ(::symlink("/dev/full", full.toLocal8Bit().constData()), 0);
    Fill({{"a"}});
    ReadOnlyGrid view(&m_Main, m_Conn, &m_Grid);
    EXPECT_FALSE(GridExport::SaveAsText(view, full, "T", "F"));
    EXPECT_EQ(TestPrompter().Texts(), QStringList{"Unable to save grid list"});
}

TEST_F(ExportTest, FooterCarriesTheHeatsDateAndStopTime) {
    Activity heat(1, QStringLiteral("Heat"));
    MiCDateTime date, stop;
    date.Set(2026, 5, 17, 0, 0, 0, 0, 0);
    stop.Set(2026, 5, 17, 14, 3, 9, 0, 0);
    heat.SetDateValue(date);
    heat.SetStop(stop);
    // The day comes from the heat's date value and the time from its stop, joined by four spaces.
    // Without a heat the name stands alone.
    EXPECT_EQ(GridExport::Footer("Club", &heat), "Club    2026-05-17    14:03:09");
    EXPECT_EQ(GridExport::Footer("Club", nullptr), "Club");
}

TEST_F(ExportTest, SaveCommandAsksForTheFileAndWritesTheCaption) {
    // Leaves the row inserted next as the only one in use; its notice is then expected as the
    // footer.
    m_Db.Exec("UPDATE tracklicens SET used = 0");
    m_Db.Exec("INSERT INTO tracklicens (tracklicens, trackname, used, notice) VALUES ('T1', 'Ring', 1, 'Org "
              "line')");
    auto* window = Open(new RaceWindow(&m_Main, m_Conn, "Export", {201, 279}));
    window->setWindowTitle("Resultat");
    std::vector<SaveFileRequest> asked;
    // The chooser reads this by reference, so resetting it below turns the next answer into a
    // cancel.
    std::optional<QString> answer = Path("out.txt");
    InstallSaveFileChooser([&](const SaveFileRequest& r, QWidget*) {
        asked.push_back(r);
        return answer;
    });
    window->OnCommand(32934);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].defaultSuffix, "txt");
    EXPECT_EQ(asked[0].initialName, "Resultat");
    EXPECT_TRUE(asked[0].overwritePrompt);
    EXPECT_EQ(asked[0].filter,
              "Hemsida(*.html)|*.html|Textfilsformat(*.txt)|*.txt|Excelformat(*.xls)|*.xls||");
    const QByteArray text = Read(Path("out.txt"));
    EXPECT_TRUE(text.startsWith("Resultat\r\n\r\n")) << text.constData();
    EXPECT_TRUE(text.endsWith("\r\n\r\nOrg line")) << text.constData();

    // No file chosen: the command must neither write a second file nor show a message.
    answer.reset();
    window->OnCommand(32934);
    EXPECT_EQ(QDir(m_Dir.Path()).entryList(QDir::Files).filter("out").size(), 1);
    EXPECT_TRUE(TestPrompter().Texts().isEmpty());
    // The chooser holds references to this test's locals and must be gone before they are.
    InstallSaveFileChooser({});
}

} // namespace
