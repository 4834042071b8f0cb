/*
 * Drives a ScriptedTable through its imports of image files, folders, dropped files,
 * flasher_args.json descriptions and zip archives, then compares the resulting rows, the log and
 * what a write would be given. Tests build their input below the shared folder `_root`, and
 * archives unpack below `_root`/tmp because TMPDIR is pointed there before the tests run. A
 * MessageCatcher has to be created before the import under test, since its constructor empties one
 * static list from which messages() later reads. Archive tests also compare unpackFolders() before
 * and after, which shows whether an unpacked folder was left behind or removed too early.
 */
#include "table_fixture.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

// One file to put into a test archive. Attributes of 0 mean that writeZip leaves the default
// external attributes alone; a non-zero value replaces them, which is how an entry becomes a
// symbolic link whose content is the link's target.
struct Entry {
    QString name;
    QByteArray content;
    quint32 attributes = 0;
};

// Unix file type bits of a symbolic link, in the high half of a zip entry's external attributes.
constexpr quint32 symlink_attributes = 0120777u << 16;

// An archive of one stored entry whose directory claims `claimed` bytes for its one byte.
bool writeZipClaiming(const QString& path, quint32 claimed)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    QuaZipNewInfo info("huge.bin");
    // The claimed size reaches the archive only because the entry is opened in raw mode (the last
    // argument of open). There the library stores the bytes as handed over and takes the
    // uncompressed size from `info` instead of counting what was written.
    info.uncompressedSize = claimed;
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::WriteOnly, info, nullptr, 0, 0, 0, true) || file.write("x") != 1)
        return false;
    // The entry has to be finished before the archive, whose closing writes the central directory.
    // close() returns nothing, so a failure in that last step shows only in getZipError().
    file.close();
    zip.close();
    return zip.getZipError() == 0;
}

// Writes the entries in list order, which matters for links: an entry that goes through a link
// must come after the link itself. Returns false at the first entry that cannot be opened or
// written; an empty content is a valid entry, so only a negative count is an error.
bool writeZip(const QString& path, const QList<Entry>& entries)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const Entry& entry : entries) {
        QuaZipNewInfo info(entry.name);
        if (entry.attributes)
            info.externalAttr = entry.attributes;
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, info) || file.write(entry.content) < 0)
            return false;
        file.close();
    }
    zip.close();
    return zip.getZipError() == 0;
}

// The smallest useful description: one image, app.bin beside the description, at 0x10000. Tests
// that use it therefore expect one row at that offset, or "0x10000:app" once it is written.
const QByteArray app_description = R"({"flash_files": {"0x10000": "app.bin"}})";
// First line logged when a write is refused; one line for each offending row follows it.
const QString refusal_head = QStringLiteral(
    "Not started, nothing was sent: every checked row must be written, and these cannot be:");

// An archive whose entry names hold bytes that are not UTF-8: written with names in which '?'
// stands for such a byte, then each of those names replaced in the archive by its bytes.
bool writeZipWithRawNames(const QString& path, const QList<Entry>& entries, char byte)
{
    if (!writeZip(path, entries))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    for (const Entry& entry : entries) {
        // A zip archive holds a name twice, in the entry's own header and in the central
        // directory, and replace() changes both. One byte takes the place of one '?', so lengths
        // and the offsets recorded in the archive still hold, and the entry checksums cover
        // content, not names.
        if (entry.name.contains('?'))
            bytes.replace(entry.name.toUtf8(), entry.name.toUtf8().replace('?', byte));
    }
    // readAll() left the position at the end, so the write must first go back to the start. The
    // new bytes are as many as the old ones and overwrite them exactly, leaving no tail to cut
    // off.
    return file.seek(0) && file.write(bytes) == bytes.size();
}

// The temporary folders that archives were unpacked into.
QStringList unpackFolders()
{
    // tempPath() follows TMPDIR, so this looks into `_root`/tmp during the tests and does not see
    // `_root` itself, which was created before the variable was changed. Sorting by name lets two
    // snapshots be compared directly as lists.
    return QDir(QDir::tempPath())
        .entryList({QCoreApplication::applicationName() + "-*"}, QDir::Dirs, QDir::Name);
}

} // namespace

// Lets a list of entries be a column of test data, fetched with QFETCH. The macro specialises a Qt
// template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<Entry>)

class TestBinImport : public QObject {
    Q_OBJECT

    QTemporaryDir _root;
    // TMPDIR as it was before the tests. No value means the variable was not set, which differs
    // from set but empty and decides how cleanupTestCase restores it.
    std::optional<QByteArray> _tmpdir;

    QString path(const QString& name) const
    {
        // Only builds a path below the test folder; nothing is created, so tests also use it for
        // files that must not exist.
        return _root.filePath(name);
    }

    static QStringList messages()
    {
        // What has been logged since the latest MessageCatcher was constructed. Messages from
        // steps before that point, such as filling the table with a first row, are not included.
        return MessageCatcher::lines();
    }

    static QString warning(const QString& text)
    {
        return MessageCatcher::line(QtWarningMsg, text);
    }

private slots:
    // Archives unpack below the system's temporary folder; keep them inside this test's folder.
    void initTestCase()
    {
        QVERIFY(_root.isValid());
        // The old value has to be saved before the variable is overwritten below.
        if (qEnvironmentVariableIsSet("TMPDIR"))
            _tmpdir = qgetenv("TMPDIR");
        QVERIFY(QDir().mkpath(path("tmp")));
        qputenv("TMPDIR", path("tmp").toUtf8());
    }

