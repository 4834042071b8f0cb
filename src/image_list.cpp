/*
 * Keeps the table of images to write and finds what is wrong with each row. Path and offset
 * problems come from the row alone and are set by examine() and convert_offset(); place problems
 * depend on the other rows and the flash size and are set by placeRows(). A change to a cell
 * repeats that cell's check first and then placeRows(), which relies on current sizes and offsets.
 * File sizes and dates are those of the last examination, not live values.
 */
#include "image_list.h"

#include <esp_loader.h>

#include "native_file.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int automatic_base = 0;
// Images never share a sector, so no write holds more of them than the largest flash has sectors.
constexpr qint64 sector_size = 4096;
constexpr uint32_t word_size = 4;
constexpr uint32_t mebibyte = 1024 * 1024;

// A half-open range: `end` is the first address after the last sector. The default, 0 to 0, covers
// nothing.
struct Sectors {
    uint64_t start = 0;
    uint64_t end = 0;
};

// The whole sectors a write of the row erases.
Sectors sectors(const ImageRow& row)
{
    // An empty row erases nothing. Its 0 to 0 range cannot overlap another in placeRows().
    if (row.size == 0)
        return {};
    const uint64_t end = uint64_t{row.offset} + uint64_t(row.size);
    const uint64_t sector = sector_size;
    // Rounds the start down and the end up: offset 0x1004 with 0x1000 bytes ends at 0x2004 and so
    // covers 0x1000 to 0x3000.
    return {row.offset / sector * sector, (end + sector - 1) / sector * sector};
}

bool cells_valid(const ImageRow& row)
{
    return row.path_problem == ImageProblem::none && row.offset_problem == ImageProblem::none;
}

QString size_text(uint32_t bytes)
{
    // 4194304 becomes "4 MiB"; a size that is not a whole number of MiB is given in bytes, so
    // nothing is rounded.
    if (bytes % mebibyte == 0)
        return QString("%1 MiB").arg(bytes / mebibyte);
    return QString("%1 bytes").arg(bytes);
}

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
        // Both paths are compared in canonical form, so a link or ".." cannot pass for a file
        // inside. The added "/" keeps the folder "/tmp/a" from matching "/tmp/ab/x". An empty
        // folder path is ruled out first, as the prefix would then be just "/", which absolute
        // Unix paths start with.
        const bool inside = !folder.isEmpty() && canonical_path(row.path).startsWith(folder + "/");
        row.path_problem = inside ? ImageProblem::none : ImageProblem::outside_archive;
    } else {
        row.path_problem = ImageProblem::none;
    }
    // Checked last and only on a row without a path problem, so it does not replace a more basic
    // reason.
    if (row.path_problem == ImageProblem::none &&
        row.size > qint64{esp_loader_largest_flash_size()})
        row.path_problem = ImageProblem::larger_than_any_flash;
}

void convert_offset(ImageRow& row)
{
    bool ok = false;
    const uint offset = row.offset_text.toUInt(&ok, automatic_base);
    // Text that is no number leaves offset 0, which is only a filler; offset_problem tells it from
    // a real 0. A misaligned or too high number is kept as typed: "0x10002" stays 65538 and is
    // refused because it leaves 2 when divided by 4.
    row.offset = ok ? offset : 0;
    if (!ok)
        row.offset_problem = ImageProblem::offset_not_number;
    else if (offset % word_size != 0)
        row.offset_problem = ImageProblem::offset_not_aligned;
    else if (offset >= ESP_LOADER_FLASH_ADDRESS_LIMIT)
        row.offset_problem = ImageProblem::above_address_limit;
    else
        row.offset_problem = ImageProblem::none;
}

} // namespace

ImageRow image_row(const QString& path, const QString& offset_text,
                   std::shared_ptr<const QTemporaryDir> archive)
{
    ImageRow row;
    row.path = path;
    row.offset_text = offset_text;
    // Set before examine(), which needs it to test the path. Sharing the pointer keeps the
    // temporary folder on disk for as long as a row refers to it.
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
    case ImageProblem::offset_not_aligned:
        return "Offset is not a multiple of 4";
    case ImageProblem::above_address_limit:
        return "Ends above 16 MiB, the most the flash routines address";
    case ImageProblem::beyond_flash_size:
        return "Ends beyond the " + size_text(row.flash_size) + " flash the chip reported";
    case ImageProblem::sectors_overlap:
        // Rows are counted from 0 in the list and from 1 in the text, so an overlapped_row of 0
        // reads "row 1".
        return QString("Erases sectors of row %1 too").arg(row.overlapped_row + 1);
    }
    return {};
}

bool ImageRow::insideSector() const
{
    // True for an offset such as 0x1004, which is accepted but makes the write erase from 0x1000,
    // the start of its sector.
    return offset_problem == ImageProblem::none && offset % sector_size != 0;
}

bool changed_since_examined(const ImageRow& row)
{
    // Asks the file system again and leaves the row as it was; a difference in size or date is
    // enough.
    const FileFacts file = file_facts(row.path);
    return file.size != row.size || file.modified != row.modified;
}

