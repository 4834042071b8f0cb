/*
 * Turns the checked rows of the image list into the bins of a write, all or none. One pass reads
 * the files and gathers bins, refusals and changed rows; only after it is one of the two signals
 * emitted. What is already known of a row is asked first, so a file is read only when its row
 * shows no problem.
 */
#include "bin_table.h"

#include "image_file.h"

#include <QDebug>

namespace {

// Why the file of a row that was valid when it was examined cannot be written as it is now.
QString read_problem(const ImageFile& file)
{
    switch (file.status) {
    case ImageFile::Status::read:
        return {};
    case ImageFile::Status::missing:
        return "Missing file";
    case ImageFile::Status::not_regular:
        return "Not a regular file";
    case ImageFile::Status::too_large:
        return "Larger than any flash";
    case ImageFile::Status::cannot_open:
    // Neither case has a fixed text: the reason is the error kept with the file, returned below.
    case ImageFile::Status::read_error:
        break;
    }
    return file.error;
}

QString row_problem(const ImageRow& image)
{
    if (image.path_problem != ImageProblem::none)
        return problem_reason(image.path_problem, image);
    const ImageProblem offset = image.offsetCellProblem();
    if (offset != ImageProblem::none)
        return problem_reason(offset, image) + ": " + image.offset_text;
    return {};
}

} // namespace

void BinTable::readBinaries()
{
    QList<Bin> bins;
    QStringList refusals;
    QStringList changed;
    for (qsizetype row = 0; row < _images.size(); ++row) {
        const ImageRow& image = _images.at(row);
        if (!image.checked)
            continue;
        const QString name = QString("Row %1 (%2)").arg(row + 1).arg(image.path);
        QString problem = row_problem(image);
        ImageFile file;
        if (problem.isEmpty()) {
            file = read_image_file(image.path);
            problem = read_problem(file);
        }
        if (!problem.isEmpty()) {
            // The loop goes on after a refusal, so that one attempt names all the bad rows.
            refusals.append(name + ": " + problem);
            continue;
        }
        if (changed_since_examined(image))
            changed.append(name);
        bins.append(Bin{image.offset, std::move(file.bytes), image.path});
    }
    if (!refusals.isEmpty()) {
        qWarning().noquote() << "Not started, nothing was sent: every checked row must be "
                                "written, and these cannot be:";
        for (const QString& refusal : refusals)
            qWarning().noquote() << refusal;
        emit writeRefused();
        return;
    }
    // Said only once nothing is refused, since the text promises that the file is written.
    for (const QString& name : changed)
        qWarning().noquote() << name + " has changed since it was added: it is written as it "
                                       "is now";
    // With no row checked, this emits an empty list rather than a refusal.
    emit binaries(bins);
}
