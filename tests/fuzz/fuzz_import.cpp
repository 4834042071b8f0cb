#include "fuzz_import.h"

#include "bin_table.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <sys/stat.h>

namespace {

// The table of the window with its file dialog replaced by one fixed choice.
class ChosenFileTable : public BinTable {
  public:
    explicit ChosenFileTable(QString path) : _path(std::move(path)) {}

  protected:
    QStringList chooseFiles() override { return {_path}; }
    QString chooseDirectory() override { return {}; }

  private:
    QString _path;
};

// Image files that the seed descriptions name, so that their rows are valid and get read.
const char *const images[] = {"app.bin", "bootloader/bootloader.bin",
                              "partition_table/partition-table.bin"};
constexpr qsizetype image_size = 64;
const char *const pipe_name = "pipe.bin";

// The folders of the private root: the inputs and images, the import's temporary folder, and
// the toolkit's runtime folder.
const QStringList own_folders = {"work", "temp", "runtime"};

std::unique_ptr<QTemporaryDir> s_root;
QString s_work;
QString s_temp;

// Import messages would repeat for every input; the fuzzer's own output is what counts.
void quiet(QtMsgType type, const QMessageLogContext &, const QString &text) {
    if (type == QtFatalMsg) {
        fprintf(stderr, "%s\n", qPrintable(text));
        abort();
    }
}

void make_images() {
    for (const char *image : images) {
        const QString path = s_work + "/" + image;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(image_size, '\x5a'));
    }
    // A named pipe that a description can name as its image: reading it would never end.
    mkfifo(QFile::encodeName(s_work + "/" + pipe_name).constData(), S_IRUSR | S_IWUSR);
}

[[noreturn]] void left_behind(const QString &path) {
    fprintf(stderr, "an import left this behind or wrote it outside its temporary folder: %s\n",
            qPrintable(path));
    abort();
}

} // namespace

void import_setup(char *program) {
    s_root = std::make_unique<QTemporaryDir>();
    s_work = s_root->filePath("work");
    s_temp = s_root->filePath("temp");
    for (const QString &folder : own_folders)
        QDir().mkpath(s_root->filePath(folder));
    QFile::setPermissions(s_root->filePath("runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(s_root->filePath("runtime")));
    // The import's temporary folders go below the private one, where each run removes them.
    qputenv("TMPDIR", QFile::encodeName(s_temp));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quiet);
    static int argc = 1;
    static char *argv[] = {program, nullptr};
    // Never destroyed: at process exit the toolkit's own statics are gone before it.
    new QApplication(argc, argv);
    make_images();
}

void import_input(const char *file_name, const uint8_t *data, size_t size) {
    const QString path = s_work + "/" + file_name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        abort();
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    {
        ChosenFileTable table(path);
        table.addFiles();
        // What a write started now would read: the rows' files, a named pipe among them.
        table.readBinaries();
    }
    // The import's folder goes with the table; anything left in the temporary folder, or beside
    // the work folder, was left behind or written outside it.
    const QStringList made = QDir(s_temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                    QDir::Hidden | QDir::System);
    for (const QString &entry : made)
        left_behind(s_temp + "/" + entry);
    const QStringList beside =
        QDir(s_root->path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &entry : beside) {
        if (!own_folders.contains(entry))
            left_behind(s_root->filePath(entry));
    }
}
