#include "bin_table.h"

#include "archive_unpack.h"

#include <quazip.h>
#include <quazipfileinfo.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTableWidgetItem>
#include <QTemporaryDir>

namespace {

const QString build_description_name = "flasher_args.json";
const QString images_member = "flash_files";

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
            return entry.name;
    }
    return QString();
}

} // namespace

QString BinTable::chooseFile()
{
    return QFileDialog::getOpenFileName(this, "Add binary, JSON or zip archive", "",
                                        "Binaries, JSON or zip archive (*.bin *.json *.zip)",
                                        nullptr, QFileDialog::DontUseCustomDirectoryIcons);
}

QString BinTable::chooseDirectory()
{
    return QFileDialog::getExistingDirectory(this, "Add directory", "",
                                             QFileDialog::ShowDirsOnly |
                                                 QFileDialog::DontUseCustomDirectoryIcons);
}

void BinTable::addFiles()
{
    const QString path = chooseFile();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    importFile(path);
}

void BinTable::importFile(const QString& path)
{
    removeAllFiles();
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == "bin")
        importRows([&] { addBin(path, ""); });
    else if (suffix == "json")
        addJson(path);
    else if (suffix == "zip")
        addAr(path);
}

void BinTable::addDirectory()
{
    const QString path = chooseDirectory();
    if (QFileInfo::exists(path))
        addDir(path);
}

void BinTable::addDir(QString dir_path, QString archive_folder)
{
    QDirIterator entries(dir_path);
    while (entries.hasNext()) {
        entries.next();
        if (entries.fileName() == build_description_name) {
            addJson(entries.filePath(), archive_folder);
            return;
        }
    }
    qWarning().noquote() << "No flasher_args.json file found";
}

void BinTable::addJson(QString json_path, QString archive_folder)
{
    QFile file(json_path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning().noquote() << "Cannot read" << json_path + ":" << file.errorString();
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
    const QDir folder = QFileInfo(json_path).dir();
    // The member names come in ascending text order, which is the order of the writes.
    importRows([&] {
        for (const QString& offset : images.keys()) {
            const QJsonValue image = images.value(offset);
            if (image.isString())
                addBin(folder.filePath(image.toString()), offset, archive_folder);
        }
    });
}

void BinTable::addAr(QString ar_path)
{
    QTemporaryDir folder;
    if (!folder.isValid()) {
        qCritical().noquote() << folder.errorString();
        return;
    }
    folder.setAutoRemove(false);
    const QString link = firstSymbolicLink(ar_path);
    if (link.isEmpty()) {
        const QString refusal = unpack_archive(ar_path, folder.path());
        if (!refusal.isEmpty()) {
            qWarning().noquote() << "Archive" << ar_path << "not unpacked:" << refusal;
            return;
        }
    } else {
        qWarning().noquote() << "Archive" << ar_path << "not unpacked: its entry" << link
                             << "is a symbolic link";
    }
    const QDir top(folder.path());
    const QStringList entries =
        top.entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    if (entries.size() == 1 && QFileInfo(top.filePath(entries.first())).isDir())
        addDir(top.filePath(entries.first()), folder.path());
    else
        addDir(folder.path(), folder.path());
}
