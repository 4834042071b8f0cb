#include "bin_table.h"

#include "archive_unpack.h"
#include "native_file.h"
#include "native_path.h"

#include <quazip.h>
#include <quazipfileinfo.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTableWidgetItem>
#include <QTemporaryDir>

#include <utility>

namespace {

const QString build_description_name = "flasher_args.json";
const QString images_member = "flash_files";
const QString unsupported_type =
    QStringLiteral("is neither an image file (.bin) nor a build description (.json) nor a zip "
                   "archive (.zip)");

// The zip library unpacks a link entry as a real symbolic link, and entries after it would then be
// written wherever the link points, outside the folder. Gives the name of the first such entry.
QString firstSymbolicLink(const QString& ar_path)
{
    QuaZip archive(ar_path);
    if (!archive.open(QuaZip::mdUnzip))
        return QString();
    for (bool more = archive.goToFirstFile(); more; more = archive.goToNextFile()) {
        QuaZipFileInfo64 entry;
        if (archive.getCurrentFileInfo(&entry) && entry.isSymbolicLink())
            return readable_path(raw_entry_name(archive).value_or(entry.name));
    }
    return QString();
}

// Why an entry of "flash_files" gives no row; empty when it gives one.
QString entry_problem(const QString& offset, const QJsonValue& image)
{
    if (offset.isEmpty())
        return "its offset is empty";
    switch (image.type()) {
    case QJsonValue::String:
        return {};
    case QJsonValue::Double:
        return "its value is a number, not a path";
    case QJsonValue::Bool:
        return "its value is true or false, not a path";
    case QJsonValue::Array:
        return "its value is a list, not a path";
    case QJsonValue::Object:
        return "its value is an object, not a path";
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return "its value is null, not a path";
}

} // namespace

QStringList BinTable::chooseFiles()
{
    return QFileDialog::getOpenFileNames(this, "Add binary, JSON or zip archive", _last_folder,
                                         "Binaries, JSON or zip archive (*.bin *.json *.zip)",
                                         nullptr, QFileDialog::DontUseCustomDirectoryIcons);
}

QString BinTable::chooseDirectory()
{
    return QFileDialog::getExistingDirectory(this, "Add directory", _last_folder,
                                             QFileDialog::ShowDirsOnly |
                                                 QFileDialog::DontUseCustomDirectoryIcons);
}

void BinTable::addFiles()
{
    importFiles(chooseFiles(), false);
}

void BinTable::replaceFiles()
{
    importFiles(chooseFiles(), true);
}

void BinTable::addDirectory()
{
    const QString path = chooseDirectory();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    _last_folder = path;
    _imported.clear();
    addDir(path);
    importFiles({}, false);
}

// Imports every file, then adds their rows (in place of the present ones when `replace`) and
// orders the table by offset. When no file gave a row the table stays as it was.
void BinTable::importFiles(const QStringList& paths, bool replace)
{
    if (!paths.isEmpty())
        _last_folder = QFileInfo(paths.first()).absolutePath();
    for (const QString& path : paths)
        importFile(path);
    if (_imported.isEmpty())
        return;
    if (replace)
        removeAllFiles();
    _images.append(std::exchange(_imported, {}));
    _images.sortByOffset();
    showRows();
}

void BinTable::importFile(const QString& path)
{
    const QFileInfo file(path);
    const QString suffix = file.suffix().toLower();
    if (!file.isFile())
        qWarning().noquote() << "Not added:" << path << "is no file";
    else if (suffix == "bin")
        addBin(path, "");
    else if (suffix == "json")
        addJson(path);
    else if (suffix == "zip")
        addAr(path);
    else
        qWarning().noquote() << "Not added:" << path << unsupported_type;
}

void BinTable::addDir(QString dir_path, std::shared_ptr<const QTemporaryDir> archive)
{
    for (const QString& name : folder_entries(dir_path)) {
        if (name == build_description_name) {
            addJson(dir_path + "/" + name, std::move(archive));
            return;
        }
    }
    qWarning().noquote() << "No flasher_args.json file found";
}

void BinTable::addJson(QString json_path, std::shared_ptr<const QTemporaryDir> archive)
{
    QFile file;
    QString error;
    if (!open_file(file, json_path, QIODevice::ReadOnly | QIODevice::Text, error)) {
        qWarning().noquote() << "Cannot read" << json_path + ":" << error;
        return;
    }
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError) {
        qWarning().noquote() << "Cannot read" << json_path + ":" << parse.errorString();
        return;
    }
    if (!document.isObject() || !document.object().value(images_member).isObject()) {
        qWarning().noquote() << "Cannot read" << json_path + ":"
                             << "no \"flash_files\" object";
        return;
    }
    const QJsonObject images = document.object().value(images_member).toObject();
    const QString too_many = import_refusal(images.size());
    if (!too_many.isEmpty()) {
        qWarning().noquote() << "Nothing imported from" << json_path + ":" << too_many;
        return;
    }
    const QDir folder = QFileInfo(json_path).dir();
    QList<ImageRow> rows;
    // The member names come in ascending text order, which is the order of the writes.
    for (const QString& offset : images.keys()) {
        const QString unusable = entry_problem(offset, images.value(offset));
        if (unusable.isEmpty())
            rows.append(
                image_row(folder.filePath(images.value(offset).toString()), offset, archive));
        else
            qWarning().noquote().nospace()
                << "Entry \"" << offset << "\" of " << json_path << " is not added: " << unusable;
    }
    importRows(json_path, std::move(rows));
}

void BinTable::addAr(QString ar_path)
{
    // Removed with the last row that names a file in it, or at once when none does; removed by
    // the bytes of the names in it, which the toolkit's removal would not find when not UTF-8.
    const std::shared_ptr<QTemporaryDir> folder(new QTemporaryDir, [](QTemporaryDir* unpacked) {
        if (unpacked->isValid())
            remove_folder(unpacked->path());
        delete unpacked;
    });
    if (!folder->isValid()) {
        qCritical().noquote() << folder->errorString();
        return;
    }
    if (!QuaZip(ar_path).open(QuaZip::mdUnzip)) {
        qWarning().noquote() << "Archive" << ar_path << "not unpacked: it is not a zip archive";
        return;
    }
    const QString link = firstSymbolicLink(ar_path);
    if (!link.isEmpty()) {
        qWarning().noquote() << "Archive" << ar_path << "not unpacked: its entry" << link
                             << "is a symbolic link";
        return;
    }
    QStringList not_utf8;
    const QString refusal = unpack_archive(ar_path, folder->path(), not_utf8);
    if (!refusal.isEmpty()) {
        qWarning().noquote() << "Archive" << ar_path << "not unpacked:" << refusal;
        return;
    }
    const QString top = folder->path();
    const QStringList entries = folder_entries(top);
    const bool one_folder =
        entries.size() == 1 && file_kind(top + "/" + entries.first()) == FileKind::folder;
    const QString build = one_folder ? entries.first() + "/" : QString();
    // The description is UTF-8 and names files by UTF-8 paths from its folder: a file whose path
    // from there is not UTF-8 cannot be among its rows.
    for (const QString& name : not_utf8) {
        if (!is_utf8(name.startsWith(build) ? name.mid(build.size()) : name))
            qWarning().noquote() << "Archive" << ar_path << "holds" << readable_path(name)
                                 << "whose name is not UTF-8, which no flasher_args.json can name";
    }
    addDir(one_folder ? top + "/" + entries.first() : top, folder);
}
