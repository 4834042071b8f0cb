/*
 * Drives the table of flash images from outside and compares what its cells show with what a write
 * would send. A test usually writes small files into a temporary folder, scripts the file choice,
 * imports it and then edits, unchecks or removes rows. Cell brushes, icons and tooltips give the
 * shown state, while written() gives the outcome as "offset:content" entries in row order, or the
 * single entry "refused". Where the log matters, a MessageCatcher is created just before the step
 * under test. The choice must be set before addFiles() or replaceFiles(), as these read it at
 * once.
 */
#include "table_fixture.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// The first line logged when a write is refused; one line per offending row follows it. The
// comparison is exact, so a change of this wording in the table must be made here too.
const QString refusal_head = QStringLiteral(
    "Not started, nothing was sent: every checked row must be written, and these cannot be:");

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. The temporary folder is shared by all of them, so the tests keep their
// files in subfolders of their own; a new test should do the same, or leftovers of another test
// can make a "missing" file exist.
class TestBinTable : public QObject {
    Q_OBJECT

    QTemporaryDir _root;

    // Only joins the name to the temporary folder. Nothing is created, so the result can also name
    // a file that is meant to be missing.
    QString path(const QString& name) const
    {
        return _root.filePath(name);
    }

    // A table filled from a build description listing `images` (offset text, file name).
    void fill(ScriptedTable& table, const QString& folder, const QStringList& members)
    {
        // The members are ready-made JSON pairs and are pasted in unchecked, so a test can pass an
        // offset such as "0xzz". The two members "0x0": "a.bin" and "0x1000": "b.bin" become
        // {"flash_files": {"0x0": "a.bin", "0x1000": "b.bin"}}. File names are relative to the
        // folder of the description.
        const QString json = write_file(path(folder + "/flasher_args.json"),
                                        "{\"flash_files\": {" + members.join(", ").toUtf8() + "}}");
        table.chosen_file = json;
        table.addFiles();
    }

private slots:
    void rowForm()
    {
        ScriptedTable table;
        QCOMPARE(table.columnCount(), 3);
        QCOMPARE(table.rowCount(), 0);
        QStringList headers;
        for (int column = 0; column < table.columnCount(); ++column)
            headers << table.horizontalHeaderItem(column)->text();
        QCOMPARE(headers, (QStringList{"Binary", " ", "Offset"}));
        const QHeaderView* header = table.horizontalHeader();
        QCOMPARE(header->sectionResizeMode(0), QHeaderView::Stretch);
        QCOMPARE(header->sectionResizeMode(1), QHeaderView::ResizeToContents);
        QCOMPARE(header->sectionResizeMode(2), QHeaderView::ResizeToContents);
        QVERIFY(header->signalsBlocked());
        QVERIFY(table.verticalHeader()->isHidden());

        table.chosen_file = write_file(path("form/app.bin"), "app");
        table.addFiles();
        QCOMPARE(table.rowCount(), 1);
        const QTableWidgetItem* file = table.item(0, 0);
        const QTableWidgetItem* offset = table.item(0, 2);
        QCOMPARE(file->text(), table.chosen_file);
        QCOMPARE(file->checkState(), Qt::Checked);
        QCOMPARE(file->background(), valid_brush);
        // The gap column has no item at all, so item(row, 1) is null. Code that walks the cells
        // must take columns 0 and 2 only.
        QVERIFY(!table.item(0, 1));
        // A binary chosen directly brings no offset with it, so the row starts with this default.
        QCOMPARE(offset->text(), QString("0x10000"));
        // checkState() would answer Unchecked for a cell without a check box too. Only the missing
        // role data shows that the offset cell has none.
        QVERIFY(!offset->data(Qt::CheckStateRole).isValid());
        QCOMPARE(offset->background(), valid_brush);
        for (const QTableWidgetItem* cell : {file, offset}) {
            QVERIFY(!(cell->flags() & Qt::ItemIsSelectable));
            QVERIFY(cell->flags() & Qt::ItemIsEditable);
        }
    }