    void cleanup()
    {
        // Runs after each test function and each of its data rows, also after a failure.
        // temporaryFolderFailureIsCritical points TMPDIR at a plain file, and without this reset
        // the archive tests after it could not unpack.
        qputenv("TMPDIR", path("tmp").toUtf8());
    }

    void cleanupTestCase()
    {
        // A variable that was unset is removed again instead of being left as an empty string.
        if (_tmpdir)
            qputenv("TMPDIR", *_tmpdir);
        else
            qunsetenv("TMPDIR");
    }

    // Mixes usable and unusable entries in one description: the usable ones become rows, and the
    // others cost one warning each without stopping the import.
    void descriptionRowsInOffsetOrder()
    {
        const QString folder = path("description");
        write_file(folder + "/bootloader/bootloader.bin", "boot");
        write_file(folder + "/partition_table/partition-table.bin", "parts");
        write_file(folder + "/app.bin", "app");
        const QString elsewhere = write_file(path("elsewhere/extra.bin"), "extra");
        // The raw string is interrupted to insert `elsewhere`, so one value is an absolute path
        // while the other usable ones are relative to the description's folder.
        const QString json = write_file(folder + "/flasher_args.json", R"({
            "write_flash_args": ["--flash_mode", "dio"],
            "flash_files": {
                "0x8000": "partition_table/partition-table.bin",
                "0x0": "bootloader/bootloader.bin",
                "0x9000": 5,
                "": "app.bin",
                "0xa000": null,
                "0xb000": ["app.bin"],
                "0x10000": "app.bin",
                "0xc000": ")" + elsewhere.toUtf8() + R"("
            }
        })");
        ScriptedTable table;
        table.chosen_file = json;
        const MessageCatcher catcher;
        table.addFiles();
        // The order is numeric. Sorted as text, "0x10000" would come before "0x8000", yet 0x10000
        // (65536) is expected last, after 0xc000 (49152).
        QCOMPARE(columnTexts(table, 2), (QStringList{"0x0", "0x8000", "0xc000", "0x10000"}));
        QCOMPARE(columnTexts(table, 0),
                 (QStringList{folder + "/bootloader/bootloader.bin",
                              folder + "/partition_table/partition-table.bin", elsewhere,
                              folder + "/app.bin"}));
        // An entry without a path is named with its reason, not dropped silently.
        QCOMPARE(messages(),
                 (QStringList{
                     warning("Entry \"\" of " + json + " is not added: its offset is empty"),
                     warning("Entry \"0x9000\" of " + json +
                             " is not added: its value is a number, not a path"),
                     warning("Entry \"0xa000\" of " + json +
                             " is not added: its value is null, not a path"),
                     warning("Entry \"0xb000\" of " + json +
                             " is not added: its value is a list, not a path"),
                 }));
        QCOMPARE(written(table),
                 (QStringList{"0x0:boot", "0x8000:parts", "0xc000:extra", "0x10000:app"}));
    }

    // A row with an empty reason leaves the wording open, as for a parser's error text; the test
    // then checks only that some reason follows the file name. Empty content stands for a folder
    // in the file's place.
    void unusableDescriptionAddsNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not JSON") << QByteArray(R"({"flash_files": {"0x0": "a.bin")") << QString();
        QTest::newRow("array at the top")
            << QByteArray(R"([{"flash_files": {"0x0": "a.bin"}}])") << "no \"flash_files\" object";
        QTest::newRow("no flash_files")
            << QByteArray(R"({"files": {"0x0": "a.bin"}})") << "no \"flash_files\" object";
        QTest::newRow("flash_files not an object")
            << QByteArray(R"({"flash_files": ["a.bin"]})") << "no \"flash_files\" object";
        QTest::newRow("a folder by that name") << QByteArray() << QString();
    }

    // Nothing is added, and the log names the file and why it gave nothing.
    void unusableDescriptionAddsNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const QString folder = path(QString("unusable/%1").arg(QTest::currentDataTag()));
        // The image named by the descriptions does exist, so a missing image cannot be why no row
        // appears.
        write_file(folder + "/a.bin", "a");
        const QString json = folder + "/flasher_args.json";
        // mkpath creates a folder called flasher_args.json; the other rows get a real file with
        // their content.
        if (content.isEmpty())
            QVERIFY(QDir().mkpath(json));
        else
            write_file(json, content);
        ScriptedTable table;
        table.chosen_file = json;
        const MessageCatcher catcher;
        table.addFiles();
        QCOMPARE(table.rowCount(), 0);
        const QStringList lines = messages();
        QCOMPARE(lines.size(), 1);
        if (content.isEmpty()) {
            QCOMPARE(lines.first(), warning("Not added: " + json + " is no file"));
            return;
        }
        const QString prefix = warning("Cannot read " + json + ": ");
        QVERIFY2(lines.first().startsWith(prefix), qPrintable(lines.first()));
        // With the prefix already matched, a longer line proves that a reason was given, even
        // where its text is not fixed.
        QVERIFY(lines.first().size() > prefix.size());
        if (!reason.isEmpty())
            QCOMPARE(lines.first(), prefix + reason);
    }

    void suffixDecidesTheImport_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        // Empty when the file takes the rows' place.
        QTest::addColumn<QString>("refusal");
        const QByteArray image = "chosen";
        QTest::newRow("image") << "app.bin" << image << QString();
        QTest::newRow("image in capitals") << "APP.BIN" << image << QString();
        QTest::newRow("other suffix")
            << "app.bin.txt" << image
            << " is neither an image file (.bin) nor a build description (.json) nor a zip "
               "archive (.zip)";
        // Only the colon after the file name is expected here, because the rest of the message is
        // the JSON parser's own wording.
        QTest::newRow("malformed description")
            << "flasher_args.json" << QByteArray(R"({"flash_files": {"0x0": )") << ": ";
        QTest::newRow("description without images")
            << "flasher_args.json" << QByteArray(R"({"files": {}})")
            << ": no \"flash_files\" object";
        QTest::newRow("not a zip archive")
            << "build.zip" << image << " not unpacked: it is not a zip archive";
    }

    // A file chosen with "Replace" takes the place of the table's rows with what it gives; one
    // that gives nothing leaves them as they were, and says why.
    void suffixDecidesTheImport()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, refusal);
        ScriptedTable table;
        table.chosen_file = write_file(path("suffix/first.bin"), "first");
        table.addFiles();
        // Moves the row off the 0x10000 that a freshly imported image gets, and the next line
        // unchecks it. A row that was dropped and imported anew would lose both marks, so the
        // checks at the end can tell it from one left alone.
        table.item(0, 2)->setText("0x20000");
        table.item(0, 0)->setCheckState(Qt::Unchecked);

        table.chosen_file = write_file(path("suffix/" + name), content);
        // Created only now, so that whatever the first import logged does not count.
        const MessageCatcher catcher;
        table.replaceFiles();
        if (refusal.isEmpty()) {
            QCOMPARE(columnTexts(table, 0), QStringList{table.chosen_file});
            QCOMPARE(columnTexts(table, 2), QStringList{"0x10000"});
            QCOMPARE(messages(), QStringList{});
            return;
        }
        QCOMPARE(columnTexts(table, 0), QStringList{path("suffix/first.bin")});
        QCOMPARE(columnTexts(table, 2), QStringList{"0x20000"});
        QCOMPARE(table.item(0, 0)->checkState(), Qt::Unchecked);
        const QStringList lines = messages();
        QCOMPARE(lines.size(), 1);
        // The refusals begin differently ("Cannot read", "Archive" and so on), so only the file
        // name and the text directly after it are compared.
        QVERIFY2(lines.first().contains(table.chosen_file + refusal), qPrintable(lines.first()));
    }

    // A cancelled dialog, or a choice that is gone by now, leaves the table as it was.
    void noChoiceChangesNothing_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::newRow("cancelled") << QString();
        QTest::newRow("no such file") << "missing.bin";
    }

    // The file chosen first becomes the row to be kept; the second call then gets either no path
    // at all or the path of a file that was never written.
    void noChoiceChangesNothing()
    {
        QFETCH(QString, chosen);
        ScriptedTable table;
        table.chosen_file = write_file(path("kept/first.bin"), "first");
        table.addFiles();
        table.chosen_file = chosen.isEmpty() ? QString() : path("kept/" + chosen);
        table.addFiles();
        // The first addFiles() recorded 0 here, when the table was empty. A value of 1 proves that
        // the second call did open the dialog and that the row was still present at that moment,
        // so the table is not cleared before the user has chosen.
        QCOMPARE(table.rows_when_asked, 1);
        QCOMPARE(columnTexts(table, 0), QStringList{path("kept/first.bin")});
    }

    // Every file dropped on the table is added as "Add binaries" would add it; anything else is
    // refused with a message and adds nothing.
    void dropImports_data()
    {
        QTest::addColumn<QStringList>("dropped");
        // Offsets of the whole table after the drop, including the 0x0 of the row that is there
        // beforehand. Where only that 0x0 is expected, the drop has added nothing.
        QTest::addColumn<QStringList>("offsets");
        QTest::addColumn<QString>("refusal");
        const QString build = "drop/build";
        const QString not_importable = " is no image file (.bin), flasher_args.json or zip archive";
        QTest::newRow("image") << QStringList{"drop/app.bin"} << QStringList{"0x0", "0x10000"}
                               << QString();
        QTest::newRow("description") << QStringList{build + "/flasher_args.json"}
                                     << QStringList{"0x0", "0x0", "0x10000"} << QString();
        QTest::newRow("archive") << QStringList{"drop/build.zip"}
                                 << QStringList{"0x0", "0x0", "0x10000"} << QString();
        // Rows end up sorted by offset, not in order of arrival. Appending would give 0x0, then
        // 0x10000 from the image, then 0x0 and 0x10000 from the archive; expected is 0x0, 0x0,
        // 0x10000, 0x10000.
        QTest::newRow("two files") << QStringList{"drop/app.bin", "drop/build.zip"}
                                   << QStringList{"0x0", "0x0", "0x10000", "0x10000"} << QString();
        QTest::newRow("other suffix") << QStringList{"drop/notes.txt"} << QStringList{"0x0"}
                                      << "Not added: " + path("drop/notes.txt") + not_importable;
        // This folder does contain a flasher_args.json, yet a dropped folder is refused; folders
        // are added through addDirectory() only.
        QTest::newRow("folder") << QStringList{build} << QStringList{"0x0"}
                                << "Not added: " + path(build) + not_importable;
        QTest::newRow("text, no file")
            << QStringList{} << QStringList{"0x0"}
            << "Nothing added: only files can be dropped here (image files, flasher_args.json or "
               "zip archives)";
    }

    void dropImports()
    {
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, offsets);
        QFETCH(QString, refusal);
        write_file(path("drop/app.bin"), "app");
        write_file(path("drop/notes.txt"), "notes");
        write_file(path("drop/build/boot.bin"), "boot");
        write_file(path("drop/build/app.bin"), "app");
        write_file(path("drop/build/flasher_args.json"),
                   R"({"flash_files": {"0x0": "boot.bin", "0x10000": "app.bin"}})");
        QVERIFY(writeZip(path("drop/build.zip"),
                         {{"build/flasher_args.json",
                           R"({"flash_files": {"0x0": "boot.bin", "0x10000": "app.bin"}})"},
                          {"build/boot.bin", "boot"},
                          {"build/app.bin", "app"}}));

        ScriptedTable table;
        // Gives the table a row at 0x0 before the drop, so that the test also shows that a drop
        // adds to the rows and does not replace them.
        write_file(path("drop/before.json"), R"({"flash_files": {"0x0": "before.bin"}})");
        write_file(path("drop/before.bin"), "before");
        table.chosen_file = path("drop/before.json");
        table.addFiles();
        QList<QUrl> urls;
        for (const QString& name : dropped)
            urls.append(QUrl::fromLocalFile(path(name)));
        QMimeData data;
        // An empty list of files stands for a drag that carries text and no URLs.
        if (urls.isEmpty())
            data.setText("some text");
        else
            data.setUrls(urls);

        const MessageCatcher catcher;
        // The events go to the viewport, where a scroll area receives its drags, and sendEvent
        // delivers them before it returns, while `data` is still alive. The drag must be accepted
        // even for content that is refused later, as the drop with its explanatory message would
        // not follow otherwise.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table.viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table.viewport(), &drop);
        QCOMPARE(columnTexts(table, 2), offsets);
        QCOMPARE(messages(), refusal.isEmpty() ? QStringList{} : QStringList{warning(refusal)});
        // Rows that share an offset, such as the two at 0x0, keep the valid brush as well.
        for (int row = 0; row < table.rowCount(); ++row)
            QCOMPARE(table.item(row, 0)->background(), valid_brush);
    }

    void directoryAddsBelowPresentRows()
    {
        const QString folder = path("directory");
        write_file(folder + "/app.bin", "app");
        write_file(folder + "/flasher_args.json", app_description);
        ScriptedTable table;
        table.chosen_directory = folder;
        table.addDirectory();
        // The same folder again: the second import must add its row beside the first one, although
        // both name the same file at the same offset.
        table.addDirectory();
        QCOMPARE(columnTexts(table, 0), (QStringList{folder + "/app.bin", folder + "/app.bin"}));
        // The two rows share their sectors: no write may start.
        QCOMPARE(written(table), QStringList{"refused"});
    }

    void directoryWithoutDescriptionWarns()
    {
        const QString folder = path("nested");
        write_file(folder + "/build/app.bin", "app");
        write_file(folder + "/build/flasher_args.json", app_description);
        // Two near misses: a description one folder further down, and one in the chosen folder
        // whose name differs only in its capital F. Neither may be picked up, so the search does
        // not descend and compares the name exactly.
        write_file(folder + "/Flasher_args.json", app_description);
        ScriptedTable table;
        table.chosen_directory = folder;
        const MessageCatcher catcher;
        table.addDirectory();
        QCOMPARE(table.rowCount(), 0);
        QCOMPARE(messages(), QStringList{warning("No flasher_args.json file found")});
    }

    void archiveLayouts_data()
    {
        QTest::addColumn<QList<Entry>>("entries");
        // Path of the image below the unpacked folder, or empty when the archive must give no
        // rows.
        QTest::addColumn<QString>("image");
        QTest::newRow("one top-level folder")
            << QList<Entry>{{"build/flasher_args.json", app_description}, {"build/app.bin", "app"}}
            << "build/app.bin";
        QTest::newRow("files at the top")
            << QList<Entry>{{"flasher_args.json", app_description}, {"app.bin", "app"}}
            << "app.bin";
        // A description is looked for at the top or inside a single top-level folder. With two
        // folders neither is chosen, although one of them holds a description.
        QTest::newRow("two top-level folders")
            << QList<Entry>{{"one/flasher_args.json", app_description}, {"two/app.bin", "app"}}
            << QString();
        QTest::newRow("one top-level file") << QList<Entry>{{"app.bin", "app"}} << QString();
        // An empty list makes the test write plain text under the archive's name.
        QTest::newRow("not an archive") << QList<Entry>{} << QString();
    }

    void archiveLayouts()
    {
        QFETCH(QList<Entry>, entries);
        QFETCH(QString, image);
        const QString archive = path(QString("layout-%1.zip").arg(QTest::currentDataTag()));
        if (entries.isEmpty())
            write_file(archive, "not a zip archive");
        else
            QVERIFY(writeZip(archive, entries));
        const QStringList before = unpackFolders();

        ScriptedTable table;
        table.chosen_file = archive;
        const MessageCatcher catcher;
        table.addFiles();

        // An import unpacks into a new folder of its own, which stays while rows name its files.
        QStringList added = unpackFolders();
        // Removing the folders known beforehand leaves those this import made, whatever else is in
        // the temporary folder.
        for (const QString& folder : before)
            added.removeOne(folder);
        if (image.isEmpty()) {
            QCOMPARE(table.rowCount(), 0);
            // An archive without a usable description must not leave its unpacked folder behind.
            QCOMPARE(added, QStringList{});
            // "No flasher_args.json" is said only of a zip archive that has none.
            QCOMPARE(messages(),
                     QStringList{warning(entries.isEmpty()
                                             ? "Archive " + archive +
                                                   " not unpacked: it is not a zip archive"
                                             : QString("No flasher_args.json file found"))});
        } else {
            QCOMPARE(added.size(), 1);
            const QString unpacked = QDir(QDir::tempPath()).filePath(added.first());
            QCOMPARE(columnTexts(table, 0), QStringList{unpacked + "/" + image});
            // Reading the image now proves that the folder outlives the import itself.
            QCOMPARE(written(table), QStringList{"0x10000:app"});
            QCOMPARE(messages(), QStringList{});
        }
    }

    // The unpacked folder goes when the last row naming a file in it goes (by removal, by the
    // next "Add binaries") and when the table goes at the program's end.
    void unpackedFolderGoesWithItsRows_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("rows removed") << "remove";
        QTest::newRow("table emptied by the next import") << "import";
        QTest::newRow("table destroyed") << "destroy";
    }

    void unpackedFolderGoesWithItsRows()
    {
        QFETCH(QString, end);
        const QString archive = path("kept.zip");
        // The data rows share one archive name, so the file from the previous row is removed
        // first.
        QFile::remove(archive);
        QVERIFY(writeZip(
            archive,
            {{"flasher_args.json", R"({"flash_files": {"0x0": "boot.bin", "0x10000": "app.bin"}})"},
             {"boot.bin", "boot"},
             {"app.bin", "app"}}));
        const QStringList before = unpackFolders();
        // Held by pointer so that the "destroy" case can end the table's life before the last
        // check.
        auto table = std::make_unique<ScriptedTable>();
        table->chosen_file = archive;
        table->addFiles();
        QCOMPARE(unpackFolders().size(), before.size() + 1);

        // One of two rows gone: the other still needs the folder.
        table->item(1, 0)->setCheckState(Qt::Unchecked);
        // Removes the checked rows: boot.bin in row 0 goes, and the unchecked app.bin moves up
        // from row 1 to row 0. It is still unchecked, hence the check mark set below before a
        // write is tried.
        table->removeFiles();
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(unpackFolders().size(), before.size() + 1);
        table->item(0, 0)->setCheckState(Qt::Checked);
        QCOMPARE(written(*table), QStringList{"0x10000:app"});

        if (end == "remove") {
            table->removeFiles();
        } else if (end == "import") {
            table->chosen_file = write_file(path("other.bin"), "other");
            table->replaceFiles();
            QCOMPARE(written(*table), QStringList{"0x10000:other"});
        } else {
            table.reset();
        }
        QCOMPARE(unpackFolders(), before);
    }

    // The zip library skips entries that lead out of the folder by their names; an archive with a
    // symbolic link, through which later entries would be written elsewhere, is not unpacked.
    void archiveEntriesStayInsideTheFolder_data()
    {
        QTest::addColumn<QList<Entry>>("entries");
        // Where the entry would land if its name were followed. From tmp/X, the folder unpacked
        // into, "../escape-parent.txt" leads to tmp/escape-parent.txt, and
        // "build/../../escape-nested.txt" likewise climbs out of X into tmp.
        QTest::addColumn<QString>("outside");
        // False means that the rest of the archive is still imported without a message; true means
        // that the whole archive is turned down.
        QTest::addColumn<bool>("refused");
        const QString tmp = path("tmp");
        QTest::newRow("parent entry") << QList<Entry>{{"../escape-parent.txt", "escaped"}}
                                      << tmp + "/escape-parent.txt" << false;
        QTest::newRow("parent inside a folder")
            << QList<Entry>{{"build/../../escape-nested.txt", "escaped"}}
            << tmp + "/escape-nested.txt" << false;
        QTest::newRow("absolute entry") << QList<Entry>{{path("escape-absolute.txt"), "escaped"}}
                                        << path("escape-absolute.txt") << false;
        // The link's target must exist. If it did not, writing through the link would fail by
        // itself and the missing file would prove nothing.
        QDir().mkpath(path("linked"));
        QTest::newRow("through a symbolic link")
            << QList<Entry>{{"link", path("linked").toUtf8(), symlink_attributes},
                            {"link/escape-link.txt", "escaped"}}
            << path("linked/escape-link.txt") << true;
    }

    void archiveEntriesStayInsideTheFolder()
    {
        QFETCH(QList<Entry>, entries);
        QFETCH(QString, outside);
        QFETCH(bool, refused);
        const QString archive = path(QString("escape-%1.zip").arg(QTest::currentDataTag()));
        // The two prepends put the description first, app.bin second and the entries under test
        // last. Without those entries the archive is an ordinary one, so a refusal can only come
        // from them.
        entries.prepend({"app.bin", "app"});
        entries.prepend({"flasher_args.json", app_description});
        QVERIFY(writeZip(archive, entries));
        ScriptedTable table;
        table.chosen_file = archive;
        const MessageCatcher catcher;
        table.addFiles();
        QVERIFY2(!QFileInfo::exists(outside), qPrintable(outside));
        if (refused) {
            QCOMPARE(table.rowCount(), 0);
            QCOMPARE(messages(),
                     QStringList{warning("Archive " + archive +
                                         " not unpacked: its entry link is a symbolic link")});
        } else {
            QCOMPARE(columnTexts(table, 2), QStringList{"0x10000"});
            QCOMPARE(messages(), QStringList{});
        }
    }

    // Paths from an archive's description must lead to files inside the folder it was unpacked
    // into; the others become red rows, with the reason in their tooltips, that are not written.
    // The same paths in a description read from disk are followed as ever.
    void archivePathsStayInTheArchive_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<bool>("from_archive");
        // Whether the row is valid and its image reaches a write. The last two uses of `outside`
        // differ only in where the description came from, which is what decides.
        QTest::addColumn<bool>("written");
        const QString outside = write_file(path("outside/secret.bin"), "secret");
        QTest::newRow("inside") << "app.bin" << true << true;
        // From the description's folder: build, the unpacked folder, the temporary folder.
        QTest::newRow("parent path") << "../../../outside/secret.bin" << true << false;
        QTest::newRow("absolute path") << outside << true << false;
        QTest::newRow("process file") << "/proc/self/environ" << true << false;
        QTest::newRow("absolute path on disk") << outside << false << true;
    }

    void archivePathsStayInTheArchive()
    {
        QFETCH(QString, image);
        QFETCH(bool, from_archive);
        QFETCH(bool, written);
        const QByteArray description =
            QString(R"({"flash_files": {"0x10000": "%1"}})").arg(image).toUtf8();
        ScriptedTable table;
        if (from_archive) {
            table.chosen_file = path("hostile.zip");
            // Several data rows write this archive under one name.
            QFile::remove(table.chosen_file);
            QVERIFY(writeZip(table.chosen_file,
                             {{"build/flasher_args.json", description}, {"build/app.bin", "app"}}));
        } else {
            table.chosen_file = write_file(path("ondisk/flasher_args.json"), description);
        }
        table.addFiles();

        // A path that leads outside still gets its row, so the user can see what was not accepted.
        QCOMPARE(table.rowCount(), 1);
        const QTableWidgetItem* cell = table.item(0, 0);
        QCOMPARE(cell->background(), written ? valid_brush : invalid_brush);
        // The leading :: picks the fixture's function, since the fetched column of the same name
        // hides it here. value(0) gives an empty string for an empty list instead of failing, so a
        // write without images does not count as refused.
        QCOMPARE(::written(table).value(0) == "refused", !written);
        if (!written)
            QVERIFY2(cell->toolTip().startsWith("Outside the archive's folder " + path("tmp/")),
                     qPrintable(cell->toolTip()));
    }

    // No image is read past the largest flash: a file of a larger size is red at once, one that
    // says it is empty and reads on forever is left out when a write starts.
    void imageLargerThanAnyFlashIsRefused_data()
    {
        QTest::addColumn<QString>("image");
        // Whether the size is noticed at import. If not, the row looks valid at first and the
        // refusal comes only when the write reads the file.
        QTest::addColumn<bool>("red");
        QTest::addColumn<QStringList>("messages");
        const QString sparse = path("large-image.bin");
        QFile file(write_file(sparse, ""));
        // Resizing sets the length to 268435457 bytes, one more than 256 MiB, without writing them
        // out, so the file need not take that much space on a file system with sparse files.
        QVERIFY(file.open(QIODevice::ReadWrite) && file.resize((qint64{256} << 20) + 1));
        QTest::newRow("larger file")
            << sparse << true
            << QStringList{warning(refusal_head),
                           warning("Row 1 (" + sparse + "): Larger than any flash")};
        QTest::newRow("endless file")
            << "/proc/self/pagemap" << false
            << QStringList{warning(refusal_head),
                           warning("Row 1 (/proc/self/pagemap): Larger than any flash")};
    }

    void imageLargerThanAnyFlashIsRefused()
    {
        QFETCH(QString, image);
        QFETCH(bool, red);
        QFETCH(QStringList, messages);
        ScriptedTable table;
        table.chosen_file =
            write_file(path("oversized/flasher_args.json"),
                       QString(R"({"flash_files": {"0x0": "%1"}})").arg(image).toUtf8());
        // Covers both the import and the write. The expected lines all belong to the refused
        // write, so the import must log nothing, not even for a red row.
        const MessageCatcher catcher;
        table.addFiles();

        QCOMPARE(table.item(0, 0)->background(), red ? invalid_brush : valid_brush);
        if (red)
            QCOMPARE(table.item(0, 0)->toolTip(), "Larger than any flash: " + image);
        QCOMPARE(written(table), QStringList{"refused"});
        // The fetched column hides the member function of the same name, hence `this`.
        QCOMPARE(this->messages(), messages);
    }

    // One import may not name more images, or more bytes, than the largest flash (256 MiB, 65536
    // sectors) can take: each row would otherwise hold its file's content on its own.
    void importBeyondTheLargestFlashAddsNothing_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("entries");
        QTest::addColumn<QString>("reason");
        // 17 images of 16777216 bytes make 285212672. Sixteen would make exactly 268435456, the
        // limit, so 17 is the smallest number that exceeds it. The file exists only once, but it
        // counts each time it is named.
        QTest::newRow("one 16 MiB image named 17 times")
            << "json" << 17
            << "its images hold 285212672 bytes, more than the largest flash "
               "(268435456 bytes)";
        QTest::newRow("the same from an archive")
            << "zip" << 17
            << "its images hold 285212672 bytes, more than the largest flash "
               "(268435456 bytes)";
        // One image more than there are sectors. Their bytes would exceed the limit too, so the
        // expected reason also fixes that the number of images is judged before their total size.
        QTest::newRow("more rows than sectors")
            << "json" << 65537
            << "it names 65537 images, more than the largest flash has "
               "sectors (65536)";
    }

    void importBeyondTheLargestFlashAddsNothing()
    {
        QFETCH(QString, source);
        QFETCH(int, entries);
        QFETCH(QString, reason);
        QJsonObject images;
        // Each image gets its own offset in steps of 16 MiB, as an object cannot hold one key
        // twice. With 65537 entries the last offset is 65536 * 0x1000000, or 2 to the power of 40,
        // which needs the 64-bit type.
        for (int i = 0; i < entries; ++i)
            images.insert(QString("0x%1").arg(qulonglong(i) * 0x1000000, 0, 16), "big.bin");
        const QByteArray description =
            QJsonDocument(QJsonObject{{"flash_files", images}}).toJson(QJsonDocument::Compact);
        const QByteArray big(16 << 20, '\x5a');
        const QString folder = path("bounded-" + source);
        QString json = folder + "/flasher_args.json";
        ScriptedTable table;
        if (source == "zip") {
            table.chosen_file = folder + ".zip";
            QVERIFY(writeZip(table.chosen_file,
                             {{"build/flasher_args.json", description}, {"build/big.bin", big}}));
        } else {
            write_file(folder + "/big.bin", big);
            table.chosen_file = write_file(json, description);
        }
        const QStringList before = unpackFolders();
        const MessageCatcher catcher;
        table.addFiles();
        if (source == "zip") {
            QCOMPARE(messages().size(), 1);
            // For an archive the description's path holds a folder name known only from the
            // message. In "warning: Nothing imported from PATH: ..." the path is the fifth word,
            // index 4, and chopped(1) takes off its colon. This works only while the path has no
            // spaces.
            json = messages().first().section(' ', 4, 4).chopped(1);
            QVERIFY2(json.endsWith("/build/flasher_args.json"), qPrintable(json));
        }

        QCOMPARE(table.rowCount(), 0);
        QCOMPARE(messages(), QStringList{warning("Nothing imported from " + json + ": " + reason)});
        // Unpacking had already happened when the limit was found, so the folder must have been
        // removed again.
        QCOMPARE(unpackFolders(), before);
    }

    // An entry name that is not UTF-8 ('?' here stands for the byte 0xE9) is unpacked under
    // exactly its bytes and kept inside the folder by them, and the folder is removed by them. A
    // description, being UTF-8, cannot name such a file: the row naming its UTF-8 look-alike stays
    // red, and the import says which entry that is. A build folder of such a name is imported.
    void archiveNamesKeepTheirBytes_data()
    {
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<QByteArray>("build");
        // The file names expected in the build folder as raw bytes, because a QString cannot be
        // relied on to carry a byte that is not UTF-8 there and back.
        QTest::addColumn<QList<QByteArray>>("unpacked");
        // The rows' file names in table order; `missing` lists those among them that must be red.
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<QStringList>("written");
        // How the message spells the entry: the odd byte appears as the four characters \xE9, so
        // that the log stays readable text.
        QTest::addColumn<QString>("named");
        QTest::newRow("image")
            << QList<Entry>{{"build/flasher_args.json",
                             R"({"flash_files": {"0x0": "app.bin", "0x10000": "caf\u00e9.bin"}})"},
                            {"build/app.bin", "app"},
                            {"build/caf?.bin", "latin"},
                            {"build/../../caf?-escape.txt", "escaped"}}
            << QByteArray("build")
            << QList<QByteArray>{"app.bin", "caf\xe9.bin", "flasher_args.json"}
            << QStringList{"app.bin", "caf\u00e9.bin"} << QStringList{"caf\u00e9.bin"}
            << QStringList{"0x0:app"} << "build/caf\\xE9.bin";
        // Here the folder itself has such a name. The description finds app.bin relative to its
        // own place, so the import works, and only the image whose own file name cannot be written
        // in a description is reported.
        QTest::newRow("build folder")
            << QList<Entry>{{"caf?/flasher_args.json", app_description},
                            {"caf?/app.bin", "app"},
                            {"caf?/caf?.bin", "latin"}}
            << QByteArray("caf\xe9")
            << QList<QByteArray>{"app.bin", "caf\xe9.bin", "flasher_args.json"}
            << QStringList{"app.bin"} << QStringList{} << QStringList{"0x10000:app"}
            << "caf\\xE9/caf\\xE9.bin";
    }

    void archiveNamesKeepTheirBytes()
    {
        QFETCH(QList<Entry>, entries);
        QFETCH(QByteArray, build);
        QFETCH(QList<QByteArray>, unpacked);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, missing);
        QFETCH(QStringList, written);
        QFETCH(QString, named);
        const QString archive = path(QString("latin1-%1.zip").arg(QTest::currentDataTag()));
        QVERIFY(writeZipWithRawNames(archive, entries, '\xe9'));
        const QStringList before = unpackFolders();
        auto table = std::make_unique<ScriptedTable>();
        table->chosen_file = archive;
        const MessageCatcher catcher;
        table->addFiles();

        QStringList added = unpackFolders();
        for (const QString& folder : before)
            added.removeOne(folder);
        QCOMPARE(added.size(), 1);
        // From here on the path is built from bytes. Appending `build` to a QString instead would
        // turn 0xE9 into something else and lead to a different name.
        const QByteArray folder =
            QFile::encodeName(QDir(QDir::tempPath()).filePath(added.first())) + "/" + build;
        QCOMPARE(raw_entries(folder), unpacked);
        QFile latin1;
        // Opens the file by its exact bytes through the C library, which takes the name as it is;
        // QFile's own open would encode a QString. AutoCloseHandle passes the handle to the QFile,
        // which closes it.
        QVERIFY(latin1.open(std::fopen((folder + "/caf\xe9.bin").constData(), "rb"),
                            QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        QCOMPARE(latin1.readAll(), QByteArray("latin"));
        // The entry "build/../../caf?-escape.txt" would have landed in this folder. Its name is
        // looked up as bytes too, or a differently encoded name could hide it.
        QVERIFY(!raw_entries(QFile::encodeName(path("tmp"))).contains("caf\xe9-escape.txt"));

        QCOMPARE(messages(), QStringList{warning("Archive " + archive + " holds " + named +
                                                 " whose name is not UTF-8, which no "
                                                 "flasher_args.json can name")});
        QStringList names;
        QStringList red;
        for (int row = 0; row < table->rowCount(); ++row) {
            const QString text = table->item(row, 0)->text();
            // Keeps only what follows the last slash, because the folder part differs from run to
            // run.
            names << text.mid(text.lastIndexOf('/') + 1);
            if (table->item(row, 0)->background() == invalid_brush)
                red << names.last();
        }
        QCOMPARE(names, rows);
        QCOMPARE(red, missing);
        // A red row refuses the write while it is checked.
        for (int row = 0; row < table->rowCount(); ++row)
            table->item(row, 0)->setCheckState(Qt::Unchecked);
        // Row 0 is app.bin in both data rows, so this write contains just the image that can be
        // read.
        table->item(0, 0)->setCheckState(Qt::Checked);
        QCOMPARE(::written(*table), written);
        // Destroying the table must delete the folder together with the file whose name is not
        // UTF-8; a removal that went through converted names would leave it behind.
        table.reset();
        QCOMPARE(unpackFolders(), before);
    }

    void archiveClaimingTooMuchIsNotUnpacked()
    {
        const QString archive = path("bomb.zip");
        // Claims 1073741825 bytes, one more than 1 GiB, while the archive holds a single byte. The
        // refusal must therefore come from the sizes stated in the directory, before anything is
        // unpacked.
        QVERIFY(writeZipClaiming(archive, (1u << 30) + 1));
        const QStringList before = unpackFolders();
        ScriptedTable table;
        table.chosen_file = archive;
        const MessageCatcher catcher;
        table.addFiles();

        QCOMPARE(table.rowCount(), 0);
        QCOMPARE(messages(), QStringList{warning(
                                 "Archive " + archive +
                                 " not unpacked: its entries would unpack to more than 1 GiB")});
        QCOMPARE(unpackFolders(), before);
    }

    // An import examines each file once and reads none; the time is a benchmark line of the
    // output.
    void largeDescriptionImportsQuickly()
    {
        constexpr int entries = 2000;
        const QString folder = path("large");
        QJsonObject images;
        for (int i = 0; i < entries; ++i) {
            const QString name = QString("image%1.bin").arg(i);
            write_file(folder + "/" + name, "1234");
            // The offsets are 4 KiB apart, one flash sector, and each image has four bytes, so no
            // two rows share a sector and the write at the end is not refused. The last offset is
            // 1999 * 0x1000 = 0x7cf000.
            images.insert(QString("0x%1").arg(i * 0x1000, 0, 16), name);
        }
        ScriptedTable table;
        table.chosen_file = write_file(
            folder + "/flasher_args.json",
            QJsonDocument(QJsonObject{{"flash_files", images}}).toJson(QJsonDocument::Compact));
        // Runs the block exactly once. A plain QBENCHMARK may repeat it, and each repetition would
        // add another 2000 rows.
        QBENCHMARK_ONCE
        {
            table.addFiles();
        }
        QCOMPARE(table.rowCount(), entries);
        // A refused write gives a list of one item, so the size alone shows that all images were
        // read.
        QCOMPARE(written(table).size(), entries);
    }

    void temporaryFolderFailureIsCritical()
    {
        const QString archive = path("critical.zip");
        QVERIFY(writeZip(archive, {{"flasher_args.json", app_description}, {"app.bin", "app"}}));
        // A file where the temporary folder should be: nothing can be made inside it.
        qputenv("TMPDIR", write_file(path("not-a-folder"), "").toUtf8());
        // Provokes the same failure directly to learn the system's wording for it, so the text
        // need not be fixed in the test. TMPDIR must already point at the file here, and cleanup()
        // sets it back afterwards.
        const QString expected = QTemporaryDir().errorString();
        QVERIFY(!expected.isEmpty());
        ScriptedTable table;
        table.chosen_file = archive;
        const MessageCatcher catcher;
        table.addFiles();
        // Logged as critical, unlike the warnings for unusable input, since here the system failed
        // and not the archive.
        QCOMPARE(messages(), QStringList{MessageCatcher::line(QtCriticalMsg, expected)});
        QCOMPARE(table.rowCount(), 0);
    }
};

// Provides main() with the application object that the table widget needs. The class is declared
// in a .cpp file, so the code generated for its Q_OBJECT macro has to be included after it.
QTEST_MAIN(TestBinImport)
#include "tst_bin_import.moc"
