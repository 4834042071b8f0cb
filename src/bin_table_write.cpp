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
    case ImageFile::Status::read_error:
        break;
    }
    return file.error;
}

} // namespace

void BinTable::readBinaries()
{
    QList<Bin> bins;
    for (qsizetype row = 0; row < _images.size(); ++row) {
        const ImageRow& image = _images.at(row);
        if (!image.checked)
            continue;
        const auto log_row = [&] {
            return qWarning().noquote().nospace() << "Row " << row + 1 << " (" << image.path << ")";
        };
        QString problem = problem_reason(image.path_problem, image);
        if (problem.isEmpty() && image.offset_problem != ImageProblem::none)
            problem = problem_reason(image.offset_problem, image) + ": " + image.offset_text;
        ImageFile file;
        if (problem.isEmpty()) {
            file = read_image_file(image.path);
            problem = read_problem(file);
        }
        if (!problem.isEmpty()) {
            log_row() << " is not written: " << problem;
            continue;
        }
        if (changed_since_examined(image))
            log_row() << " has changed since it was added: it is written as it is now";
        bins.append(Bin{image.offset, std::move(file.bytes), image.path});
    }
    emit binaries(bins);
}