    // A red cell says why, in its tooltip and with an icon; a valid path cell shows the whole
    // path as its tooltip, as the cell itself elides the middle of a long one.
    void cellsSayWhy_data()
    {
        // The column picks which cell of the single row is examined, 0 for the path and 2 for the
        // offset. An empty problem stands for a valid cell.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("offset");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("problem");
        QTest::newRow("valid path") << "app.bin"
                                    << "0x0" << 0 << QString();
        QTest::newRow("valid offset") << "app.bin"
                                      << "0x0" << 2 << QString();
        QTest::newRow("missing file") << "gone.bin"
                                      << "0x0" << 0 << "Missing file";
        QTest::newRow("not a regular file") << "folder.bin"
                                            << "0x0" << 0 << "Not a regular file";
        QTest::newRow("offset that is no number") << "app.bin"
                                                  << "0xzz" << 2 << "Offset is no number";
    }

    void cellsSayWhy()
    {
        QFETCH(QString, file);
        QFETCH(QString, offset);
        QFETCH(int, column);
        QFETCH(QString, problem);
        write_file(path("why/app.bin"), "app");
        QDir().mkpath(path("why/folder.bin"));
        ScriptedTable table;
        // The offset is the JSON key and the file its value, so both reach the table as plain text
        // and are judged there, not by the JSON parser.
        fill(table, "why", {QString(R"("%1": "%2")").arg(offset, file)});
        const QTableWidgetItem* cell = table.item(0, column);
        const QString text = column == 0 ? path("why/" + file) : offset;
        QCOMPARE(cell->background(), problem.isEmpty() ? valid_brush : invalid_brush);
        QCOMPARE(cell->icon().isNull(), problem.isEmpty());
        // A valid offset cell has no tooltip, unlike a valid path cell. An invalid cell shows the
        // problem, a colon and its own text, for example "Offset is no number: 0xzz".
        if (problem.isEmpty())
            QCOMPARE(cell->toolTip(), column == 0 ? text : QString());
        else
            QCOMPARE(cell->toolTip(), problem + ": " + text);

        // Mending the cell takes the reason away.
        if (!problem.isEmpty()) {
            // The pointer held in cell is to const, so the edit fetches the item again. It is the
            // same item, so the checks below see the new state through cell.
            table.item(0, column)->setText(column == 0 ? path("why/app.bin") : "0x1000");
            QCOMPARE(cell->background(), valid_brush);
            QVERIFY(cell->icon().isNull());
        }
    }

