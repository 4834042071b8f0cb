#pragma once

#include <QString>

// A path cell's reason for a file larger than any flash.
inline const QString larger_than_any_flash_problem = QStringLiteral("Larger than any flash");

// Why an existing image file cannot be written, beyond what the table's own cell check says; an
// empty text when it can. `archive_folder`, when not empty, is the folder an archive was
// unpacked into: the path must then resolve inside it, symbolic links followed.
QString image_path_problem(const QString& path, const QString& archive_folder);
