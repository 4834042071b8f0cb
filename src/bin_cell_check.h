#pragma once

#include <QString>
#include <Qt>

// The data role of a table cell that holds why the cell is not valid (empty when it is).
constexpr int problem_role = Qt::UserRole;

// Why a path or an offset cell of the image table is not valid; an empty text when it is.
QString path_problem(const QString& path);
QString offset_problem(const QString& offset);

// Why the regular file path cannot be read as an image; an empty text when it can be opened.
QString image_file_problem(const QString& path);
