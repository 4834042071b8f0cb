#include "image_list.h"

#include <esp_loader.h>

#include "native_file.h"

namespace {

constexpr int automatic_base = 0;
// Images never share a sector, so no write holds more of them than the largest flash has sectors.
constexpr qint64 sector_size = 4096;

void examine(ImageRow& row)
{
    const FileFacts file = file_facts(row.path);
    const bool regular = file.kind == FileKind::regular;
    row.size = regular ? file.size : 0;
    row.modified = regular ? file.modified : QDateTime();
    if (file.kind == FileKind::missing) {
        row.path_problem = ImageProblem::missing_file;
    } else if (!regular) {
        row.path_problem = ImageProblem::not_regular_file;
    } else if (row.archive) {
        const QString folder = canonical_path(row.archive->path());
        const bool inside = !folder.isEmpty() && canonical_path(row.path).startsWith(folder + "/");
        row.path_problem = inside ? ImageProblem::none : ImageProblem::outside_archive;
    } else {
        row.path_problem = ImageProblem::none;
    }
    if (row.path_problem == ImageProblem::none &&
        row.size > qint64{esp_loader_largest_flash_size()})
        row.path_problem = ImageProblem::larger_than_any_flash;
}

void convert_offset(ImageRow& row)
{
    bool ok = false;
    const uint offset = row.offset_text.toUInt(&ok, automatic_base);
    row.offset = ok ? offset : 0;
    row.offset_problem = ok ? ImageProblem::none : ImageProblem::offset_not_number;
}

} // namespace

ImageRow image_row(const QString& path, const QString& offset_text,
                   std::shared_ptr<const QTemporaryDir> archive)
{
    ImageRow row;
    row.path = path;
    row.offset_text = offset_text;
    row.archive = std::move(archive);
    examine(row);
    convert_offset(row);
    return row;
}

QString problem_reason(ImageProblem problem, const ImageRow& row)
{
    switch (problem) {
    case ImageProblem::none:
        return {};
    case ImageProblem::missing_file:
        return "Missing file";
    case ImageProblem::not_regular_file:
        return "Not a regular file";
    case ImageProblem::outside_archive:
        return "Outside the archive's folder " + (row.archive ? row.archive->path() : QString());
    case ImageProblem::larger_than_any_flash:
        return "Larger than any flash";
    case ImageProblem::offset_not_number:
        return "Offset is no number";
    }
    return {};
}

bool changed_since_examined(const ImageRow& row)
{
    const FileFacts file = file_facts(row.path);
    return file.size != row.size || file.modified != row.modified;
}

QString import_refusal(qsizetype images)
{
    const qint64 most = qint64{esp_loader_largest_flash_size()} / sector_size;
    if (images <= most)
        return {};
    return QString("it names %1 images, more than the largest flash has sectors (%2)")
        .arg(images)
        .arg(most);
}

QString import_refusal(const QList<ImageRow>& rows)
{
    const QString too_many = import_refusal(rows.size());
    if (!too_many.isEmpty())
        return too_many;
    const qint64 most = qint64{esp_loader_largest_flash_size()};
    qint64 total = 0;
    // A file too large by itself is a red row of its own.
    for (const ImageRow& row : rows) {
        if (row.path_problem == ImageProblem::none)
            total += row.size;
    }
    if (total <= most)
        return {};
    return QString("its images hold %1 bytes, more than the largest flash (%2 bytes)")
        .arg(total)
        .arg(most);
}

void ImageList::append(ImageRow row)
{
    _rows.append(std::move(row));
}

void ImageList::setPath(qsizetype row, const QString& path)
{
    ImageRow& image = _rows[row];
    if (image.path == path)
        return;
    image.path = path;
    examine(image);
}

void ImageList::setOffsetText(qsizetype row, const QString& offset_text)
{
    ImageRow& image = _rows[row];
    if (image.offset_text == offset_text)
        return;
    image.offset_text = offset_text;
    convert_offset(image);
}

void ImageList::setChecked(qsizetype row, bool checked)
{
    _rows[row].checked = checked;
}

void ImageList::remove(qsizetype row)
{
    _rows.removeAt(row);
}

void ImageList::clear()
{
    _rows.clear();
}