    // Under the window's style sheet and font the empty table's offset title is drawn whole:
    // no bright pixel of it touches the edges of its section.
    void offsetTitleFitsBeforeTheFirstRow()
    {
        // Registers the embedded files before the first ":/" path is opened. The macro cannot be
        // used inside a namespace, which holds for this class as it stands at global scope.
        Q_INIT_RESOURCE(dark);
        Q_INIT_RESOURCE(fonts);
        const int font = QFontDatabase::addApplicationFont(":/fonts/DejaVuSansMono.ttf");
        QVERIFY(font != -1);
        // Font and style sheet belong to the whole application, so the old font is kept and put
        // back once the picture is taken. That happens before the pixel checks, because a failing
        // check returns from the function and would leave later tests with the changed look.
        const QFont previous_font = QApplication::font();
        QApplication::setFont(QFont(QFontDatabase::applicationFontFamilies(font).value(0), 10));
        QFile sheet(":/dark/stylesheet.qss");
        QVERIFY(sheet.open(QIODevice::ReadOnly | QIODevice::Text));
        qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));

        ScriptedTable table;
        QCOMPARE(table.textElideMode(), Qt::ElideMiddle);
        table.resize(320, 200);
        table.show();
        // Section positions and the grabbed picture are only meaningful once the window has been
        // laid out and shown.
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QHeaderView* header = table.horizontalHeader();
        const int left = header->sectionViewportPosition(2);
        const QImage image = header->grab().toImage();
        qApp->setStyleSheet(QString());
        QApplication::setFont(previous_font);

        // Light text on a dark header is assumed: a pixel counts as part of the title when its
        // gray value is above 128. With a light style sheet the background itself would count.
        const auto bright_column = [&image](int x) {
            for (int y = 0; y < image.height(); ++y) {
                if (qGray(image.pixel(x, y)) > 128)
                    return true;
            }
            return false;
        };
        // The last pixel column that still belongs to the section. With left 200 and a size of 60,
        // right is 259, and the columns checked are 201, 202, 257 and 258.
        const int right = left + header->sectionSize(2) - 1;
        for (const int x : {left + 1, left + 2, right - 2, right - 1})
            QVERIFY2(!bright_column(x),
                     qPrintable(QString("column %1 of %2..%3").arg(x).arg(left).arg(right)));
        // Dark edges alone would also be found in a header without any title, so some bright pixel
        // must lie between them.
        bool drawn = false;
        for (int x = left + 3; x < right - 2; ++x)
            drawn = drawn || bright_column(x);
        QVERIFY(drawn);
    }

    // Prefixes choose the base as in C: 0x for hexadecimal, a leading 0 for octal, so "0200000" is
    // 2 * 8^5 = 65536 and "010" is 8. The expected offset is used only for valid rows; the others
    // carry 0 as a filler.
    void offsetValidation_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<uint>("offset");
        QTest::newRow("hexadecimal") << "0x10000" << true << 65536u;
        QTest::newRow("decimal") << "65536" << true << 65536u;
        QTest::newRow("octal") << "0200000" << true << 65536u;
        QTest::newRow("short octal") << "010" << true << 8u;
        QTest::newRow("last word below 16 MiB") << "0xfffffc" << true << 0xfffffcu;
        QTest::newRow("not a multiple of 4") << "0x10002" << false << 0u;
        QTest::newRow("at 16 MiB, beyond the flash routines' reach") << "0x1000000" << false << 0u;
        QTest::newRow("largest number") << "0xffffffff" << false << 0u;
        QTest::newRow("empty") << "" << false << 0u;
        QTest::newRow("not a number") << "abc" << false << 0u;
        QTest::newRow("negative") << "-1" << false << 0u;
        QTest::newRow("above 32 bits") << "0x100000000" << false << 0u;
    }

    void offsetValidation()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(uint, offset);
        ScriptedTable table;
        // Exactly four bytes long: at 0xfffffc the image ends at 0x1000000, which is just allowed.
        // One more byte would have that row refused for its end, not its offset.
        table.chosen_file = write_file(path("offset/app.bin"), "app4");
        table.addFiles();
        // The row starts at 0x10000, and Qt reports no change when an item is set to the text it
        // already has. Going through 0x0 first makes the "0x10000" row a real edit as well.
        table.item(0, 2)->setText("0x0");
        table.item(0, 2)->setText(text);
        QCOMPARE(table.item(0, 2)->background(), valid ? valid_brush : invalid_brush);
        // The entry is rebuilt from the number in hexadecimal, so the octal text "010" has to come
        // out as "0x8:app4".
        QCOMPARE(written(table), valid ? QStringList{QString("0x%1:app4").arg(offset, 0, 16)}
                                       : QStringList{"refused"});
    }

    void editedPathJoinsAtItsPlace()
    {
        ScriptedTable table;
        write_file(path("edit/second.bin"), "second");
        fill(table, "edit", {R"("0x0": "typo.bin")", R"("0x1000": "second.bin")"});
        QCOMPARE(table.item(0, 0)->background(), invalid_brush);

        // A file appearing later does not repaint the cell by itself; editing the path does.
        write_file(path("edit/fixed.bin"), "fixed");
        // Editing the offset leaves the path's verdict alone, although the row was touched and a
        // good file now exists under another name.
        table.item(0, 2)->setText("0x2000");
        QCOMPARE(table.item(0, 0)->background(), invalid_brush);
        QCOMPARE(written(table), QStringList{"refused"});

        table.item(0, 0)->setText(path("edit/fixed.bin"));
        QCOMPARE(table.item(0, 0)->background(), valid_brush);
        // Images go out in row order, not in offset order: the edited row stays first although
        // 0x2000 lies above 0x1000.
        QCOMPARE(written(table), (QStringList{"0x2000:fixed", "0x1000:second"}));
    }

    void uncheckedRowLeavesAndReturnsAtItsPlace()
    {
        ScriptedTable table;
        for (const char* name : {"a", "b", "c"})
            write_file(path(QString("check/%1.bin").arg(name)), name);
        fill(table, "check",
             {R"("0x1000": "a.bin")", R"("0x2000": "b.bin")", R"("0x3000": "c.bin")"});

        table.item(1, 0)->setCheckState(Qt::Unchecked);
        QCOMPARE(written(table), (QStringList{"0x1000:a", "0x3000:c"}));
        QCOMPARE(table.item(1, 0)->background(), valid_brush);
        // It looks left out: dimmed and slanted, both cells.
        for (const int column : {0, 2}) {
            // An item whose foreground was never set has a brush of style NoBrush, so a solid
            // brush shows that a dimming colour was applied, and NoBrush that the checked row
            // keeps the default.
            QCOMPARE(table.item(1, column)->foreground().style(), Qt::SolidPattern);
            QVERIFY(table.item(1, column)->font().italic());
            QCOMPARE(table.item(0, column)->foreground().style(), Qt::NoBrush);
            QVERIFY(!table.item(0, column)->font().italic());
        }
        table.item(1, 0)->setCheckState(Qt::Checked);
        QCOMPARE(written(table), (QStringList{"0x1000:a", "0x2000:b", "0x3000:c"}));
        QVERIFY(!table.item(1, 2)->font().italic());
    }

    void removeFilesTakesEveryCheckedRow()
    {
        ScriptedTable table;
        for (const char* name : {"a", "b", "c"})
            write_file(path(QString("remove/%1.bin").arg(name)), name);
        fill(table, "remove",
             {R"("0x1000": "a.bin")", R"("0x2000": "missing.bin")", R"("0x3000": "b.bin")",
              R"("0x4000": "gone.bin")", R"("bad": "c.bin")"});
        // Leaves rows 1, 2 and 5 checked, of which two are invalid: one by its path, one by its
        // offset. Removal goes by the check mark alone and must take these as well.
        table.item(2, 0)->setCheckState(Qt::Unchecked);
        table.item(3, 0)->setCheckState(Qt::Unchecked);
        QCOMPARE(table.item(1, 0)->background(), invalid_brush);
        QCOMPARE(table.item(4, 2)->background(), invalid_brush);

        table.removeFiles();
        QCOMPARE(columnTexts(table, 2), (QStringList{"0x3000", "0x4000"}));
        // With no row checked the write is empty and not refused, even though the file of the row
        // at 0x4000 does not exist. Problems of unchecked rows do not count.
        QCOMPARE(written(table), QStringList{});

        // Rows have moved up after the removal, so row 0 is now the one at 0x3000.
        table.item(0, 0)->setCheckState(Qt::Checked);
        QCOMPARE(written(table), QStringList{"0x3000:b"});

        table.removeAllFiles();
        QCOMPARE(table.rowCount(), 0);
        QCOMPARE(written(table), QStringList{});
    }

    // A checked, valid row whose file cannot be read when a write starts must not go out as an
    // image without bytes, nor be left out: the write is refused, naming it.
    void unreadableRowIsLeftOutAndNamed_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("reason");
        QTest::newRow("file vanished after it was added") << false << "Missing file";
        QTest::newRow("file became a folder after it was added") << true << "Not a regular file";
    }

    void unreadableRowIsLeftOutAndNamed()
    {
        QFETCH(bool, folder);
        QFETCH(QString, reason);
        // The flag is part of the folder name, so the two data rows do not see each other's files.
        const QString place = QString("unreadable-%1").arg(folder);
        const QString victim = path(place + "/victim.bin");
        write_file(victim, "victim");
        write_file(path(place + "/keeper.bin"), "keeper");
        ScriptedTable table;
        fill(table, place, {R"("0x0": "victim.bin")", R"("0x1000": "keeper.bin")"});
        QCOMPARE(table.item(0, 0)->background(), valid_brush);
        // The file goes only after the row was accepted, so the cell still looks valid and the
        // fault can be found only when the write starts. The remove must also come before mkpath,
        // which cannot make a folder where a file stands.
        QVERIFY(QFile::remove(victim));
        if (folder)
            QVERIFY(QDir().mkpath(victim));

        // Created after the import, so the lines compared below come from the write alone. Rows
        // are counted from 1 in messages, and the readable second row is not named although it is
        // held back too.
        const MessageCatcher catcher;
        QCOMPARE(written(table), QStringList{"refused"});
        QCOMPARE(
            MessageCatcher::lines(),
            (QStringList{MessageCatcher::line(QtWarningMsg, refusal_head),
                         MessageCatcher::line(QtWarningMsg, "Row 1 (" + victim + "): " + reason)}));
    }

    // The bytes are read when a write starts, not when the row was added: a file rebuilt in
    // place is written as it is now, and the log says that it changed. An unchanged file is not
    // named.
    void rebuiltFileIsWrittenAsItIsNow()
    {
        const QString image = write_file(path("rebuilt/app.bin"), "old");
        write_file(path("rebuilt/same.bin"), "same");
        ScriptedTable table;
        fill(table, "rebuilt", {R"("0x0": "app.bin")", R"("0x1000": "same.bin")"});
        // Opening with WriteOnly empties the existing file, so the path stays the same while the
        // content grows from 3 to 11 bytes. It has to be closed before the write, or the new bytes
        // may still sit in the buffer.
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("new content");
        file.close();

        const MessageCatcher catcher;
        QCOMPARE(written(table), (QStringList{"0x0:new content", "0x1000:same"}));
        QCOMPARE(MessageCatcher::lines(),
                 QStringList{MessageCatcher::line(
                     QtWarningMsg, "Row 1 (" + image +
                                       ") has changed since it was added: it is written as it "
                                       "is now")});
    }

    // Where a row lies among the checked rows is checked as the write checks it: sectors shared
    // with another checked row, an end above 16 MiB, an end beyond the flash the chip reported.
    void placeChecks_data()
    {
        QTest::addColumn<QStringList>("members");
        QTest::addColumn<uint>("flashSize");       // 0: none reported
        QTest::addColumn<QStringList>("problems"); // of each offset cell, in table order
        // Row numbers in these texts count from 1 and name the other row, so overlap1 is expected
        // on rows other than the first.
        const QString overlap1 = "Erases sectors of row 1 too: ";
        const QString overlap2 = "Erases sectors of row 2 too: ";
        QTest::newRow("images in sectors of their own")
            << QStringList{R"("0x0": "sector.bin")", R"("0x1000": "word.bin")"} << 0u
            << QStringList{"", ""};
        // 4100 bytes from 0x0 end at 0x1004, four bytes into the sector that starts at 0x1000. The
        // second image lies in that sector, and both rows are marked, each naming the other.
        QTest::newRow("second image in the first one's last sector")
            << QStringList{R"("0x0": "sector-and-word.bin")", R"("0x1000": "word.bin")"} << 0u
            << QStringList{overlap2 + "0x0", overlap1 + "0x1000"};
        // The import sorts by offset, so the image at 0x0 becomes row 1 although it is listed
        // second. Its 8196 bytes reach 0x2004 and touch three sectors. It overlaps rows 2 and 3,
        // but its own message names only the first of them.
        QTest::newRow("one image over the sectors of two others")
            << QStringList{R"("0x1000": "word.bin")", R"("0x0": "sectors-and-word.bin")",
                           R"("0x2000": "word.bin")"}
            << 0u << QStringList{overlap2 + "0x0", overlap1 + "0x1000", overlap1 + "0x2000"};
        // The offset itself is allowed; the end is not: 0xfffffc + 0x1000 = 0x1000ffc, which is
        // above 0x1000000.
        QTest::newRow("end above 16 MiB")
            << QStringList{R"("0xfffffc": "sector.bin")"} << 0u
            << QStringList{"Ends above 16 MiB, the most the flash routines address: 0xfffffc"};
        // 0xff000 + 0x1004 = 0x100004, four bytes more than the 0x100000 reported. The row at 0x0
        // is unaffected.
        QTest::newRow("end beyond the flash reported")
            << QStringList{R"("0x0": "word.bin")", R"("0xff000": "sector-and-word.bin")"}
            << 0x100000u
            << QStringList{"", "Ends beyond the 1 MiB flash the chip reported: 0xff000"};
    }

    void placeChecks()
    {
        QFETCH(QStringList, members);
        QFETCH(uint, flashSize);
        QFETCH(QStringList, problems);
        write_file(path("place/sector.bin"), QByteArray(4096, 'a'));
        write_file(path("place/sector-and-word.bin"), QByteArray(4100, 'b'));
        write_file(path("place/sectors-and-word.bin"), QByteArray(8196, 'c'));
        write_file(path("place/word.bin"), "word");
        ScriptedTable table;
        fill(table, "place", members);
        // Set after the import on purpose of the check: rows already in the table have to be
        // judged again when the size becomes known.
        if (flashSize != 0)
            table.setFlashSize(flashSize);
        QStringList shown;
        for (int row = 0; row < table.rowCount(); ++row) {
            const QTableWidgetItem* cell = table.item(row, 2);
            shown << cell->toolTip();
            QCOMPARE(cell->background(), cell->toolTip().isEmpty() ? valid_brush : invalid_brush);
        }
        QCOMPARE(shown, problems);
        const bool refused = problems.join("") != "";
        // value(0) gives an empty string for an empty list, where at(0) would be out of range.
        QCOMPARE(written(table).value(0) == "refused", refused);

        // Unchecking the row in the way lets the other one go.
        if (refused && table.rowCount() == 2) {
            // When row 0 has a problem it is unchecked and row 1 must lose its overlap message, as
            // unchecked rows claim no sectors. When only row 1 has one, as with the flash size,
            // row 1 is unchecked and row 0 must stay without a message.
            table.item(problems.at(0).isEmpty() ? 1 : 0, 0)->setCheckState(Qt::Unchecked);
            QCOMPARE(table.item(problems.at(0).isEmpty() ? 0 : 1, 2)->toolTip(), QString());
        }
    }

    // An offset inside a sector is valid but marked: the bytes in front of it are erased too.
    void offsetInsideSectorIsMarked()
    {
        write_file(path("inside/app.bin"), "app4");
        ScriptedTable table;
        fill(table, "inside", {R"("0x1004": "app.bin")"});
        const QTableWidgetItem* cell = table.item(0, 2);
        // An icon therefore does not mean that a cell is invalid; the brush decides. Here the
        // sector starts at 0x1000, so the four bytes from 0x1000 to 0x1003 are erased without
        // being written.
        QCOMPARE(cell->background(), valid_brush);
        QVERIFY(!cell->icon().isNull());
        QCOMPARE(cell->toolTip(), "Inside a sector: the bytes in front of it in its sector are "
                                  "erased too: 0x1004");
        QCOMPARE(written(table), QStringList{"0x1004:app4"});
        table.item(0, 2)->setText("0x2000");
        QVERIFY(cell->icon().isNull());
        QCOMPARE(cell->toolTip(), QString());
    }

    // "Add binaries" adds to the rows, "Replace" takes their place only when the choice gave
    // rows; the table is in offset order after each import.
    void addAppendsAndReplaceReplaces()
    {
        for (const char* name : {"a", "b", "c"})
            write_file(path(QString("append/%1.bin").arg(name)), name);
        ScriptedTable table;
        fill(table, "append", {R"("0x20000": "a.bin")"});
        // One choice mixes a build description with a plain binary. The description gives 0x30000
        // and the binary gets the default 0x10000, so the new rows end up on both sides of the
        // existing one.
        table.chosen_files = {write_file(path("append/flasher_args.json"),
                                         R"({"flash_files": {"0x30000": "b.bin"}})"),
                              path("append/c.bin")};
        table.addFiles();
        QCOMPARE(columnTexts(table, 2), (QStringList{"0x10000", "0x20000", "0x30000"}));

        const MessageCatcher catcher;
        // A lone brace is not valid JSON, so this choice yields no rows and one logged message. It
        // lies in a folder of its own to leave the good description untouched.
        table.chosen_files = {write_file(path("append/broken/flasher_args.json"), "{")};
        table.replaceFiles();
        QCOMPARE(columnTexts(table, 2), (QStringList{"0x10000", "0x20000", "0x30000"}));
        QCOMPARE(MessageCatcher::caught().size(), 1);

        table.chosen_files = {path("append/a.bin")};
        table.replaceFiles();
        QCOMPARE(columnTexts(table, 0), QStringList{path("append/a.bin")});
        QCOMPARE(table.lastFolder(), path("append"));
    }

    // Delete removes the row of the current cell (not while a cell is edited); the context menu
    // removes that row, the checked rows or all of them.
    void rowsAreRemovedByKeyAndMenu()
    {
        for (const char* name : {"a", "b", "c", "d"})
            write_file(path(QString("rm/%1.bin").arg(name)), name);
        ScriptedTable table;
        fill(table, "rm",
             {R"("0x1000": "a.bin")", R"("0x2000": "b.bin")", R"("0x3000": "c.bin")",
              R"("0x4000": "d.bin")"});
        table.show();
        // The current cell is an offset cell: Delete works on the row whichever of its cells is
        // current.
        table.setCurrentCell(1, 2);
        QTest::keyClick(&table, Qt::Key_Delete);
        QCOMPARE(columnTexts(table, 2), (QStringList{"0x1000", "0x3000", "0x4000"}));

        const auto choose = [&table](const QString& entry, int row) {
            // The menu runs its own event loop, so sendEvent below returns only after it has
            // closed. The timer must therefore be started first; it fires inside that loop and
            // picks the entry. The entry is captured by value because the timer runs after this
            // call has returned.
            QTimer::singleShot(0, [entry] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                QVERIFY(menu);
                // Entries are found by object name, not by the text shown. Triggering an action
                // from code does not close the menu, so close() is needed to end its loop.
                menu->findChild<QAction*>(entry)->trigger();
                menu->close();
            });
            // Two pixels below the top edge of the row, in viewport coordinates, so the event
            // lands inside the row asked for.
            const QPoint at(5, table.rowViewportPosition(row) + 2);
            QContextMenuEvent event(QContextMenuEvent::Mouse, at,
                                    table.viewport()->mapToGlobal(at));
            QApplication::sendEvent(table.viewport(), &event);
        };
        choose("remove_row", 0);
        QCOMPARE(columnTexts(table, 2), (QStringList{"0x3000", "0x4000"}));
        // The menu is then opened on the unchecked row, which must survive: "remove_checked" takes
        // the row at 0x4000 and ignores where the click was.
        table.item(0, 0)->setCheckState(Qt::Unchecked);
        choose("remove_checked", 0);
        QCOMPARE(columnTexts(table, 2), QStringList{"0x3000"});
        choose("remove_all", 0);
        QCOMPARE(table.rowCount(), 0);
        QCOMPARE(written(table), QStringList{});
    }

    // Tab goes from a path cell to its offset cell: the empty gap column between is no stop.
    void tabStepsOverTheGapColumn()
    {
        for (const char* name : {"a", "b"})
            write_file(path(QString("tab/%1.bin").arg(name)), name);
        ScriptedTable table;
        fill(table, "tab", {R"("0x1000": "a.bin")", R"("0x2000": "b.bin")"});
        table.show();
        table.setFocus();
        table.setCurrentCell(0, 0);
        QStringList visited;
        for (int step = 0; step < 3; ++step) {
            QTest::keyClick(&table, Qt::Key_Tab);
            visited << QString("%1,%2").arg(table.currentRow()).arg(table.currentColumn());
        }
        // From the offset cell Tab goes on to the path cell of the next row. Backtab then has to
        // skip the gap column in the other direction as well.
        QCOMPARE(visited, (QStringList{"0,2", "1,0", "1,2"}));
        QTest::keyClick(&table, Qt::Key_Backtab);
        QCOMPARE(table.currentColumn(), 0);
    }

    // Validity comes from the rows' list, with the offset as a number; the cells only show it.
    void listUnderTheCells()
    {
        write_file(path("model/app.bin"), "app");
        ScriptedTable table;
        fill(table, "model", {R"("0x8000": "app.bin")", R"("zz": "missing.bin")"});
        // The list follows the order of the table rows, so index 0 here is table row 0.
        const ImageList& images = table.images();
        QCOMPARE(images.size(), 2);
        QCOMPARE(images.at(0).path, path("model/app.bin"));
        QCOMPARE(images.at(0).offset, 0x8000u);
        QCOMPARE(images.at(0).size, 3);
        QVERIFY(images.at(0).writable());
        // Path and offset keep separate problems, so a row with both faults reports both, and
        // mending one does not hide the other.
        QCOMPARE(images.at(1).path_problem, ImageProblem::missing_file);
        QCOMPARE(images.at(1).offset_problem, ImageProblem::offset_not_number);

        // Painting a cell another colour by hand changes nothing that is written.
        table.item(1, 0)->setCheckState(Qt::Unchecked);
        table.item(0, 0)->setBackground(invalid_brush);
        table.item(1, 0)->setBackground(valid_brush);
        table.item(1, 2)->setBackground(valid_brush);
        QCOMPARE(written(table), QStringList{"0x8000:app"});
    }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestBinTable)
#include "tst_bin_table.moc"
