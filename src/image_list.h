#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <optional>

// Why a cell of the image list is not valid.
enum class ImageProblem {
    none,
    missing_file,
    not_regular_file,
    outside_archive,
    larger_than_any_flash,
    offset_not_number,
    offset_not_aligned,
    above_address_limit,
    // Problems of a row among the others: found by ImageList over its checked rows.
    beyond_flash_size,
    sectors_overlap,
};

// One image of the list: its file and where it goes, never the file's content, which is read
// when a write starts.
struct ImageRow {
    QString path;
    QString offset_text;
    uint32_t offset = 0; // when offset_problem is none
    bool checked = true;
    // The file as it was examined when the path was last set.
    qint64 size = 0;
    QDateTime modified;
    ImageProblem path_problem = ImageProblem::none;
    ImageProblem offset_problem = ImageProblem::none;
    // Where the row lies among the checked rows: past the flash size reported, or erasing
    // sectors of another row (`overlapped_row`, counted from 0).
    ImageProblem place_problem = ImageProblem::none;
    qsizetype overlapped_row = -1;
    uint32_t flash_size = 0; // the size that place_problem beyond_flash_size names
    // The folder an archive was unpacked into, when the path came from its description: the
    // file must lie inside it, and the folder is removed when no row refers to it any more.
    std::shared_ptr<const QTemporaryDir> archive;

    bool writable() const
    {
        return checked && path_problem == ImageProblem::none &&
               offset_problem == ImageProblem::none && place_problem == ImageProblem::none;
    }
    // What the offset cell shows: the offset's own problem, else where the row lies.
    ImageProblem offsetCellProblem() const
    {
        return offset_problem != ImageProblem::none ? offset_problem : place_problem;
    }
    // A valid offset inside a sector: the bytes in front of it in that sector are erased too.
    bool insideSector() const;
};

// A row for the file at `path`, examined, with its offset text converted.
ImageRow image_row(const QString& path, const QString& offset_text,
                   std::shared_ptr<const QTemporaryDir> archive = {});

// The reason in words, as a cell's tooltip and the log give it; empty for none.
QString problem_reason(ImageProblem problem, const ImageRow& row);

// Whether the file of a row examined as writable has another size or time now.
bool changed_since_examined(const ImageRow& row);

// Why one import may not add these rows (more images or bytes than the largest flash can
// hold); empty when it may.
QString import_refusal(qsizetype images);
QString import_refusal(const QList<ImageRow>& rows);

// The rows under the window's image table, in table order. A file is examined when its row is
// made and again only when its path changes.
class ImageList {
public:
    qsizetype size() const
    {
        return _rows.size();
    }
    const ImageRow& at(qsizetype row) const
    {
        return _rows.at(row);
    }

    void append(ImageRow row);
    // Appends every row, examining their places once.
    void append(QList<ImageRow> rows);
    void setPath(qsizetype row, const QString& path);
    void setOffsetText(qsizetype row, const QString& offset_text);
    void setChecked(qsizetype row, bool checked);
    void remove(qsizetype row);
    void clear();
    // The flash size the chip last reported in this session: images that end beyond it are
    // refused from then on.
    void setFlashSize(uint32_t flash_size);
    // Rows in ascending offset order; rows without a valid offset keep their order at the end.
    void sortByOffset();

private:
    void placeRows();

    QList<ImageRow> _rows;
    std::optional<uint32_t> _flash_size;
};
