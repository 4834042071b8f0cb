#pragma once

#include <QString>

// Why a row's image path cannot be written, in words; a null text when it can. A path that
// names nothing gives an empty text. `archive_folder`, when not empty, is the folder an
// archive was unpacked into: the path must then resolve inside it, symbolic links followed.
QString image_path_problem(const QString& path, const QString& archive_folder);
