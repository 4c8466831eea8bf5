#pragma once

#include <QString>

#include <optional>

// Where a row's file lives: the program folder, the row's sub-folder (when not empty)
// and its file name, joined as they are. Both '\' and '/' separate folders in the
// list's fields; the result uses the native separator. A row whose sub-folder or file
// name is absolute, holds a drive letter or has a ".." component has no target path.
std::optional<QString> TargetPath(const QString& programFolder, const QString& subFolder,
                                  const QString& fileName);