QString import_refusal(qsizetype images)
{
    // One image per sector is the most that can fit: a largest flash of 16 MiB would allow 4096
    // images.
    const qint64 most = qint64{esp_loader_largest_flash_size()} / sector_size;
    if (images <= most)
        return {};
    return QString("it names %1 images, more than the largest flash has sectors (%2)")
        .arg(images)
        .arg(most);
}

QString import_refusal(const QList<ImageRow>& rows)
{
    // The count is checked first. It also bounds the sum below, as each row counted there is no
    // larger than the largest flash.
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
    placeRows();
}

void ImageList::append(QList<ImageRow> rows)
{
    for (ImageRow& row : rows)
        _rows.append(std::move(row));
    // Placed once after all rows are in, since each placing compares the rows with one another.
    placeRows();
}

void ImageList::setPath(qsizetype row, const QString& path)
{
    ImageRow& image = _rows[row];
    // Setting the same path again does not look at the file again, so the size and date stay those
    // of the earlier examination.
    if (image.path == path)
        return;
    image.path = path;
    examine(image);
    placeRows();
}

void ImageList::setOffsetText(qsizetype row, const QString& offset_text)
{
    ImageRow& image = _rows[row];
    if (image.offset_text == offset_text)
        return;
    image.offset_text = offset_text;
    // Only the offset is converted again; the file is not touched.
    convert_offset(image);
    placeRows();
}

void ImageList::setChecked(qsizetype row, bool checked)
{
    if (_rows[row].checked == checked)
        return;
    _rows[row].checked = checked;
    placeRows();
}

void ImageList::remove(qsizetype row)
{
    _rows.removeAt(row);
    // Needed even when the removed row had no problem: overlapped_row holds table positions, and
    // the rows below have moved up.
    placeRows();
}

void ImageList::clear()
{
    // The reported flash size is kept and applies to rows added later.
    _rows.clear();
}

void ImageList::setFlashSize(uint32_t flash_size)
{
    _flash_size = flash_size;
    placeRows();
}

void ImageList::sortByOffset()
{
    std::stable_sort(_rows.begin(), _rows.end(), [](const ImageRow& a, const ImageRow& b) {
        const bool a_placed = a.offset_problem == ImageProblem::none;
        const bool b_placed = b.offset_problem == ImageProblem::none;
        // Rows without a valid offset go to the end, as their offset says nothing about a place.
        if (a_placed != b_placed)
            return a_placed;
        // Two rows without a valid offset compare as equal, so the stable sort keeps them in their
        // table order.
        return a_placed && a.offset < b.offset;
    });
    placeRows();
}

// Each checked row with valid cells must end inside the flash routines' reach and the flash
// reported, and may share no sector with another such row.
void ImageList::placeRows()
{
    for (ImageRow& row : _rows) {
        // Old results are cleared on all rows first, so an unchecked row or one with a bad cell
        // shows no place problem.
        row.place_problem = ImageProblem::none;
        row.overlapped_row = -1;
        if (!row.checked || !cells_valid(row))
            continue;
        // The end is exclusive, so an image that ends exactly at the limit fits. 64 bits keep
        // offset plus size from wrapping.
        const uint64_t end = uint64_t{row.offset} + uint64_t(row.size);
        if (end > ESP_LOADER_FLASH_ADDRESS_LIMIT) {
            row.place_problem = ImageProblem::above_address_limit;
        } else if (_flash_size && end > *_flash_size) {
            row.place_problem = ImageProblem::beyond_flash_size;
            row.flash_size = *_flash_size;
        }
    }
    // The rows that take part, in the order of their first sector: the rows that can share a
    // sector with one are those that start before its end.
    struct Placed {
        // The position in the table, which sorting by sector would otherwise lose.
        qsizetype row;
        Sectors sectors;
    };
    std::vector<Placed> placed;
    for (qsizetype i = 0; i < _rows.size(); ++i) {
        // Rows that already have a place problem are included, so a neighbour sharing their
        // sectors is still marked.
        if (_rows.at(i).checked && cells_valid(_rows.at(i)))
            placed.push_back({i, sectors(_rows.at(i))});
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return a.sectors.start < b.sectors.start;
    });
    for (const Placed& mine : placed) {
        ImageRow& row = _rows[mine.row];
        // A row that ends too high keeps that reason; an overlap does not replace it.
        if (row.place_problem != ImageProblem::none)
            continue;
        // The first other row in table order that shares a sector.
        for (const Placed& theirs : placed) {
            // The rows are sorted by first sector, so once one starts at or after this end, all
            // later ones do too.
            if (theirs.sectors.start >= mine.sectors.end)
                break;
            // Ranges that only touch do not overlap: one ending at 0x2000 and one starting there
            // share no sector.
            if (theirs.row == mine.row || theirs.sectors.end <= mine.sectors.start)
                continue;
            // The walk follows sector order, so the lowest table position has to be picked out.
            // Both rows of a pair get marked: with 16 bytes each at 0x1000 and 0x1800, both cover
            // 0x1000 to 0x2000 and each names the other.
            if (row.overlapped_row < 0 || theirs.row < row.overlapped_row)
                row.overlapped_row = theirs.row;
        }
        if (row.overlapped_row >= 0)
            row.place_problem = ImageProblem::sectors_overlap;
    }
}
